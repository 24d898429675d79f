/*
 * Implements the scripted dialog service and the helpers that run Qt's event loop for tests. The
 * service installs itself as ui::DialogService on construction and installs nullptr on
 * destruction, so destroying any instance clears the installed service. Each request is recorded
 * first. It is then answered by the matching callback if one is set, else by the front of the
 * matching queue, else by a default. Message-box records and queued answers sit behind a mutex,
 * while the file, folder and menu queues have none. ScopedTemporaryBase swaps TMPDIR and
 * XDG_RUNTIME_DIR for its lifetime and puts them back.
 */
#include "tests/wizard/support/ScriptedDialogService.h"

#include "platform/ui/UiThread.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QWidget>
#include <QThread>

#include <cstdlib>

namespace testing_support {

ScriptedDialogService::ScriptedDialogService()
{
    ui::DialogService::Install(this);
}

ScriptedDialogService::~ScriptedDialogService()
{
    ui::DialogService::Install(nullptr);
}

void ScriptedDialogService::QueueAnswer(int button, bool tickCheckBox)
{
    std::lock_guard guard(m_lock);
    m_answers.emplace_back(button, tickCheckBox);
}

std::vector<ScriptedDialogService::Box> ScriptedDialogService::Boxes() const
{
    std::lock_guard guard(m_lock);
    return m_boxes;
}

std::vector<std::string> ScriptedDialogService::Texts() const
{
    std::vector<std::string> texts;
    for (const Box& box : Boxes())
        texts.push_back(box.text);
    return texts;
}

void ScriptedDialogService::ClearBoxes()
{
    std::lock_guard guard(m_lock);
    m_boxes.clear();
}

int ScriptedDialogService::MessageBox(ui::MessageBoxRequest& request)
{
    // The low four bits of type select the button set. For example, MB_YESNO with icon bits masks
    // to MB_YESNO and defaults to IDNO, while every other set defaults to IDOK with the check box
    // unticked.
    std::pair<int, bool> answer{(request.type & 0x0F) == ui::MB_YESNO ? ui::IDNO : ui::IDOK, false};
    {
        std::lock_guard guard(m_lock);
        // The box is recorded with checked as it stood when opened, even when onMessageBox will
        // handle it. A queued answer is also consumed in that case.
        m_boxes.push_back({request.owner, request.text, request.caption, request.type, request.checkBoxText,
                           request.checked});
        if (!m_answers.empty()) {
            answer = m_answers.front();
            m_answers.pop_front();
        }
    }
    // The callback runs outside the lock, so it can call Boxes or QueueAnswer without deadlocking
    // on the non-recursive mutex.
    if (onMessageBox)
        return onMessageBox(request);
    // checked is written only for a box that shows a check box.
    if (!request.checkBoxText.empty())
        request.checked = answer.second;
    return answer.first;
}

bool ScriptedDialogService::GetOpenFileNames(const ui::FileDialogRequest& request, std::vector<std::string>& files)
{
    fileRequests.push_back(request);
    if (onOpenFileNames)
        return onOpenFileNames(files);
    // Without a callback or a queued answer the result is false and files stays untouched; a
    // queued empty vector also yields false, meaning cancelled.
    if (openFileAnswers.empty())
        return false;
    files = openFileAnswers.front();
    openFileAnswers.pop_front();
    return !files.empty();
}

bool ScriptedDialogService::BrowseForFolder(const ui::FolderDialogRequest& request, std::string& folder)
{
    folderRequests.push_back(request);
    if (onBrowseForFolder)
        return onBrowseForFolder(folder);
    // As with file names: no answer, or a queued "", yields false.
    if (folderAnswers.empty())
        return false;
    folder = folderAnswers.front();
    folderAnswers.pop_front();
    return !folder.empty();
}

int ScriptedDialogService::TrackPopupMenu(const ui::Menu&, ui::Wnd&)
{
    // Every menu is counted, and a menu with nothing queued returns 0.
    ++menusShown;
    if (menuAnswers.empty())
        return 0;
    int answer = menuAnswers.front();
    menuAnswers.pop_front();
    return answer;
}

bool ScriptedDialogService::OpenWithDesktop(const std::string& pathOrAddress)
{
    opened.push_back(pathOrAddress);
    return desktopOpens;
}

void TypeKeys(QWidget* widget, const QString& text)
{
    for (QChar c : text) {
        // The key code is Key_unknown and the character is carried as event text, so widgets that
        // read the text accept any character; sendEvent delivers each event synchronously.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &press);
        QCoreApplication::sendEvent(widget, &release);
    }
}

void EnsureQApplication()
{
    if (QCoreApplication::instance())
        return;
    // Offscreen is set only when QT_QPA_PLATFORM is not already set (overwrite flag 0). argc and
    // argv are static because QApplication keeps referring to them; QApplicationEnvironment
    // deletes the application after the last test.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "trelvane_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

namespace {

// oneStepAtATime: one pass over the events each time round, without waiting
// for more; else up to 10 ms of events and a short sleep.
bool RunUiUntil(const std::function<bool()>& done, int limitMs, bool oneStepAtATime)
{
    QElapsedTimer timer;
    timer.start();
    // done is checked before the time limit, so a condition that already holds returns true even
    // with a zero limit.
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        if (oneStepAtATime)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        else
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // After each Qt pass, calls queued for the UI thread through ui::UiThread run as well.
        ui::UiThread::RunPending();
        if (!oneStepAtATime)
            QThread::msleep(1);
    }
    return true;
}

} // namespace

bool PumpUntil(const std::function<bool()>& done, int limitMs)
{
    return RunUiUntil(done, limitMs, false);
}

bool StepUntil(const std::function<bool()>& done, int limitMs)
{
    return RunUiUntil(done, limitMs, true);
}

} // namespace testing_support

namespace testing_support {

ScopedTemporaryBase::ScopedTemporaryBase(const std::string& folder)
{
    // Whether each variable was set is recorded, so the destructor can restore it or unset it.
    if (const char* tmp = std::getenv("TMPDIR")) {
        m_hadTmp = true;
        m_tmp = tmp;
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
        m_hadRuntime = true;
        m_runtime = runtime;
    }
    setenv("TMPDIR", folder.c_str(), 1);
    unsetenv("XDG_RUNTIME_DIR");
}

ScopedTemporaryBase::~ScopedTemporaryBase()
{
    if (m_hadTmp)
        setenv("TMPDIR", m_tmp.c_str(), 1);
    else
        unsetenv("TMPDIR");
    // XDG_RUNTIME_DIR is still unset from the constructor, so it only needs putting back when it
    // had a value.
    if (m_hadRuntime)
        setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
}

} // namespace testing_support
