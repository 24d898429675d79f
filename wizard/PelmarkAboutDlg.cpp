#include "wizard/PelmarkAboutDlg.h"

#include "res/ResourceIds.h"

CPelmarkAboutDlg::CPelmarkAboutDlg() : ui::Dialog(IDD_ABOUTBOX, nullptr) {}

CPelmarkAboutDlg::~CPelmarkAboutDlg() = default;

void CPelmarkAboutDlg::DoDataExchange(ui::DataExchange* dx)
{
    ui::Dialog::DoDataExchange(dx);
    ui::BindControl(dx, ui::IDOK, m_btnOK);
}

const ui::MessageMap* CPelmarkAboutDlg::GetMessageMap() const
{
    // OK reaches the dialog's own OK command, which ends the modal run.
    static const ui::MessageMap map{nullptr, {ui::OnNcHitTest(&CPelmarkAboutDlg::OnNcHitTest)}};
    return &map;
}

bool CPelmarkAboutDlg::OnInitDialog()
{
    ui::Dialog::OnInitDialog();
    RedrawWindow();
    m_btnOK.SetTooltip("OK");
    m_btnOK.SetImage(IDB_PNG_OK);
    return true;
}

bool CPelmarkAboutDlg::PreTranslateMessage(ui::Msg* msg)
{
    // Escape closes the box, as it closes every other dialog; Enter does
    // nothing, as on the pages.
    if (msg->message == ui::WM_KEYDOWN && msg->wParam == ui::VK_RETURN)
        msg->wParam = 0;
    return ui::Dialog::PreTranslateMessage(msg);
}

ui::LResult CPelmarkAboutDlg::OnNcHitTest(ui::Point point)
{
    ui::Dialog::OnNcHitTest(point);
    return ui::HTCAPTION;
}
