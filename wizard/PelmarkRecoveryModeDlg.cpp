/*
 * Implements the recovery-mode page. It binds two radio buttons, two info buttons and the frame
 * controls, routes their commands through a static message map, and starts with Standard ticked.
 * The radio handlers keep the pair consistent by setting both checks themselves. OnNext copies the
 * ticked choice into the application's m_nRecoveryMode and then, according to m_nSelectionMode,
 * opens the next page through OpenNextPage into m_pFilePreviewDlg or m_pAddMultipleFilesDlg, both
 * of which the destructor deletes.
 */
#include "wizard/PelmarkRecoveryModeDlg.h"

#include "res/ResourceIds.h"
#include "wizard/PelmarkAddMultipleFilesDlg.h"
#include "wizard/PelmarkFilePreviewDlg.h"
#include "wizard/PelmarkToolsRavelinApp.h"

CPelmarkRecoveryModeDlg::CPelmarkRecoveryModeDlg(ui::Dialog* pParent)
    : CPelmarkWizardPage(IDD_RECOVERY_MODE, pParent, kPageIds, false)
{
}

CPelmarkRecoveryModeDlg::~CPelmarkRecoveryModeDlg()
{
    // Either pointer stays null when its page was never opened, for example when the selection
    // mode never led there; deleting null does nothing.
    delete m_pFilePreviewDlg;
    m_pFilePreviewDlg = nullptr;
    delete m_pAddMultipleFilesDlg;
    m_pAddMultipleFilesDlg = nullptr;
}

void CPelmarkRecoveryModeDlg::DoDataExchange(ui::DataExchange* dx)
{
    ui::Dialog::DoDataExchange(dx);
    ui::BindControl(dx, IDC_RADIO_STANDARD_MODE, m_radioStandard);
    ui::BindControl(dx, IDC_RADIO_ADVANCED_MODE, m_radioAdvanced);
    ui::BindControl(dx, IDC_BUTTON_HELP, m_btnHelp);
    ui::BindControl(dx, ui::IDCANCEL, m_btnClose);
    ui::BindControl(dx, IDC_BUTTON_NEXT, m_btnNext);
    ui::BindControl(dx, IDC_BUTTON_BACK, m_btnBack);
    ui::BindControl(dx, IDC_BUTTON_MINIMIZE, m_btnMinimize);
    ui::BindControl(dx, IDC_BUTTON_BUY, m_btnBuy);
    ui::BindControl(dx, IDC_BUTTON_STANDARD_INFO, m_btnStandardInfo);
    ui::BindControl(dx, IDC_BUTTON_ADVANCED_INFO, m_btnAdvancedInfo);
    ui::BindControl(dx, IDC_BUTTON_CLOSE, m_btnCloseTop);
}

const ui::MessageMap* CPelmarkRecoveryModeDlg::GetMessageMap() const
{
    using Self = CPelmarkRecoveryModeDlg;
    // Built on the first call and shared by every instance of the page. Here the top close button
    // goes to OnCloseApp like IDCANCEL, where the preview and save pages send it to OnCloseButton.
    static const ui::MessageMap map{nullptr,
                                    {
                                        ui::OnCommand<Self>(IDC_BUTTON_HELP, &Self::OnHelpMenu),
                                        ui::OnCommand<Self>(ui::IDCANCEL, &Self::OnCloseApp),
                                        ui::OnCommand<Self>(IDC_BUTTON_CLOSE, &Self::OnCloseApp),
                                        ui::OnCommand<Self>(IDC_BUTTON_MINIMIZE, &Self::OnMinimize),
                                        ui::OnCommand<Self>(IDC_BUTTON_BUY, &Self::OnBuyNow),
                                        ui::OnCommand<Self>(IDC_BUTTON_BACK, &Self::OnBack),
                                        ui::OnNcHitTest<Self>(&Self::OnNcHitTest),
                                        ui::OnCommand<Self>(IDC_BUTTON_NEXT, &Self::OnNext),
                                        ui::OnCommand<Self>(IDC_RADIO_STANDARD_MODE, &Self::OnStandardMode),
                                        ui::OnCommand<Self>(IDC_RADIO_ADVANCED_MODE, &Self::OnAdvancedMode),
                                        ui::OnCommand<Self>(IDC_BUTTON_STANDARD_INFO, &Self::OnStandardModeInfo),
                                        ui::OnCommand<Self>(IDC_BUTTON_ADVANCED_INFO, &Self::OnAdvancedModeInfo),
                                    }};
    return &map;
}

