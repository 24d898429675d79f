/*
 * Converts between byte file names and Qt text. Names are shown as UTF-8 decoding shows them, and
 * typed text is mapped back to bytes, scanning folders for a matching entry when the text holds
 * replacement characters. It also converts paths to and from file URLs, keeping bytes that are not
 * UTF-8 as percent escapes.
 */
#include "platform/ui/FileNames.h"

#include "platform/FolderEntries.h"

#include <QByteArray>

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include <dirent.h>
#include <sys/stat.h>

namespace ui {

namespace {

// lstat, so a dangling link still exists here; an empty path never does.
bool Exists(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

// The entry of folder shown as shown, the first in byte order.
std::optional<std::string> EntryShownAs(const std::string& folder, const QString& shown)
{
    // An empty folder means the current directory.
    platform::DirHandle dir(::opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir)
        return std::nullopt;
    std::optional<std::string> match;
    while (const dirent* entry = ::readdir(dir.get())) {
        std::string name = entry->d_name;
        // Several names can look alike; the smallest in byte order is kept, so the choice is
        // stable.
        if (ToDisplay(name) == shown && (!match || name < *match))
            match = std::move(name);
    }
    return match;
}

} // namespace

// Bytes that are not valid UTF-8 become U+FFFD, so different names can show the same text.
QString ToDisplay(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

bool ShowsAsItIs(const std::string& bytes)
{
    // True when decoding and re-encoding gives back the same bytes.
    return ToDisplay(bytes).toUtf8() == QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string PathFromDisplay(const QString& shown, const std::string& folder)
{
    const bool absolute = shown.startsWith(QLatin1Char('/'));
    const QByteArray utf8 = shown.toUtf8();
    const std::string spelt(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    std::string path = absolute ? spelt : platform::JoinPath(folder, spelt);
    // The plain UTF-8 spelling is kept when it exists or when nothing was replaced, so only text
    // with replacement characters costs directory scans.
    if (Exists(path) || !shown.contains(QChar::ReplacementCharacter))
        return path;

    path = absolute ? "/" : folder;
    // Resolves one component at a time, so each scan runs in the real folder reached so far; empty
    // components from doubled slashes are skipped.
    const QStringList components = shown.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& component : components) {
        const QByteArray bytes = component.toUtf8();
        std::string next = platform::JoinPath(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        // A component is looked up only when its spelling does not exist and holds a replacement;
        // when no entry looks alike, the spelling is kept.
        if (!Exists(next) && component.contains(QChar::ReplacementCharacter)) {
            if (std::optional<std::string> entry = EntryShownAs(path, component))
                next = platform::JoinPath(path, *entry);
        }
        path = std::move(next);
    }
    // Keeps a trailing slash the text had.
    if (shown.endsWith(QLatin1Char('/')) && !path.empty() && path.back() != '/')
        path += '/';
    return path;
}

std::string PathFromDisplay(const QString& shown)
{
    return PathFromDisplay(shown, std::string());
}

std::string PathFromDisplay(const std::string& shownUtf8)
{
    // Bytes that already name something are returned as they are.
    if (Exists(shownUtf8))
        return shownUtf8;
    return PathFromDisplay(ToDisplay(shownUtf8));
}

std::string PathFromFileUrl(const QUrl& url)
{
    if (!url.isValid() || !url.isLocalFile())
        return std::string();
    const QString host = url.host();
    // Only local URLs with no host or "localhost" give a path; any other gives an empty string.
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return std::string();
    // The encoded path keeps every byte that is not UTF-8 as its %XX escape.
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QUrl LocalFileUrl(const std::string& path)
{
    std::string absolute = path;
    // A relative path is made absolute against the current folder; if that fails it is kept as
    // given.
    if (!absolute.empty() && absolute.front() != '/') {
        std::error_code error;
        std::filesystem::path made = std::filesystem::absolute(path, error);
        if (!error)
            absolute = made.string();
    }
    const QByteArray bytes(absolute.data(), static_cast<qsizetype>(absolute.size()));
    // Percent-encodes every byte except slash and unreserved ASCII, so the URL carries the exact
    // bytes and PathFromFileUrl gets them back.
    return QUrl::fromEncoded(QByteArrayLiteral("file://") + bytes.toPercentEncoding("/"), QUrl::StrictMode);
}

} // namespace ui
