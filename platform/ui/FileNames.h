#pragma once

#include <QString>
#include <QUrl>

#include <string>

namespace ui {

// A file name here is bytes. Most names are UTF-8, but files copied from old
// disks and archives often carry names in another character set (Latin-1
// "caf\xE9 report.docm"). The program keeps every path as its bytes from end
// to end and converts it only to show it; what comes back from the screen (an
// edit, a list row, a dialog) is turned back into those bytes, never into
// the bytes of what was shown.

// How text is shown: UTF-8 as it is, each byte that is not part of a UTF-8
// character as U+FFFD.
QString ToDisplay(const std::string& bytes);

// True when ToDisplay(bytes) gives the same bytes back as UTF-8.
bool ShowsAsItIs(const std::string& bytes);

// The path a shown path stands for. When something exists at its UTF-8
// spelling, that is the path. Otherwise every component that holds U+FFFD
// and is not found as it is spelt is matched with the entry of its folder
// that is shown the same way (of several such entries, the first in byte
// order); a component nothing matches stays as spelt, so the caller finds
// nothing there. A relative path stays relative.
std::string PathFromDisplay(const QString& shown);
std::string PathFromDisplay(const std::string& shownUtf8);
// The same for a shown path relative to folder (bytes); an absolute one
// stands on its own.
std::string PathFromDisplay(const QString& shown, const std::string& folder);

// The path a file: address stands for, as the bytes its percent-encoding
// carries: a desktop's own file dialog (a portal) hands back a name that is
// not UTF-8 this way, which the address's text would show replaced. Empty for
// an address that is no local file (another scheme, another host).
std::string PathFromFileUrl(const QUrl& url);

// The file: address of a local path (made absolute against the current
// folder), its bytes percent-encoded so that any name reaches a viewer
// unchanged.
QUrl LocalFileUrl(const std::string& path);

} // namespace ui
