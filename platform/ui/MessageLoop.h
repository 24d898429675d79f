#pragma once

class QEventLoop;

namespace ui {

// The user-interface thread's modal loops. The program never runs an
// application-wide loop: the main page's modal loop is the loop of the whole
// interface, and a posted quit ends it together with every loop nested in it.
class MessageLoop {
public:
    // Asks every running modal loop to end (from any thread). A quit posted
    // while no loop runs ends the next one as soon as it starts.
    static void PostQuitMessage(int exitCode);
    static bool IsQuitPosted();
    static int QuitCode();

    // Runs loop until it is exited; false when it ended on a quit.
    static bool RunModal(QEventLoop& loop);

    static void ResetForTesting();
};

} // namespace ui