bool CPelmarkRecoveryModeDlg::OnInitDialog()
{
    InitFrame();
    SetUpFrameButton(FrameButton::Help);
    SetUpFrameButton(FrameButton::Close);
    SetUpFrameButton(FrameButton::Next);
    SetUpFrameButton(FrameButton::Back);
    SetUpFrameIconButtons();

    // The info buttons show one icon whether or not the pointer is over them;
    // their whole purpose is the tooltip.
    struct Info {
        ui::IconButton& button;
        const char* text;
    };
    // The list holds references to the two member buttons, so the icon, border and tooltip calls
    // act on the members themselves.
    for (const Info& info : {Info{m_btnStandardInfo, kStandardModeInfo}, Info{m_btnAdvancedInfo, kAdvancedModeInfo}}) {
        info.button.SetIcon(IDI_MODE_INFO);
        info.button.DrawBorder(false);
        info.button.DrawTransparent(false);
        info.button.SetTooltipText(info.text);
    }

    // Standard is ticked each time the page initializes, so Next always finds one choice ticked
    // unless the user changes the checks otherwise.
    m_radioStandard.SetCheck(ui::BST_CHECKED);
    m_radioAdvanced.SetCheck(ui::BST_UNCHECKED);
    CleanWorkFolderOnOpen();
    SetPageTitle();
    return true;
}

void CPelmarkRecoveryModeDlg::OnStandardMode()
{
    // Both checks are set so that exactly one is ticked after a click on either radio.
    m_radioStandard.SetCheck(ui::BST_CHECKED);
    m_radioAdvanced.SetCheck(ui::BST_UNCHECKED);
}

void CPelmarkRecoveryModeDlg::OnAdvancedMode()
{
    m_radioStandard.SetCheck(ui::BST_UNCHECKED);
    m_radioAdvanced.SetCheck(ui::BST_CHECKED);
}

void CPelmarkRecoveryModeDlg::OnStandardModeInfo()
{
    // Sets the same text OnInitDialog gave, so a click leaves the tooltip as it was.
    m_btnStandardInfo.SetTooltipText(kStandardModeInfo);
}

void CPelmarkRecoveryModeDlg::OnAdvancedModeInfo()
{
    m_btnAdvancedInfo.SetTooltipText(kAdvancedModeInfo);
}

void CPelmarkRecoveryModeDlg::OnNext()
{
    // Anything thrown by GetApp or OpenNextPage ends in the catch below, and a mode already
    // written stays written.
    try {
        CPelmarkToolsRavelinApp& app = GetApp();
        // The two tests are independent: with neither box ticked the application keeps its
        // previous recovery mode.
        if (m_radioStandard.GetCheck() == ui::BST_CHECKED)
            app.m_nRecoveryMode = RECOVERY_STANDARD;
        if (m_radioAdvanced.GetCheck() == ui::BST_CHECKED)
            app.m_nRecoveryMode = RECOVERY_ADVANCED;
        // A selection mode other than these two stores the recovery mode but opens no page.
        if (app.m_nSelectionMode == SELECTION_SINGLE)
            OpenNextPage(m_pFilePreviewDlg, IDD_FILE_PREVIEW);
        if (app.m_nSelectionMode == SELECTION_MULTIPLE)
            OpenNextPage(m_pAddMultipleFilesDlg, IDD_ADD_MULTIPLE_FILES);
    } catch (...) {
        // A page that cannot be opened leaves things as they are, silently.
    }
}
