#include "wizard/PelmarkSaveFilesDlg.h"

#include "res/ResourceIds.h"

CPelmarkSaveFilesDlg::CPelmarkSaveFilesDlg(ui::Dialog* pParent)
    : CPelmarkWizardPage(IDD_SAVE_FILES, pParent, kPageIds, true)
{
}

CPelmarkSaveFilesDlg::~CPelmarkSaveFilesDlg()
{
    EndJobs();
}

void CPelmarkSaveFilesDlg::DoDataExchange(ui::DataExchange* dx)
{
    ui::Dialog::DoDataExchange(dx);
    ui::BindControl(dx, IDC_BUTTON_HELP, m_btnHelp);
    ui::BindControl(dx, ui::IDCANCEL, m_btnClose);
    ui::BindControl(dx, IDC_BUTTON_BACK, m_btnBack);
    ui::BindControl(dx, IDC_BUTTON_HOME, m_btnHome);
    ui::BindControl(dx, IDC_BUTTON_STOP, m_btnStop);
    ui::BindControl(dx, IDC_BUTTON_MINIMIZE, m_btnMinimize);
    ui::BindControl(dx, IDC_BUTTON_CLOSE, m_btnCloseTop);
    ui::BindControl(dx, IDC_BUTTON_BUY, m_btnBuy);
    ui::BindControl(dx, IDC_PROGRESS, m_progress);
    ui::BindControl(dx, IDC_STATIC_STATUS, m_staticStatus);
}

const ui::MessageMap* CPelmarkSaveFilesDlg::GetMessageMap() const
{
    using Self = CPelmarkSaveFilesDlg;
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
                                        ui::OnMessage<Self>(WM_PROGRESS_SETRANGE, &Self::OnSetProgressRange),
                                        ui::OnMessage<Self>(WM_PROGRESS_SETPOS, &Self::OnSetProgressPos),
                                    }};
    return &map;
}

bool CPelmarkSaveFilesDlg::OnInitDialog()
{
    InitFrame();
    SetUpFrameButton(FrameButton::Help);
    SetUpFrameButton(FrameButton::Close);
    SetUpFrameButton(FrameButton::Back);
    SetUpFrameButton(FrameButton::Stop);
    SetUpFrameButton(FrameButton::Home);
    SetUpFrameIconButtons();
    m_progress.ShowWindow(ui::SW_HIDE);
    m_staticStatus.ShowWindow(ui::SW_HIDE);
    CleanWorkFolderOnOpen();
    SetPageTitle();
    return true;
}
