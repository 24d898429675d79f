#include "platform/ui/QtDialogService.h"

#include "platform/ui/Dialog.h"
#include "platform/ui/FileNames.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Wnd.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QUrl>

#include <cctype>

namespace ui {

namespace {

QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QWidget* OwnerWindow(Dialog* owner)
{
    return owner ? owner->GetSafeHwnd() : nullptr;
}

void AddItems(QMenu& target, const Menu& source)
{
    for (int i = 0; i < source.GetMenuItemCount(); ++i) {
        QString text = FromUtf8(source.GetMenuString(i));
        if (Menu* sub = source.GetSubMenu(i)) {
            AddItems(*target.addMenu(text), *sub);
        } else {
            QAction* action = target.addAction(text);
            action->setData(source.GetMenuItemID(i));
        }
    }
}

// A filter pattern that matches ASCII letters in either case ("*.docm" gives
// "*.[dD][oO][cC][mM]"): the desktops' dialogs (GTK, a portal) compare a
// pattern as it is spelt, and damaged documents come in every spelling.
QString CaseInsensitivePattern(const std::string& pattern)
{
    std::string result;
    for (char c : pattern) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80 && std::isalpha(u)) {
            result += '[';
            result += static_cast<char>(std::tolower(u));
            result += static_cast<char>(std::toupper(u));
            result += ']';
        } else {
            result += c;
        }
    }
    return FromUtf8(result);
}

// Where the dialogs last ended with a choice (UI thread only), so that the
// user is not sent back each time: a folder dialog opens in the folder
// chosen last, a file dialog in the folder of the file chosen last; before
// anything of its own kind was chosen, each opens where the other left off.
struct LastChoices {
    std::string folder;
    std::string fileFolder;
};

LastChoices& Last()
{
    static LastChoices last;
    return last;
}

std::string FolderOf(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const std::size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : trimmed.substr(0, slash);
}

// Opens dialog in folder (none: the dialog's own choice). Given as an
// address, so that a folder whose name is not UTF-8 reaches a desktop's
// dialog as its bytes; nothing here looks at the disk (a stalled mount must
// not hang the program).
void OpenIn(QFileDialog& dialog, const std::string& folder)
{
    if (!folder.empty())
        dialog.setDirectoryUrl(LocalFileUrl(folder));
}

const std::string& EitherOf(const std::string& first, const std::string& second)
{
    return first.empty() ? second : first;
}

// Runs dialog; what the user chose, as bytes, or nothing when cancelled.
// A desktop's dialog answers with file: addresses. A portal's carry each
// name's own bytes; GTK's dialog lists a name that is not UTF-8 but builds
// its address from the name as shown, U+FFFD in place of the bytes, which
// names nothing: such a path is taken back to the bytes of what it shows.
// Where no address is a local file, the shown paths are taken back so.
std::vector<std::string> RunForPaths(QFileDialog& dialog)
{
    std::vector<std::string> paths;
    if (dialog.exec() != QDialog::Accepted)
        return paths;
    for (const QUrl& url : dialog.selectedUrls()) {
        std::string path = PathFromFileUrl(url);
        if (path.empty())
            continue;
        // Bytes that are not UTF-8 came from the name itself: kept as they are.
        if (ShowsAsItIs(path))
            path = PathFromDisplay(path);
        paths.push_back(std::move(path));
    }
    if (paths.empty()) {
        for (const QString& shown : dialog.selectedFiles()) {
            if (shown.contains(QChar::ReplacementCharacter)) {
                paths.push_back(PathFromDisplay(shown));
            } else {
                const QByteArray bytes = QFile::encodeName(shown);
                paths.emplace_back(bytes.constData(), static_cast<std::size_t>(bytes.size()));
            }
        }
    }
    return paths;
}

} // namespace

