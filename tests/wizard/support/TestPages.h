/*
 * Builds the wizard frame on a given template and logs each progress message it receives before
 * handing it to the base handler. Only the file-preview template makes IsJobPage true, and the
 * base constructor's last argument is set the same way. DoDataExchange and OnInitDialog bind and
 * set up Stop, Home, the progress bar and the status text only on that template. Progress messages
 * reach RecordRange and RecordPos through the message map. Each appends to a mutex-guarded log,
 * and ProgressLog hands back a copy of that log.
 */
#pragma once

#include "res/ResourceIds.h"
#include "wizard/PelmarkWizardPage.h"

#include <mutex>
#include <utility>
#include <vector>

namespace testing_support {

// A wizard page built on the frame with one of the program's templates:
// on the file-preview template it is a job page (Home, Stop, progress,
// status; tests the application's running flag); on the recovery-mode
// template a page that tests no flag. It records the progress messages its
// handlers receive.
class TestFramePage : public CPelmarkWizardPage {
public:
    TestFramePage(int templateId, ui::Dialog* parent)
        : CPelmarkWizardPage(templateId, parent, kPageIds, templateId == IDD_FILE_PREVIEW)
    {
    }
    // EndJobs runs in this body while m_logLock and m_log are still alive; members are destroyed
    // only after the body returns.
    ~TestFramePage() override { EndJobs(); }

    bool IsJobPage() const { return GetTemplateId() == IDD_FILE_PREVIEW; }

    // Logs the message with its WParam first, then returns the base handler's result unchanged, so
    // the log holds every range message even if the handler rejects it.
    ui::LResult RecordRange(ui::WParam w, ui::LParam l)
    {
        Record(WM_PROGRESS_SETRANGE, w);
        return OnSetProgressRange(w, l);
    }
    ui::LResult RecordPos(ui::WParam w, ui::LParam l)
    {
        Record(WM_PROGRESS_SETPOS, w);
        return OnSetProgressPos(w, l);
    }
    // Copies under the lock, so the caller gets a fixed snapshot and can walk it without holding
    // m_logLock while handlers keep appending.
    std::vector<std::pair<ui::MessageId, ui::WParam>> ProgressLog()
    {
        std::lock_guard guard(m_logLock);
        return m_log;
    }

protected:
    void DoDataExchange(ui::DataExchange* dx) override
    {
        ui::BindControl(dx, IDC_BUTTON_HELP, m_btnHelp);
        ui::BindControl(dx, ui::IDCANCEL, m_btnClose);
        ui::BindControl(dx, IDC_BUTTON_NEXT, m_btnNext);
        ui::BindControl(dx, IDC_BUTTON_BACK, m_btnBack);
        ui::BindControl(dx, IDC_BUTTON_MINIMIZE, m_btnMinimize);
        ui::BindControl(dx, IDC_BUTTON_CLOSE, m_btnCloseTop);
        ui::BindControl(dx, IDC_BUTTON_BUY, m_btnBuy);
        if (IsJobPage()) {
            ui::BindControl(dx, IDC_BUTTON_STOP, m_btnStop);
            ui::BindControl(dx, IDC_BUTTON_HOME, m_btnHome);
            ui::BindControl(dx, IDC_PROGRESS, m_progress);
            ui::BindControl(dx, IDC_STATIC_STATUS, m_staticStatus);
        }
    }
    // Stop and Home are set up only on the job page, the same condition under which DoDataExchange
    // binds them.
    bool OnInitDialog() override
    {
        InitFrame();
        SetUpFrameButton(FrameButton::Help);
        SetUpFrameButton(FrameButton::Close);
        SetUpFrameButton(FrameButton::Next);
        SetUpFrameButton(FrameButton::Back);
        if (IsJobPage()) {
            SetUpFrameButton(FrameButton::Stop);
            SetUpFrameButton(FrameButton::Home);
        }
        SetUpFrameIconButtons();
        SetPageTitle();
        CleanWorkFolderOnOpen();
        return true;
    }
    // Built once on the first call and shared by every instance. Home and Stop are routed on any
    // template. The two progress messages go through the recording wrappers rather than straight
    // to the base handlers.
    const ui::MessageMap* GetMessageMap() const override
    {
        using Self = TestFramePage;
        static const ui::MessageMap map{nullptr,
                                        {
                                            ui::OnCommand<Self>(IDC_BUTTON_HELP, &Self::OnHelpMenu),
                                            ui::OnCommand<Self>(ui::IDCANCEL, &Self::OnCloseApp),
                                            ui::OnCommand<Self>(IDC_BUTTON_CLOSE, &Self::OnCloseButton),
                                            ui::OnCommand<Self>(IDC_BUTTON_MINIMIZE, &Self::OnMinimize),
                                            ui::OnCommand<Self>(IDC_BUTTON_BUY, &Self::OnBuyNow),
                                            ui::OnCommand<Self>(IDC_BUTTON_BACK, &Self::OnBack),
                                            ui::OnCommand<Self>(IDC_BUTTON_HOME, &Self::OnHome),
                                            ui::OnCommand<Self>(IDC_BUTTON_STOP, &Self::OnStop),
                                            ui::OnNcHitTest<Self>(&Self::OnNcHitTest),
                                            ui::OnMessage<Self>(WM_PROGRESS_SETRANGE, &Self::RecordRange),
                                            ui::OnMessage<Self>(WM_PROGRESS_SETPOS, &Self::RecordPos),
                                        }};
        return &map;
    }

private:
    // Appends under m_logLock, the lock ProgressLog also copies under.
    void Record(ui::MessageId message, ui::WParam w)
    {
        std::lock_guard guard(m_logLock);
        m_log.emplace_back(message, w);
    }
    std::mutex m_logLock;
    // Message id and WParam pairs, kept in the order the handlers ran.
    std::vector<std::pair<ui::MessageId, ui::WParam>> m_log;
};

} // namespace testing_support
