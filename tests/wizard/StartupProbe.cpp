// The program's start-up with its message boxes answered and written to
// standard output, for the start-up tests: prints "READY|<title>" once the
// main page runs, "BOX|<caption>|<text>|<type>" for every box, and
// "EXIT|<code>" at the end. Closing its standard input closes the program.
#include "platform/ui/Dialog.h"
#include "platform/ui/MessageLoop.h"
#include "tests/wizard/support/ScriptedDialogService.h"
#include "wizard/PelmarkToolsRavelinApp.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

extern CPelmarkToolsRavelinApp theApp;

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qt(argc, argv);
    testing_support::ScriptedDialogService service;
    service.onMessageBox = [](ui::MessageBoxRequest& request) {
        std::printf("BOX|%s|%s|%u\n", request.caption.c_str(), request.text.c_str(), request.type);
        std::fflush(stdout);
        return ui::IDOK;
    };
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            ui::MessageLoop::PostQuitMessage(0);
        }
    });
    QTimer::singleShot(0, [] {
        ui::Dialog* page = ui::Dialog::GetActiveDialog();
        std::printf("READY|%s\n", page ? page->GetWindowText().c_str() : "");
        std::fflush(stdout);
    });
    int code = theApp.Run(argc, argv);
    std::printf("EXIT|%d\n", code);
    std::fflush(stdout);
    return code;
}