int QtDialogService::MessageBox(MessageBoxRequest& request)
{
    QMessageBox::Icon icon = (request.type & MB_ICONQUESTION) ? QMessageBox::Question
                             : (request.type & MB_ICONINFORMATION) ? QMessageBox::Information
                                                                   : QMessageBox::NoIcon;
    bool yesNo = (request.type & 0x0F) == MB_YESNO;
    QMessageBox box(icon, FromUtf8(request.caption), FromUtf8(request.text),
                    yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok, OwnerWindow(request.owner));
    box.setTextFormat(Qt::PlainText);
    QCheckBox* check = nullptr;
    if (!request.checkBoxText.empty()) {
        check = new QCheckBox(FromUtf8(request.checkBoxText));
        check->setChecked(request.checked);
        box.setCheckBox(check);
    }
    int answer = box.exec();
    if (check)
        request.checked = check->isChecked();
    if (yesNo)
        return answer == QMessageBox::Yes ? IDYES : IDNO;
    return IDOK;
}

// Qt's file dialog: the desktop's own where the desktop offers one (a
// portal, GNOME, KDE), Qt's widget dialog otherwise. Either lists folders
// without holding up the user interface.
bool QtDialogService::GetOpenFileNames(const FileDialogRequest& request, std::vector<std::string>& files)
{
    QFileDialog dialog(OwnerWindow(request.owner), FromUtf8(request.title));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(request.multiSelect     ? QFileDialog::ExistingFiles
                       : request.fileMustExist ? QFileDialog::ExistingFile
                                               : QFileDialog::AnyFile);
    if (!request.filterPattern.empty()) {
        // The description names the pattern already; the one in use matches
        // every letter case and stays out of sight.
        dialog.setOption(QFileDialog::HideNameFilterDetails);
        dialog.setNameFilter(FromUtf8(request.filterDescription) + QStringLiteral(" (")
                             + CaseInsensitivePattern(request.filterPattern) + QLatin1Char(')'));
    }
    if (!request.defaultExtension.empty())
        dialog.setDefaultSuffix(FromUtf8(request.defaultExtension));
    OpenIn(dialog, EitherOf(Last().fileFolder, Last().folder));
    if (!request.initialFileName.empty())
        dialog.selectFile(FromUtf8(request.initialFileName));
    std::vector<std::string> chosen = RunForPaths(dialog);
    if (chosen.empty())
        return false;
    Last().fileFolder = FolderOf(chosen.front());
    files = std::move(chosen);
    return true;
}

bool QtDialogService::BrowseForFolder(const FolderDialogRequest& request, std::string& folder)
{
    QFileDialog dialog(OwnerWindow(request.owner), FromUtf8(request.title));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // A browser without a new-folder button makes no folders (nor renames
    // or deletes any): Qt's dialog offers those only where it may write.
    if (!request.newFolderButton)
        dialog.setOption(QFileDialog::ReadOnly);
    OpenIn(dialog, EitherOf(request.initialFolder, EitherOf(Last().folder, Last().fileFolder)));
    std::vector<std::string> chosen = RunForPaths(dialog);
    if (chosen.empty())
        return false;
    Last().folder = chosen.front();
    folder = chosen.front();
    return true;
}

int QtDialogService::TrackPopupMenu(const Menu& popup, Wnd& anchor)
{
    QWidget* widget = anchor.GetSafeHwnd();
    QMenu menu(widget);
    AddItems(menu, popup);
    QPoint at = widget ? widget->mapToGlobal(QPoint(0, widget->height())) : QCursor::pos();
    QAction* chosen = menu.exec(at);
    return chosen ? chosen->data().toInt() : 0;
}

bool QtDialogService::OpenWithDesktop(const std::string& pathOrAddress)
{
    QString text = FromUtf8(pathOrAddress);
    QUrl url = text.startsWith(QStringLiteral("http://")) || text.startsWith(QStringLiteral("https://"))
                   ? QUrl(text)
                   : LocalFileUrl(pathOrAddress);
    return QDesktopServices::openUrl(url);
}

} // namespace ui
