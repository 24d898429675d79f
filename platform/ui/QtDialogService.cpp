#include "platform/ui/QtDialogService.h"

#include "platform/ui/Dialog.h"
#include "platform/ui/FileChooser.h"
#include "platform/ui/FileNames.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Wnd.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QMenu>
#include <QMessageBox>
#include <QUrl>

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
    FileChooser::Options options;
    options.multiSelect = request.multiSelect;
    options.mustExist = request.fileMustExist;
    options.filterDescription = FromUtf8(request.filterDescription);
    options.filterPattern = request.filterPattern;
    options.defaultExtension = request.defaultExtension;
    options.initialFileName = FromUtf8(request.initialFileName);
    FileChooser chooser(OwnerWindow(request.owner), FromUtf8(request.title), options);
    if (chooser.exec() != QDialog::Accepted || chooser.Chosen().empty())
        return false;
    files = chooser.Chosen();
    return true;
}

bool QtDialogService::BrowseForFolder(const FolderDialogRequest& request, std::string& folder)
{
    FileChooser::Options options;
    options.chooseFolder = true;
    options.newFolderButton = request.newFolderButton;
    FileChooser chooser(OwnerWindow(request.owner), FromUtf8(request.title), options);
    if (chooser.exec() != QDialog::Accepted || chooser.Chosen().empty())
        return false;
    folder = chooser.Chosen().front();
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
