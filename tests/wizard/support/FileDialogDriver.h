#pragma once

#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <ostream>

class QFileDialog;

// Test failures show a QString as its text (gtest would print UTF-16 units).
void PrintTo(const QString& text, std::ostream* out);

namespace testing_support {

// Works Qt's file dialog as a user would, once a page or the dialog service
// has opened it: the tests run offscreen, where Qt shows its own dialog.
// Acts on the next file dialog that becomes the active modal window and
// rejects it afterwards if it is still open, so that a test never hangs on it.
class FileDialogDriver {
public:
    explicit FileDialogDriver(std::function<void(QFileDialog&)> act);
    ~FileDialogDriver();
    FileDialogDriver(const FileDialogDriver&) = delete;
    FileDialogDriver& operator=(const FileDialogDriver&) = delete;

    // True once the dialog was met and acted on.
    bool Acted() const { return m_acted; }

private:
    void Poll();

    std::function<void(QFileDialog&)> m_act;
    QTimer m_timer;
    bool m_acted = false;
};

// The entries the dialog lists in the folder it shows, as shown.
QStringList Listed(const QFileDialog& dialog);
// Waits until the dialog lists every one of names (it lists in the
// background); false when some are still missing after the limit.
bool WaitUntilListed(const QFileDialog& dialog, const QStringList& names, int limitMs = 10000);
// Clicks the entry shown as name in the dialog's list (with modifiers, e.g.
// Ctrl to add it to a selection).
bool ClickEntry(QFileDialog& dialog, const QString& name, Qt::KeyboardModifiers modifiers = {});
// Presses the dialog's Open (Choose) button.
void PressAccept(QFileDialog& dialog);
// Ends the dialog with paths chosen, as GTK's dialog answers: each path as
// it is shown (a name that is not UTF-8 with U+FFFD in place of its bytes),
// accepted whatever it names.
void AnswerWithShownPaths(QFileDialog& dialog, const QStringList& paths);
// The text of the dialog's file-name field and its file-type choice.
QString FileNameText(const QFileDialog& dialog);
QString FileTypeText(const QFileDialog& dialog);

} // namespace testing_support
