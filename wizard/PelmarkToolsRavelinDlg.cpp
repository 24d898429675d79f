#include "wizard/PelmarkToolsRavelinDlg.h"

#include "platform/ui/ImageResource.h"
#include "res/ResourceIds.h"

#include <QIcon>
#include <QPixmap>
#include <QWidget>

CPelmarkToolsRavelinDlg::CPelmarkToolsRavelinDlg(ui::Dialog* pParent)
    : CPelmarkWizardPage(IDD_MAIN_PAGE, pParent, kMainPageIds, false, true)
{
}

CPelmarkToolsRavelinDlg::~CPelmarkToolsRavelinDlg() = default;

void CPelmarkToolsRavelinDlg::DoDataExchange(ui::DataExchange* dx)
{
    ui::Dialog::DoDataExchange(dx);
    ui::BindControl(dx, IDC_MAIN_HELP, m_btnHelp);
    ui::BindControl(dx, IDC_RADIO_MULTIPLE_FILES, m_radioMultipleFiles);
    ui::BindControl(dx, IDC_RADIO_SINGLE_FILE, m_radioSingleFile);
    ui::BindControl(dx, IDC_EDIT_FILE_PATH, m_editFilePath);
    ui::BindControl(dx, IDC_BUTTON_BROWSE_FILE, m_btnBrowse);
    ui::BindControl(dx, ui::IDCANCEL, m_btnClose);
    ui::BindControl(dx, IDC_BUTTON_NEXT, m_btnNext);
    ui::BindControl(dx, IDC_MAIN_MINIMIZE, m_btnMinimize);
    ui::BindControl(dx, IDC_MAIN_CLOSE, m_btnCloseTop);
    ui::BindControl(dx, IDC_MAIN_BUY, m_btnBuy);
}

const ui::MessageMap* CPelmarkToolsRavelinDlg::GetMessageMap() const
{
    using Self = CPelmarkToolsRavelinDlg;
    static const ui::MessageMap map{nullptr,
                                    {
                                        ui::OnCommand<Self>(ui::IDCANCEL, &Self::OnCloseApp),
                                        ui::OnNcHitTest<Self>(&Self::OnNcHitTest),
                                        ui::OnCommand<Self>(IDC_MAIN_HELP, &Self::OnHelpMenu),
                                        ui::OnCommand<Self>(IDC_MAIN_MINIMIZE, &Self::OnMinimize),
                                        ui::OnCommand<Self>(IDC_MAIN_CLOSE, &Self::OnCloseApp),
                                        ui::OnCommand<Self>(IDC_MAIN_BUY, &Self::OnBuyNow),
                                    }};
    return &map;
}

bool CPelmarkToolsRavelinDlg::OnInitDialog()
{
    InitFrame();
    if (QWidget* window = GetSafeHwnd())
        window->setWindowIcon(QIcon(QPixmap::fromImage(ui::ImageResource::Load(IDR_MAINFRAME))));
    SetUpFrameButton(FrameButton::Help);
    SetUpFrameButton(FrameButton::Close);
    SetUpFrameButton(FrameButton::Next);
    SetUpFrameIconButtons();
    m_btnBrowse.SetTooltip("Browse Docm file for recovery.");
    m_radioSingleFile.SetCheck(ui::BST_CHECKED);
    m_editFilePath.EnableWindow(true);
    m_btnBrowse.EnableWindow(true);
    m_radioMultipleFiles.SetCheck(ui::BST_UNCHECKED);
    SetPageTitle();
    return true;
}
