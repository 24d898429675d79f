#include "wizard/PelmarkFilePreviewDlg.h"

#include "docxml/DocumentXml.h"
#include "platform/ui/WorkerThread.h"
#include "res/ResourceIds.h"
#include "wizard/FilePreviewJobs.h"
#include "wizard/PelmarkSaveFilesDlg.h"
#include "wizard/PelmarkToolsRavelinApp.h"
#include "wizard/PreviewThumbnails.h"

#include <QDir>
#include <QUrl>

#include <utility>

namespace {

// The local file an address of the pane stands for, in one spelling.
QString LocalFileOf(const QUrl& url)
{
    QString path = url.toLocalFile();
    return path.isEmpty() ? path : QDir::cleanPath(path);
}

} // namespace

CPelmarkFilePreviewDlg::CPelmarkFilePreviewDlg(ui::Dialog* pParent)
    : CPelmarkWizardPage(IDD_FILE_PREVIEW, pParent, kPageIds, true)
{
}

CPelmarkFilePreviewDlg::~CPelmarkFilePreviewDlg()
{
    EndJobs();
    LetGoOfWorkFolder();
    delete m_pSaveFilesDlg;
    m_pSaveFilesDlg = nullptr;
}

void CPelmarkFilePreviewDlg::DoDataExchange(ui::DataExchange* dx)
{
    ui::Dialog::DoDataExchange(dx);
    ui::BindControl(dx, IDC_BUTTON_HELP, m_btnHelp);
    ui::BindControl(dx, ui::IDCANCEL, m_btnClose);
    ui::BindControl(dx, IDC_BUTTON_NEXT, m_btnNext);
    ui::BindControl(dx, IDC_BUTTON_BACK, m_btnBack);
    ui::BindControl(dx, IDC_BUTTON_STOP, m_btnStop);
    ui::BindControl(dx, IDC_BUTTON_HOME, m_btnHome);
    ui::BindControl(dx, IDC_BUTTON_MINIMIZE, m_btnMinimize);
    ui::BindControl(dx, IDC_BUTTON_CLOSE, m_btnCloseTop);
    ui::BindControl(dx, IDC_BUTTON_BUY, m_btnBuy);
    ui::BindControl(dx, IDC_LIST_IMAGES, m_listImages);
    ui::BindControl(dx, IDC_PROGRESS, m_progress);
    ui::BindControl(dx, IDC_STATIC_STATUS, m_staticStatus);
    ui::BindControl(dx, IDC_LIST_LOG, m_listLog);
}

const ui::MessageMap* CPelmarkFilePreviewDlg::GetMessageMap() const
{
    using Self = CPelmarkFilePreviewDlg;
    static const ui::MessageMap map{
        nullptr,
        {
            ui::OnCommand<Self>(IDC_BUTTON_HELP, &Self::OnHelpMenu),
            ui::OnCommand<Self>(ui::IDCANCEL, &Self::OnCloseApp),
            ui::OnCommand<Self>(IDC_BUTTON_CLOSE, &Self::OnCloseButton),
            ui::OnCommand<Self>(IDC_BUTTON_MINIMIZE, &Self::OnMinimize),
            ui::OnCommand<Self>(IDC_BUTTON_BUY, &Self::OnBuyNow),
            ui::OnCommand<Self>(IDC_BUTTON_NEXT, &Self::OnNext),
            ui::OnCommand<Self>(IDC_BUTTON_BACK, &Self::OnBack),
            ui::OnCommand<Self>(IDC_BUTTON_HOME, &Self::OnHome),
            ui::OnCommand<Self>(IDC_BUTTON_STOP, &Self::OnStop),
            ui::OnNcHitTest<Self>(&Self::OnNcHitTest),
            ui::OnContextMenu<Self>(&Self::OnContextMenu),
            ui::OnMessage<Self>(WM_PROGRESS_SETRANGE, &Self::OnSetProgressRange),
            ui::OnMessage<Self>(WM_PROGRESS_SETPOS, &Self::OnSetProgressPos),
            ui::OnNotify<Self>(SimpleBrowser::NOTIFY_NAVIGATE_COMPLETE2, ID_WEB_PREVIEW, &Self::OnPaneEvent),
            ui::OnNotify<Self>(SimpleBrowser::NOTIFY_DOCUMENT_SHOWN, ID_WEB_PREVIEW, &Self::OnPaneEvent),
            ui::OnNotify<Self>(SimpleBrowser::NOTIFY_DOWNLOAD_COMPLETE, ID_WEB_PREVIEW, &Self::OnPaneEvent),
            ui::OnNotify<Self>(SimpleBrowser::NOTIFY_DOCUMENT_COMPLETE, ID_WEB_PREVIEW, &Self::OnPaneEvent),
        }};
    return &map;
}

