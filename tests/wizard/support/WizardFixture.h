#pragma once

#include "platform/ui/Button.h"
#include "platform/ui/MessageLoop.h"
#include "platform/ui/UiThread.h"
#include "res/ResourceIds.h"
#include "tests/support/TempDir.h"
#include "tests/wizard/support/ScriptedDialogService.h"
#include "wizard/PelmarkToolsRavelinApp.h"
#include "wizard/PelmarkToolsRavelinDlg.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include <memory>
#include <string>

namespace testing_support {

// The wizard as the start-up leaves it: the application object, boxes and
// file dialogs answered by a script, the work folder inside a test folder,
// and the main page open.
class WizardFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureQApplication();
        ui::MessageLoop::ResetForTesting();
        ui::UiThread::ResetForTesting();
        app.m_bRunning = 1; // every page's constructor clears it
        main = std::make_unique<CPelmarkToolsRavelinDlg>(nullptr);
        ASSERT_TRUE(main->Create(IDD_MAIN_PAGE, nullptr));
        service.ClearBoxes();
    }
    void TearDown() override
    {
        main.reset();
        FlushDeletes();
        ui::UiThread::RunPending();
        ui::MessageLoop::ResetForTesting();
    }

    static void Press(ui::Wnd& button) { static_cast<ui::Button&>(button).Click(); }
    // Windows that were destroyed go once the event loop gets to them.
    static void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Something in the work folder, to see whether a command emptied it.
    std::string FillWorkFolder()
    {
        std::string marker = app.GetTempWorkFolder() + "job-file";
        WriteFileBytes(marker, "in use");
        return marker;
    }

    TempDir base;
    ScopedTemporaryBase tmp{base.Path().string()};
    CPelmarkToolsRavelinApp app;
    ScriptedDialogService service;
    std::unique_ptr<CPelmarkToolsRavelinDlg> main;
};

} // namespace testing_support
