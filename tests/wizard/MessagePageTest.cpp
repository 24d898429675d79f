// The message page as the preview pane shows it: UTF-16 code units behind a
// byte-order mark read as the text, whatever its letters; without the mark
// the pane reads the bytes as a one-byte character set.
#include "tests/support/TempDir.h"
#include "tests/wizard/support/ScriptedDialogService.h"
#include "wizard/PelmarkToolsRavelinApp.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <cstdlib>
#include <string>

namespace {

const std::string kMessage = "Repairing process aborted, please again start recovery process to recover data.";

// Loads a local file and returns the text the browser engine shows for it.
std::string ShownText(const std::string& path)
{
    QWebEnginePage page;
    QEventLoop loop;
    bool loaded = false;
    QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool ok) {
        loaded = ok;
        loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    page.load(QUrl::fromLocalFile(QString::fromStdString(path)));
    loop.exec();
    if (!loaded)
        return "<not loaded>";
    std::string text;
    QEventLoop wait;
    page.toPlainText([&](const QString& plain) {
        text = plain.trimmed().toStdString();
        wait.quit();
    });
    QTimer::singleShot(10000, &wait, &QEventLoop::quit);
    wait.exec();
    return text;
}

} // namespace

TEST(MessagePage, PreviewPaneShowsTheMessageAsWritten)
{
    // The browser engine refuses to start its sandbox as root (CI); the test
    // property meant to say so reaches only the first of its variables.
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    testing_support::EnsureQApplication();
    testing_support::TempDir base;
    testing_support::ScopedTemporaryBase tmp(base.Path().string());
    CPelmarkToolsRavelinApp app;

    for (const std::string& text : {kMessage, std::string("Récupération interrompue – données sauvées: 12 %")}) {
        std::string page = app.WriteMessagePage(text);
        ASSERT_FALSE(page.empty());
        EXPECT_EQ(ShownText(page), text);
    }

    // Without the mark a letter outside Latin-1 comes out wrong.
    std::string unmarked = testing_support::ReadFileBytes(app.WriteMessagePage("a \xE2\x80\x93 b")).substr(2);
    std::string bare = (base / "unmarked.htm").string();
    testing_support::WriteFileBytes(bare, unmarked);
    EXPECT_NE(ShownText(bare), "a \xE2\x80\x93 b");
    app.CleanTempWorkFolder();
}