bool CPelmarkFilePreviewDlg::OnInitDialog()
{
    InitFrame();
    SetUpFrameButton(FrameButton::Help);
    SetUpFrameButton(FrameButton::Close);
    SetUpFrameButton(FrameButton::Next);
    SetUpFrameButton(FrameButton::Back);
    SetUpFrameButton(FrameButton::Stop);
    SetUpFrameButton(FrameButton::Home);
    SetUpFrameIconButtons();
    SetPageTitle();

    m_imageList.DeleteImageList();
    m_imageList.Create(preview_thumbnails::kThumbnailSide, preview_thumbnails::kThumbnailSide,
                       ui::ILC_COLOR32 | ui::ILC_MASK, 1, 0);
    m_progress.ShowWindow(ui::SW_HIDE);
    m_staticStatus.ShowWindow(ui::SW_HIDE);

    const int mode = GetApp().m_nRecoveryMode;
    if (mode == RECOVERY_STANDARD) {
        // Whether the pane could be made is not tested: without it the
        // job's navigations do nothing and the left part stays empty.
        m_browser.Create(kBrowserRect, this);
        m_listLog.ShowWindow(ui::SW_HIDE);
    }
    if (mode == RECOVERY_ADVANCED) {
        m_listLog.ShowWindow(ui::SW_SHOW);
        m_listLog.InsertColumn(0, " ", ui::LVCFMT_LEFT, 1500);
    }
    m_btnHome.ShowWindow(ui::SW_SHOW);
    CleanWorkFolderOnOpen();

    if (mode == RECOVERY_STANDARD)
        ui::WorkerThread::Start(StandardPreviewThreadProc, this, this);
    else if (mode == RECOVERY_ADVANCED)
        ui::WorkerThread::Start(AdvancedPreviewThreadProc, this, this);
    return true;
}

void CPelmarkFilePreviewDlg::OnNext()
{
    // Next is hidden while the job runs. It shows again just before the job's
    // last step, the emptying of the work folder (in Standard mode once the
    // pane has loaded the preview); the save page would empty it as it opens,
    // so until the job has ended Next is refused like Back, Home and Close.
    if (RefuseWhileRunning())
        return;
    try {
        OpenNextPage(m_pSaveFilesDlg, IDD_SAVE_FILES);
    } catch (...) {
        // A page that cannot be opened leaves things as they are, silently.
    }
}

void CPelmarkFilePreviewDlg::OnContextMenu(ui::Wnd*, ui::Point)
{
    // No context menu anywhere on the page.
}

std::string CPelmarkFilePreviewDlg::AddThumbnail(const QImage& thumbnail)
{
    return ui::OnUiThread([&] {
        m_imageList.Add(thumbnail, preview_thumbnails::kTransparentColour);
        // Attached once: attaching again redraws every item already there.
        if (m_listImages.GetImageList(ui::LVSIL_NORMAL) != &m_imageList)
            m_listImages.SetImageList(&m_imageList, ui::LVSIL_NORMAL);
        const int index = m_listImages.GetItemCount();
        std::string text = "Image" + std::to_string(index + 1);
        m_listImages.InsertItem(index, text, index);
        return text;
    });
}

void CPelmarkFilePreviewDlg::AppendLogLine(const std::string& text)
{
    ui::OnUiThread([&] { m_listLog.InsertItem(m_listLog.GetItemCount(), text); });
}

