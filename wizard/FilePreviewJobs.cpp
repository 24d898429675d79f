#include "wizard/FilePreviewJobs.h"

#include "docxml/DocumentXml.h"
#include "wizard/FolderPaths.h"
#include "wizard/NameLimit.h"
#include "wizard/PelmarkFilePreviewDlg.h"
#include "wizard/PelmarkToolsRavelinApp.h"
#include "wizard/PreviewThumbnails.h"
#include "wizard/UnpackPackages.h"
#include "wizard/WorkFolder.h"

#include <QUrl>

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace previewjobs {

std::atomic<RunFault> g_runFaultForTesting{nullptr};

} // namespace previewjobs

namespace {

constexpr const char* kFileNotValid = "Selected file is not valid.Please select another file to recover.";
constexpr const char* kRunning = "Please wait while process is running....";
constexpr const char* kAnalyzingFile = "Analyzing corrupt file....";
constexpr const char* kAborted = "Repairing process aborted.";
constexpr const char* kAbortedPage = "Repairing process aborted, please again start recovery process to recover data.";
constexpr const char* kExtractingImages = "Please wait while images are extracting..";
constexpr const char* kImagesDone = "Image extraction done..";
constexpr const char* kScanning = "Scanning....(1/6)";
constexpr const char* kAnalyzing = "Analyzing....(2/6)";
constexpr const char* kPreparing = "Preparing....(3/6)";
constexpr const char* kExtracting = "Extracting....(4/6)";
constexpr const char* kWriting = "Writing data ....(5/6)";
constexpr const char* kVerifying = "Verifying data ....(6/6)";
constexpr const char* kCompleted = "Repairing process completed successfully.";
constexpr const char* kLogStart = "Recovery process starts...";
constexpr const char* kLogImages = "Recovering images from file...";
constexpr const char* kLogNoData = "No data to recover,please select standard mode to recover the data.";
constexpr const char* kLogRecovered = " recovered...";

bool Exists(const std::string& path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

// Makes folder (an existing one is reused, a failure is noticed later, when
// the folder is looked for) and returns it with a trailing "/".
std::string MakeFolder(const std::string& folder)
{
    ::mkdir(folder.c_str(), 0700);
    return folder_paths::WithTrailingSlash(folder);
}

// The work folder's places for one run.
struct WorkPaths {
    std::string work;            // the work folder, with its "/"
    std::string templatePackage; // the template package written there ("" when it could not be)
    std::string packageFolder;   // the damaged package's entries
    std::string templateFolder;  // the template package's entries
};

// Writes the template package and makes the two folders the packages unpack
// into; the page then shows the progress bar and that the file is analysed.
WorkPaths PrepareWorkFolder(CPelmarkFilePreviewDlg& page, const std::string& selectedFile)
{
    CPelmarkToolsRavelinApp& app = GetApp();
    WorkPaths paths;
    app.ExtractTemplatePackage(paths.templatePackage);
    paths.work = app.GetTempWorkFolder();
    paths.packageFolder = MakeFolder(paths.work + WorkFolder::PackageFolderName(app.GetFileNameFromPath(selectedFile),
                                                                                name_limit::NameLimitOf(paths.work)));
    paths.templateFolder = MakeFolder(paths.work + WorkFolder::kPreviewTemplateFolder);
    page.m_progress.ShowWindow(ui::SW_SHOW);
    page.m_staticStatus.SetWindowText(kAnalyzingFile);
    return paths;
}

// The start of both jobs: the selected file must exist; then the page shows
// the status and Stop in place of Next, and the job counts as running.
bool StartJob(CPelmarkFilePreviewDlg& page, std::string& selectedFile)
{
    CPelmarkToolsRavelinApp& app = GetApp();
    selectedFile = app.m_strSelectedFile;
    if (!Exists(selectedFile)) {
        page.ShowInformation(kFileNotValid);
        return false;
    }
    page.m_staticStatus.ShowWindow(ui::SW_SHOW);
    page.m_btnNext.ShowWindow(ui::SW_HIDE);
    page.m_btnStop.ShowWindow(ui::SW_SHOW);
    app.m_bRunning = 1;
    return true;
}

// Stop gone, Next back: what every end of a job shows.
void OfferNext(CPelmarkFilePreviewDlg& page)
{
    page.m_btnStop.ShowWindow(ui::SW_HIDE);
    page.m_btnNext.ShowWindow(ui::SW_SHOW);
}

// The end of a run that recovered nothing: the work folder is emptied,
// unless it keeps a page the pane still shows.
unsigned EndAborted(CPelmarkFilePreviewDlg& page, bool emptyWorkFolder = true)
{
    OfferNext(page);
    page.m_progress.ShowWindow(ui::SW_HIDE);
    page.m_staticStatus.SetWindowText(kAborted);
    if (emptyWorkFolder)
        GetApp().CleanTempWorkFolder();
    GetApp().m_bRunning = 0;
    return 0;
}

void SetProgressRange(CPelmarkFilePreviewDlg& page, int count)
{
    page.m_progress.SetPos(0);
    page.m_progress.SetRange32(0, count);
}

// Shows a thumbnail of every picture in order while the job runs; with
// logEach, a log line for each. The pictures are decoded ahead on a pool of
// threads, which has ended when this returns.
void ShowThumbnails(CPelmarkFilePreviewDlg& page, const std::vector<std::string>& pictures, bool logEach)
{
    if (GetApp().m_bRunning == 0)
        return;
    preview_thumbnails::ThumbnailDecoder decoder(pictures);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        if (GetApp().m_bRunning == 0)
            break;
        std::string label = page.AddThumbnail(decoder.Take(i));
        if (logEach)
            page.AppendLogLine(label + kLogRecovered);
        page.m_progress.SetPos(static_cast<int>(i));
    }
}

// A fresh engine, held by the page while it lives, with the package's
// document open and scanned for; null (and no engine held) when the document
// cannot be opened.
DocumentXml* OpenEngine(CPelmarkFilePreviewDlg& page, const WorkPaths& paths)
{
    page.m_pEngine.reset();
    page.m_pEngine = std::make_unique<DocumentXml>();
    page.m_pEngine->m_hProgressWnd = &page;
    page.m_staticStatus.SetWindowText(kScanning);
    if (page.m_pEngine->Open(paths.packageFolder + "word/document.xml") != 1) {
        page.m_pEngine.reset();
        return nullptr;
    }
    if (previewjobs::RunFault fault = previewjobs::g_runFaultForTesting.load())
        fault(GetApp().m_strSelectedFile);
    page.m_staticStatus.SetWindowText(kAnalyzing);
    return page.m_pEngine.get();
}

// The pane tells that nothing could be recovered, in place of the wait page
// (the work folder keeps the message page for it; leaving the page empties
// the folder). Where no message page can be written (a full disk, a work
// folder that cannot be had), the pane gets the same text from memory: it
// must never go on showing the wait page's animation once the job has ended.
void ShowAbortedPage(CPelmarkFilePreviewDlg& page)
{
    std::string messagePage = GetApp().WriteMessagePage(kAbortedPage);
    if (!messagePage.empty() && Exists(messagePage)) {
        page.m_browser.Navigate(messagePage);
        return;
    }
    page.m_browser.Navigate("data:text/plain;charset=utf-8," + QUrl::toPercentEncoding(kAbortedPage).toStdString());
}

// The end of a Standard run that recovered nothing once the wait page was
// up: the work folder is emptied of the run's packages and the pane shows
// the message page, which the folder keeps for it.
unsigned EndWithAbortedPage(CPelmarkFilePreviewDlg& page)
{
    GetApp().CleanTempWorkFolder();
    ShowAbortedPage(page);
    return EndAborted(page, false);
}

// The end of a run that an exception cut short: as one that recovered
// nothing, its engine gone and the work folder emptied of its packages; in
// Standard mode the pane says so in place of the wait page. Whatever fails
// here as well, the running flag is cleared, so the page can be left.
unsigned EndAfterException(CPelmarkFilePreviewDlg& page, bool standard) noexcept
{
    try {
        page.m_pEngine.reset();
        if (standard) {
            EndWithAbortedPage(page);
        } else {
            EndAborted(page);
        }
    } catch (...) {
        try {
            OfferNext(page);
        } catch (...) {
            // The page stays as it was; the flag below still lets it go.
        }
    }
    GetApp().m_bRunning = 0;
    return 0;
}

unsigned RunStandardPreview(CPelmarkFilePreviewDlg& page)
{
    CPelmarkToolsRavelinApp& app = GetApp();
    std::string selectedFile;
    if (!StartJob(page, selectedFile))
        return 0;
    page.m_staticStatus.SetWindowText(kRunning);

    std::string waitPage;
    if (app.ExtractWaitPage(waitPage) && Exists(waitPage))
        page.m_browser.Navigate(waitPage);

    const WorkPaths paths = PrepareWorkFolder(page, selectedFile);
    const int unpacked =
        UnpackPackages(&page, selectedFile, paths.templatePackage, paths.packageFolder, paths.templateFolder);
    if (unpacked == 0 || !Exists(paths.packageFolder)) {
        // Nothing could be read, or there was no folder to read it into: a
        // message page in the pane says so. The work folder keeps it for the
        // pane; leaving the page empties the folder.
        page.m_staticStatus.SetWindowText(kAborted);
        ShowAbortedPage(page);
        return EndAborted(page, false);
    }

    app.m_arrImageFiles.clear();
    page.m_staticStatus.SetWindowText(kExtractingImages);
    if (app.CollectImageFiles(paths.packageFolder)) {
        const std::size_t count = app.m_arrImageFiles.size();
        if (count >= 1) {
            SetProgressRange(page, static_cast<int>(count));
            ShowThumbnails(page, app.m_arrImageFiles, false);
        }
        page.m_staticStatus.SetWindowText(kImagesDone);
        page.m_progress.SetPos(static_cast<int>(count));
    }

    // Nothing salvaged to read (an empty file, one of random bytes, a body
    // that was lost): the pane says so in place of the wait page.
    DocumentXml* const opened = OpenEngine(page, paths);
    if (!opened)
        return EndWithAbortedPage(page);
    DocumentXml& engine = *opened;
    if (engine.ScanMarkers() == 1) {
        page.m_staticStatus.SetWindowText(kPreparing);
        engine.PruneTableMarkers();
        page.m_staticStatus.SetWindowText(kExtracting);
        engine.ExtractRuns();
    }
    page.m_staticStatus.SetWindowText(kWriting);
    page.m_staticStatus.SetWindowText(kVerifying);
    const std::string preview = paths.packageFolder + "output.html";
    engine.WriteHtmlPreview(preview);
    // A page cut short (a full disk) lacks its end. It still shows what was
    // recovered, so the pane shows it, but the run did not complete. A page
    // with nothing in it shows nothing: the message page says the run failed.
    const bool complete = folder_paths::IsCompletePage(preview);
    bool previewSent = false;
    bool messageShown = false;
    if (complete || folder_paths::IsNonEmptyFile(preview)) {
        previewSent = page.ExpectDocument(preview);
        page.m_browser.Navigate(preview);
    } else {
        ShowAbortedPage(page);
        messageShown = true;
    }
    page.m_staticStatus.SetWindowText(complete ? kCompleted : kAborted);
    engine.ReleaseBuffers();
    engine.m_file.Close();
    page.m_pEngine.reset();

    // The run is over once the pane shows the preview. On a long document
    // the pane draws its first part within a moment and goes on reading and
    // laying out the rest for many seconds: the page is the user's again at
    // once, and the preview stays in the work folder until the pane has let
    // go of it (the page deletes it then).
    if (previewSent)
        page.WaitForDocumentShown(kPreviewShowLimit);
    OfferNext(page);
    page.m_progress.SetPos(0);
    page.m_progress.ShowWindow(ui::SW_HIDE);
    // A message page stays for the pane; leaving the page empties the folder.
    if (!messageShown) {
        page.HandOverDocument();
        app.CleanTempWorkFolder();
    }
    app.m_bRunning = 0;
    return complete ? 1 : 0;
}

unsigned RunAdvancedPreview(CPelmarkFilePreviewDlg& page)
{
    CPelmarkToolsRavelinApp& app = GetApp();
    std::string selectedFile;
    if (!StartJob(page, selectedFile))
        return 0;
    page.AppendLogLine(kLogStart);

    const WorkPaths paths = PrepareWorkFolder(page, selectedFile);
    // A package that cannot be read leaves its folder empty; the run then
    // ends at the document.
    UnpackPackages(&page, selectedFile, paths.templatePackage, paths.packageFolder, paths.templateFolder);
    page.AppendLogLine(kLogImages);

    if (!Exists(paths.packageFolder)) {
        page.m_staticStatus.ShowWindow(ui::SW_HIDE);
        OfferNext(page);
        page.AppendLogLine(kLogNoData);
        app.CleanTempWorkFolder();
        app.m_bRunning = 0;
        return 0;
    }

    app.m_arrImageFiles.clear();
    page.m_staticStatus.SetWindowText(kExtractingImages);
    if (app.CollectImageFiles(paths.packageFolder) && !app.m_arrImageFiles.empty()) {
        const std::size_t count = app.m_arrImageFiles.size();
        page.m_progress.ShowWindow(ui::SW_SHOW);
        SetProgressRange(page, static_cast<int>(count));
        ShowThumbnails(page, app.m_arrImageFiles, true);
        page.m_progress.SetPos(static_cast<int>(count));
        page.m_staticStatus.SetWindowText(kImagesDone);
        page.m_progress.ShowWindow(ui::SW_HIDE);
    }

    DocumentXml* const opened = OpenEngine(page, paths);
    if (!opened)
        return EndAborted(page);
    DocumentXml& engine = *opened;
    engine.ScanMarkers();
    page.m_staticStatus.SetWindowText(kPreparing);
    engine.PruneTableMarkers();
    page.m_staticStatus.SetWindowText(kExtracting);
    const int rebuilt = engine.WriteRepairedDocument(paths.packageFolder, paths.templateFolder);
    engine.m_file.Close();
    if (rebuilt == 0) {
        // The main document could not be written (a full disk): a package
        // zipped now would have none, or the template's empty one.
        page.m_pEngine.reset();
        return EndAborted(page);
    }

    const std::string repaired = MakeFolder(paths.work + WorkFolder::kRebuildFolder) + WorkFolder::kRebuiltPackage;
    page.m_staticStatus.SetWindowText(kWriting);
    page.m_staticStatus.SetWindowText(kVerifying);
    const int zipped = DocumentXml::ZipFolder(repaired, paths.templateFolder);
    page.m_pEngine.reset();

    // ZipFolder also reports success when it found no folder and made nothing.
    if (zipped == 0 || !folder_paths::IsNonEmptyFile(repaired))
        return EndAborted(page);
    page.m_staticStatus.SetWindowText(kCompleted);
    page.AppendLogLine(kCompleted);
    OfferNext(page);
    // The rebuilt package goes with the work folder: the save page makes its own.
    app.CleanTempWorkFolder();
    app.m_bRunning = 0;
    return 1;
}

// Runs one road's preview on the page the job was started with; an
// exception ends the run as EndAfterException does.
unsigned RunGuarded(void* param, unsigned (*road)(CPelmarkFilePreviewDlg&), bool standard)
{
    auto& page = *static_cast<CPelmarkFilePreviewDlg*>(param);
    try {
        return road(page);
    } catch (...) {
        return EndAfterException(page, standard);
    }
}

} // namespace

unsigned StandardPreviewThreadProc(void* param)
{
    return RunGuarded(param, RunStandardPreview, true);
}

unsigned AdvancedPreviewThreadProc(void* param)
{
    return RunGuarded(param, RunAdvancedPreview, false);
}
