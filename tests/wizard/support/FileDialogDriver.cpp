/*
 * Drives Qt's widget-based file dialog from tests by finding its child widgets by object name
 * ("treeView", "listView", "buttonBox", "fileNameEdit", "fileTypeCombo") and then clicking them or
 * reading them. A FileDialogDriver polls every 10 ms for a visible QFileDialog that is the active
 * modal widget. Once it finds one, it stops polling, runs the test's action on the dialog once,
 * and rejects the dialog if the action left it open. The free helpers are meant to be called from
 * inside that action.
 */
#include "tests/wizard/support/FileDialogDriver.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QTest>

// The text is wrapped in double quotes so that an empty or blank QString is still visible in a
// failure message.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace testing_support {

namespace {

// The view the dialog shows its folder in: the detail view or the list.
QAbstractItemView* ListOf(const QFileDialog& dialog)
{
    // The dialog's view mode picks which of the two views to search; the result is null when no
    // child has that name.
    return dialog.findChild<QAbstractItemView*>(dialog.viewMode() == QFileDialog::Detail ? QStringLiteral("treeView")
                                                                                       : QStringLiteral("listView"));
}

// Returns the first row under the view's root whose column-0 display text equals name exactly.
// Rows inside subfolders are not searched. The result is an invalid index when there is no view,
// no model or no match.
QModelIndex EntryShown(const QFileDialog& dialog, const QString& name)
{
    QAbstractItemView* list = ListOf(dialog);
    if (!list || !list->model())
        return {};
    const QAbstractItemModel* model = list->model();
    const QModelIndex root = list->rootIndex();
    for (int row = 0; row < model->rowCount(root); ++row) {
        const QModelIndex entry = model->index(row, 0, root);
        if (entry.data(Qt::DisplayRole).toString() == name)
            return entry;
    }
    return {};
}

} // namespace

// The settings folder is a function-level static, so it is made once per process and shared by
// every driver. The timer needs a running event loop, such as the dialog's own modal loop, so
// polling only happens while events are processed.
FileDialogDriver::FileDialogDriver(std::function<void(QFileDialog&)> act) : m_act(std::move(act))
{
    // Qt's own dialog, even where the environment names a desktop theme.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // The dialog keeps its view and recent folders in the user's Qt
    // settings; a test's go in a folder of its own, gone when it ends.
    static QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
    m_timer.start();
}

FileDialogDriver::~FileDialogDriver()
{
    m_timer.stop();
}

void FileDialogDriver::Poll()
{
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible())
        return;
    // Stopping first keeps a later timeout from re-entering while the action runs its own event
    // loop (WaitUntilListed, for one), so the action runs at most once per driver.
    m_timer.stop();
    m_acted = true;
    m_act(*dialog);
    // Rejecting ends the dialog's modal loop, so the code that opened the dialog returns and the
    // test cannot hang.
    if (dialog->isVisible())
        dialog->reject();
}

QStringList Listed(const QFileDialog& dialog)
{
    QStringList names;
    QAbstractItemView* list = ListOf(dialog);
    if (!list || !list->model())
        return names;
    const QModelIndex root = list->rootIndex();
    for (int row = 0; row < list->model()->rowCount(root); ++row)
        names << list->model()->index(row, 0, root).data(Qt::DisplayRole).toString();
    return names;
}

bool WaitUntilListed(const QFileDialog& dialog, const QStringList& names, int limitMs)
{
    // qWaitFor processes events between checks, which lets the dialog's background listing arrive.
    // With an empty names it succeeds at once.
    return QTest::qWaitFor(
        [&] {
            const QStringList listed = Listed(dialog);
            for (const QString& name : names)
                if (!listed.contains(name))
                    return false;
            return true;
        },
        limitMs);
}

bool ClickEntry(QFileDialog& dialog, const QString& name, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex entry = EntryShown(dialog, name);
    QAbstractItemView* list = ListOf(dialog);
    if (!entry.isValid() || !list)
        return false;
    // Scrolling first puts the row's visualRect inside the viewport, so the click lands on the
    // entry.
    list->scrollTo(entry);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, list->visualRect(entry).center());
    return true;
}

void PressAccept(QFileDialog& dialog)
{
    auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    // Nothing is clicked when the button box or its Open button is missing.
    if (QPushButton* open = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr)
        QTest::mouseClick(open, Qt::LeftButton);
}

void AnswerWithShownPaths(QFileDialog& dialog, const QStringList& paths)
{
    QStringList quoted;
    // Each path is quoted and the paths are joined by spaces, the field's form for several files.
    for (const QString& path : paths)
        quoted << QLatin1Char('"') + path + QLatin1Char('"');
    // Typed past the dialog's own completion, which would pick what it
    // lists instead.
    if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        const QSignalBlocker quiet(name);
        name->setText(quoted.join(QLatin1Char(' ')));
    }
    // Ending with done(Accepted) instead of accept skips the dialog's own handling of the typed
    // names, so the paths are returned whatever they name.
    static_cast<QDialog&>(dialog).done(QDialog::Accepted);
}

QString FileNameText(const QFileDialog& dialog)
{
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // An empty QString when the field is not found; FileTypeText does the same for the combo box.
    return edit ? edit->text() : QString();
}

QString FileTypeText(const QFileDialog& dialog)
{
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    return types ? types->currentText() : QString();
}

} // namespace testing_support