bool CPelmarkFilePreviewDlg::ExpectDocument(const std::string& path)
{
    const bool hasPane = ui::OnUiThread([&] { return m_browser.GetView() != nullptr; });
    if (hasPane)
        GetApp().KeepPanePage(path);
    std::lock_guard lock(m_documentLock);
    m_expectedDocument = hasPane ? LocalFileOf(SimpleBrowser::ToUrl(path)) : QString();
    m_keptDocument = hasPane ? path : std::string();
    m_bDocumentTaken = m_bDocumentShown = m_bDocumentLoaded = m_bHandedOver = false;
    return hasPane;
}

bool CPelmarkFilePreviewDlg::WaitForDocumentShown(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_documentLock);
    if (m_expectedDocument.isEmpty())
        return false;
    m_documentChanged.wait_for(lock, limit, [&] { return m_bDocumentShown || m_bDocumentLoaded || m_bStopWaiting; });
    return m_bDocumentShown || m_bDocumentLoaded;
}

void CPelmarkFilePreviewDlg::HandOverDocument()
{
    std::lock_guard lock(m_documentLock);
    m_bHandedOver = true;
}

void CPelmarkFilePreviewDlg::OnPaneEvent(ui::NMHDR* header, ui::LResult* result)
{
    *result = 0;
    const auto* notification = reinterpret_cast<const SimpleBrowser::Notification*>(header);
    bool letGo = false;
    {
        std::lock_guard lock(m_documentLock);
        if (m_expectedDocument.isEmpty() || m_bDocumentLoaded)
            return;
        const bool expected = LocalFileOf(QUrl(QString::fromStdString(notification->url))) == m_expectedDocument;
        switch (notification->hdr.code) {
        case SimpleBrowser::NOTIFY_NAVIGATE_COMPLETE2:
            m_bDocumentTaken = m_bDocumentTaken || expected;
            break;
        case SimpleBrowser::NOTIFY_DOCUMENT_SHOWN:
            if (expected)
                m_bDocumentTaken = m_bDocumentShown = true;
            break;
        default:
            // The end of a load once the pane has taken the document is the
            // end of its own load (finished, failed or stopped) or of one
            // that replaced it: either way the pane reads it no more.
            m_bDocumentLoaded = m_bDocumentTaken || expected;
            break;
        }
        letGo = m_bDocumentLoaded && !m_keptDocument.empty();
    }
    m_documentChanged.notify_all();
    if (letGo)
        ReleaseDocument();
}

void CPelmarkFilePreviewDlg::ReleaseDocument()
{
    std::string kept;
    bool handedOver = false;
    {
        std::lock_guard lock(m_documentLock);
        kept = std::exchange(m_keptDocument, std::string());
        handedOver = m_bHandedOver;
    }
    if (kept.empty())
        return;
    CPelmarkToolsRavelinApp& app = GetApp();
    app.ReleasePanePage(kept);
    // The rest of the work folder waited for the page only when the job had
    // left it so; while any other job may use the folder it stays as it is
    // (the job empties it at its end).
    const int running = ui::WorkerThread::RunningCount();
    if (running == 0 || (running == 1 && handedOver && ui::WorkerThread::HasJobs(this)))
        app.CleanTempWorkFolder();
}

void CPelmarkFilePreviewDlg::LetGoOfWorkFolder()
{
    bool kept = false;
    {
        std::lock_guard lock(m_documentLock);
        kept = !m_keptDocument.empty();
    }
    if (!kept)
        return;
    // The pane still loads the preview from the work folder: it goes first,
    // and the load with it; only then is the page deleted.
    ui::OnUiThread([&] { m_browser.DestroyWindow(); });
    ReleaseDocument();
}

void CPelmarkFilePreviewDlg::OnJobsAbandoned()
{
    CPelmarkWizardPage::OnJobsAbandoned();
    {
        std::lock_guard lock(m_documentLock);
        m_bStopWaiting = true;
    }
    m_documentChanged.notify_all();
}
