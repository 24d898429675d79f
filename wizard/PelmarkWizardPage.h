#pragma once

#include "platform/ui/Dialog.h"
#include "platform/ui/IconButton.h"
#include "platform/ui/ImageButton.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuButton.h"
#include "platform/ui/ProgressCtrl.h"
#include "platform/ui/StaticText.h"

#include <atomic>
#include <string>

// What every page of the wizard has in common: the frame controls over the
// banner and in the bottom row, their set-up, and the shared commands (Help
// menu, Back, Home, Close, Stop, minimise, buy), dragging by the page's
// surface, Enter and Escape doing nothing, the refusal while a job runs and
// the handlers of the engines' progress messages. A page class binds the
// frame members it has in its own DoDataExchange and lists the shared
// handlers it uses in its own message table.
//
// A job-running page's Back, Home and Close are refused while its running
// flag is 1 and also while one of its jobs has not ended yet (after a
// confirmed Stop the job still finishes its last steps in the work folder
// and on the page), so nothing the job uses is emptied or destroyed under it.
class CPelmarkWizardPage : public ui::Dialog {
public:
    // Pages other than the main page use these frame control ids.
    struct FrameIds {
        int help;
        int minimize;
        int closeTop;
        int buy;
    };
    static const FrameIds kPageIds;
    static const FrameIds kMainPageIds;

    // testsApplicationFlag: Back, Home, Close and Stop look at the
    // application's running flag (the preview and save pages).
    CPelmarkWizardPage(int templateId, ui::Dialog* parent, const FrameIds& ids, bool testsApplicationFlag,
                       bool isMainPage = false);
    ~CPelmarkWizardPage() override;

    // Frame members (bound by the page's DoDataExchange where it has them).
    ui::Menu m_menuHelp;
    ui::MenuButton m_btnHelp;
    ui::ImageButton m_btnClose;
    ui::ImageButton m_btnNext;
    ui::ImageButton m_btnBack;
    ui::ImageButton m_btnHome;
    ui::ImageButton m_btnStop;
    ui::IconButton m_btnMinimize;
    ui::IconButton m_btnCloseTop;
    ui::IconButton m_btnBuy;
    ui::ProgressCtrl m_progress;
    ui::StaticText m_staticStatus;

    // Shared commands.
    void OnHelpMenu();
    void OnBack();
    void OnHome();
    void OnCloseApp();
    void OnCloseButton();
    void OnStop();
    void OnMinimize();
    void OnBuyNow();
    ui::LResult OnNcHitTest(ui::Point point);
    ui::LResult OnSetProgressRange(ui::WParam wParam, ui::LParam lParam);
    ui::LResult OnSetProgressPos(ui::WParam wParam, ui::LParam lParam);
    bool PreTranslateMessage(ui::Msg* msg) override;

    // Enter and Escape key-downs get key code 0: they never press a default
    // button or cancel a page.
    static void NeutraliseDialogKeys(ui::Msg* msg);

    // The flag this page's commands test; null when they test none.
    virtual std::atomic<int>* RunningFlag();
    // The flag is 1, or a job of this page has not ended yet.
    bool IsJobActive();
    // Shows "Please wait while process is running." and returns true while
    // a job is active.
    bool RefuseWhileRunning();

    void ShowInformation(const std::string& text);
    int AskQuestion(const std::string& text);

    static constexpr const char* kBuyAddress = "https://www.pelmark.example/trelvane/buy";

protected:
    enum class FrameButton { Help, Close, Next, Back, Home, Stop };

    // The frame every page shares: dialog set-up, a first redraw and the
    // Help button's menu (the look itself comes from the style sheet).
    void InitFrame();
    // One frame button: its normal and hot images and its tooltip (Stop is
    // hidden right after).
    void SetUpFrameButton(FrameButton which);
    // The icon buttons: minimise, top-right close and buy, in this order.
    void SetUpFrameIconButtons();
    // The window text.
    void SetPageTitle();
    // The pages after the main page empty the work folder on opening.
    void CleanWorkFolderOnOpen();

    // Next: the page held in `held` (if any) is deleted and replaced by a new
    // one owned by this page, whose window is made from templateId and shown
    // while this page hides. The caller runs it inside its catch-all guard.
    template <class Page>
    void OpenNextPage(Page*& held, int templateId)
    {
        delete held;
        held = nullptr;
        held = new Page(this);
        held->Create(templateId, this);
        held->ShowWindow(ui::SW_SHOW);
        ShowWindow(ui::SW_HIDE);
    }

    bool CanCoalesce(ui::MessageId message, ui::WParam wParam, ui::LParam lParam) const override;
    void OnJobsAbandoned() override;
    // Back, Home and Close call it before they empty the work folder: a
    // window of the page that still reads from the folder lets go of it.
    virtual void LetGoOfWorkFolder() {}

    const FrameIds m_ids;
    const bool m_bTestsApplicationFlag;
    const bool m_bIsMainPage;
};
