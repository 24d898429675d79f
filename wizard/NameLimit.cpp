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

// Where name's extension begins (its last "."), npos when it has none: a
// name that begins with its only "." is hidden, not an extension, and a long
// tail after the last "." is part of the name.
std::size_t ExtensionStart(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    const bool isExtension = dot != std::string::npos && dot > 0 && name.size() - dot <= kLongestExtension + 1;
    return isExtension ? dot : std::string::npos;
}

// The length of the longest start of text (UTF-8, longer than maxBytes)
// that fits maxBytes and ends between two user-perceived characters; 0 when
// not even the first character fits.
std::size_t BytesOfWholeCharacters(const std::string& text, std::size_t maxBytes)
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
    return kept;
}

// The same between code points: the cut goes back from maxBytes over the
// continuation bytes of the sequence it would split; 0 when not even the
// first code point fits.
std::size_t BytesOfWholeCodePoints(const std::string& text, std::size_t maxBytes)
{
    std::size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

// The longest start of text of at most maxBytes bytes that ends between
// two user-perceived characters where the name is UTF-8, else between
// bytes; where not even the first character fits, between code points.
// Empty when not even a code point fits.
std::string Cut(const std::string& text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    if (!ui::ShowsAsItIs(text))
        return text.substr(0, maxBytes);
    const std::size_t kept = BytesOfWholeCharacters(text, maxBytes);
    return text.substr(0, kept > 0 ? kept : BytesOfWholeCodePoints(text, maxBytes));
}

// The whole name cut: as Cut, and where not even a code point fits, between
// bytes. A name is never lost: part of a sequence still names a file.
std::string CutWhole(const std::string& name, std::size_t maxBytes)
{
    const std::string cut = Cut(name, maxBytes);
    return cut.empty() ? name.substr(0, maxBytes) : cut;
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
    const std::size_t dot = ExtensionStart(name);
    if (dot == std::string::npos || name.size() - dot >= maxBytes)
        return CutWhole(name, maxBytes);
    const std::string extension = name.substr(dot);
    const std::string stem = Cut(name.substr(0, dot), maxBytes - extension.size());
    // A name made of its extension alone would be hidden, and say nothing.
    return stem.empty() ? CutWhole(name, maxBytes) : stem + extension;
}

std::string MarkedName(const std::string& name, const std::string& mark, std::size_t maxBytes)
{
    const std::string shortened = ShortenName(name, maxBytes > mark.size() ? maxBytes - mark.size() : 0);
    const std::size_t dot = ExtensionStart(shortened);
    if (dot == std::string::npos)
        return shortened + mark;
    return shortened.substr(0, dot) + mark + shortened.substr(dot);
}

} // namespace name_limit
