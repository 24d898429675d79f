#include "wizard/NameLimit.h"

#include "platform/ui/FileNames.h"

#include <QString>
#include <QStringView>
#include <QTextBoundaryFinder>

#include <algorithm>

#include <unistd.h>

namespace name_limit {

namespace {

constexpr std::size_t kNameMax = 255;
constexpr std::size_t kLongestExtension = 16;

// The longest start of text (UTF-8) of at most maxBytes bytes that ends
// between two user-perceived characters.
std::string CutBetweenCharacters(const std::string& text, std::size_t maxBytes)
{
    const QString wide = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, wide);
    std::size_t kept = 0;
    qsizetype from = 0;
    for (qsizetype to = boundaries.toNextBoundary(); to > 0; to = boundaries.toNextBoundary()) {
        const std::size_t length = static_cast<std::size_t>(QStringView(wide).mid(from, to - from).toUtf8().size());
        if (kept + length > maxBytes)
            break;
        kept += length;
        from = to;
    }
    return text.substr(0, kept);
}

std::string Cut(const std::string& text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    return ui::ShowsAsItIs(text) ? CutBetweenCharacters(text, maxBytes) : text.substr(0, maxBytes);
}

} // namespace

std::size_t NameLimitOf(const std::string& folder)
{
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? std::min(static_cast<std::size_t>(limit), kNameMax) : kNameMax;
}

std::string ShortenName(const std::string& name, std::size_t maxBytes)
{
    if (name.size() <= maxBytes)
        return name;
    const std::size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0 && name.size() - dot <= kLongestExtension + 1;
    if (!hasExtension || name.size() - dot >= maxBytes)
        return Cut(name, maxBytes);
    const std::string extension = name.substr(dot);
    const std::string stem = Cut(name.substr(0, dot), maxBytes - extension.size());
    // A name made of its extension alone would be hidden, and say nothing.
    return stem.empty() ? Cut(name, maxBytes) : stem + extension;
}

} // namespace name_limit
