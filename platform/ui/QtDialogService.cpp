#include "platform/ui/QtDialogService.h"

#include "platform/ui/Dialog.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Wnd.h"

#include <QCheckBox>
#include <QDesktopServices>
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

} // namespace

std::string QtDialogService::CaseInsensitivePattern(const std::string& pattern)
{
    std::string result;
    for (char c : pattern) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x80 && std::isalpha(u)) {
            result += '[';
            result += static_cast<char>(std::tolower(u));
            result += static_cast<char>(std::toupper(u));
            result += ']';
        } else {
            result += c;
        }
    }
    return result;
}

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

bool QtDialogService::GetOpenFileNames(const FileDialogRequest& request, std::vector<std::string>& files)
{
    QFileDialog dialog(OwnerWindow(request.owner), FromUtf8(request.title));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(request.multiSelect ? QFileDialog::ExistingFiles
                       : request.fileMustExist ? QFileDialog::ExistingFile
                                               : QFileDialog::AnyFile);
    if (!request.filterPattern.empty()) {
        // The description already names the pattern; the pattern actually
        // used matches every letter case and stays out of sight.
        dialog.setOption(QFileDialog::HideNameFilterDetails);
        dialog.setNameFilter(FromUtf8(request.filterDescription) + QStringLiteral(" (")
                             + FromUtf8(CaseInsensitivePattern(request.filterPattern)) + QStringLiteral(")"));
    }
    if (!request.defaultExtension.empty())
        dialog.setDefaultSuffix(FromUtf8(request.defaultExtension));
    if (!request.initialFileName.empty())
        dialog.selectFile(FromUtf8(request.initialFileName));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    files.clear();
    for (const QString& file : dialog.selectedFiles())
        files.push_back(file.toStdString());
    return !files.empty();
}

bool QtDialogService::BrowseForFolder(const FolderDialogRequest& request, std::string& folder)
{
    QFileDialog dialog(OwnerWindow(request.owner), FromUtf8(request.title));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    folder = dialog.selectedFiles().front().toStdString();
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
                   : QUrl::fromLocalFile(text);
    return QDesktopServices::openUrl(url);
}

} // namespace ui
