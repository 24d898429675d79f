#include "wizard/SaveFilesJobs.h"

#include "docxml/DocumentXml.h"
#include "platform/ui/ListCtrl.h"
#include "wizard/NameLimit.h"
#include "wizard/PelmarkSaveFilesDlg.h"
#include "wizard/PelmarkToolsRavelinApp.h"
#include "wizard/UnpackPackages.h"
#include "wizard/WorkFolder.h"

#include <cerrno>
#include <clocale>
#include <locale.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace savejobs {

std::atomic<StepFault> g_stepFaultForTesting{nullptr};

std::string FormatStamp(std::time_t when, const char* format)
{
    std::tm local{};
    if (!::localtime_r(&when, &local))
        return {};
    // The program runs in the user's locale; the names must not follow it.
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
    if (!cLocale)
        return {};
    char buffer[128];
    std::size_t length = ::strftime_l(buffer, sizeof buffer, format, &local, cLocale);
    return std::string(buffer, length);
}

std::string UpperCaseAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string MakeOutputFolder(const std::string& destination, const std::string& fileName, const std::string& stamp)
{
    // mkdir either makes a new folder or fails: a folder that another save
    // made in the meantime is never taken over.
    const std::size_t limit = name_limit::NameLimitOf(destination);
    constexpr int kMaxTries = 10000;
    for (int n = 1; n <= kMaxTries; ++n) {
        const std::string number = n == 1 ? std::string() : " (" + std::to_string(n) + ")";
        const std::size_t added = stamp.size() + number.size();
        const std::string name = name_limit::ShortenName(fileName, limit > added ? limit - added : 0);
        // Upper-casing keeps every byte count and every character boundary.
        const std::string candidate = destination + UpperCaseAscii(name + stamp) + number;
        if (::mkdir(candidate.c_str(), 0777) == 0)
            return candidate + "/";
        if (errno != EEXIST)
            return {};
    }
    return {};
}

} // namespace savejobs

namespace {

using savejobs::IsExistingFolder;
using savejobs::WithTrailingSlash;

constexpr const char* kAborted = "Repairing process aborted.";
constexpr const char* kCompleted = "Repairing process completed successfully...";
constexpr const char* kSingleFileDone = "Recovery for selected file(s) has been completed successfully.";
constexpr const char* kListDone = "Recovery for selected Docm file(s) has been completed successfully.";

std::string WithoutTrailingSlash(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// The destination folder typed on the page, with a "/" at its end. Empty
// when the edit is empty, which Save never lets through: the page went away
// before the job could read it, and the job must not fall back on "/".
std::string ReadDestination(CPelmarkSaveFilesDlg* page)
{
    const std::string typed = page->Destination();
    return typed.empty() ? typed : WithTrailingSlash(typed);
}

std::string ProcessingText(const std::string& source)
{
    return "Please wait while " + source + " is processing....";
}

// The work of one save step in the work folder. What both steps do first:
// unpack the damaged package and the template there, copy the package's
// pictures into the output folder's "Images" when "Save recovered images"
// is ticked, and open the salvaged document in the page's engine. When the
// step ends, however it ends, the engine's document is closed, the engine
// deleted and the work folder emptied, so that a later step never works
// among left-overs (a source of the same name would otherwise be unpacked
// over the earlier one's entries and get its pictures). A step that wrote no
// output takes back the "Images" folder it made while that is empty: a
// failed save leaves no empty folders behind.
class SaveStepWork {
public:
    explicit SaveStepWork(CPelmarkSaveFilesDlg* page) : m_page(page) {}
    SaveStepWork(const SaveStepWork&) = delete;
    SaveStepWork& operator=(const SaveStepWork&) = delete;
    ~SaveStepWork()
    {
        if (!m_outputWritten && !m_madeImageFolder.empty())
            ::rmdir(m_madeImageFolder.c_str()); // fails, as it should, where pictures were copied
        if (m_page->m_pEngine)
            m_page->m_pEngine->m_file.Close();
        delete m_page->m_pEngine;
        m_page->m_pEngine = nullptr;
        try {
            GetApp().CleanTempWorkFolder();
        } catch (...) {
            // What cannot be deleted now goes with the next clean-up.
        }
    }

    // False when there is nothing to recover from (no file name, no package
    // folder) or the salvaged word/document.xml cannot be opened.
    bool OpenDocument(const std::string& source, const std::string& outputFolder);

    // The step's output is in the output folder: what it made there stays.
    void OutputWritten() { m_outputWritten = true; }

    DocumentXml* Engine() const { return m_page->m_pEngine; }
    const std::string& PackageFolder() const { return m_packageFolder; }
    const std::string& TemplateFolder() const { return m_templateFolder; }
    const std::string& FileName() const { return m_fileName; }

private:
    CPelmarkSaveFilesDlg* m_page;
    std::string m_packageFolder;
    std::string m_templateFolder;
    std::string m_fileName;
    std::string m_madeImageFolder; // "Images" when this step made it
    bool m_outputWritten = false;
};

bool SaveStepWork::OpenDocument(const std::string& source, const std::string& outputFolder)
{
    if (savejobs::StepFault fault = savejobs::g_stepFaultForTesting.load())
        fault(source);
    CPelmarkToolsRavelinApp& app = GetApp();
    const std::string work = app.GetTempWorkFolder();
    m_fileName = app.GetFileNameFromPath(source);
    // A name-less source would be unpacked into the work folder itself.
    if (m_fileName.empty())
        return false;

    m_packageFolder = work + WorkFolder::PackageFolderName(m_fileName, name_limit::NameLimitOf(work));
    ::mkdir(m_packageFolder.c_str(), 0700);
    m_packageFolder = WithTrailingSlash(m_packageFolder);
    m_templateFolder = work + WorkFolder::kSaveTemplateFolder;
    ::mkdir(m_templateFolder.c_str(), 0700);
    m_templateFolder = WithTrailingSlash(m_templateFolder);

    std::string templatePackage;
    app.ExtractTemplatePackage(templatePackage);
    UnpackPackages(m_page, source, templatePackage, m_packageFolder, m_templateFolder);
    if (!IsExistingFolder(m_packageFolder))
        return false;

    if (m_page->m_checkSaveImages.GetCheck() == ui::BST_CHECKED) {
        m_page->SetStatus("Saving images....");
        const std::string imageFolder = outputFolder + "Images";
        if (::mkdir(imageFolder.c_str(), 0777) == 0)
            m_madeImageFolder = imageFolder;
        app.m_strImageFolder = imageFolder;
        app.CopyImageFiles(WithoutTrailingSlash(m_packageFolder));
    }

    delete m_page->m_pEngine;
    m_page->m_pEngine = nullptr;
    m_page->m_pEngine = new DocumentXml;
    m_page->m_pEngine->m_hProgressWnd = m_page;
    return m_page->m_pEngine->Open(m_packageFolder + "word/document.xml") == 1;
}

// Stop cleared the running flag. Read by a step once its last loop that
// tests the flag has ended: a flag cleared before then ended the unpacking
// or the engine's loops early, and the output holds only what was gathered.
bool StopWasConfirmed()
{
    return GetApp().m_bRunning == 0;
}

// Saved: the output is complete. SavedIncomplete: written, but cut short by
// Stop (named as such). Failed: no output (or an incomplete one, on a full
// disk). Crashed: the step threw.
enum class StepOutcome { Saved, SavedIncomplete, Failed, Crashed };

// One file's save step in the chosen mode. An exception from the step (a
// file error, exhausted memory) ends it as Crashed, its engine deleted and
// the work folder emptied on the way out; the single-file job then ends
// aborted, the multiple-file job names the file and goes on.
StepOutcome RunSaveStep(CPelmarkSaveFilesDlg* page, const std::string& source, const std::string& outputFolder)
{
    try {
        int result = 1;
        switch (GetApp().m_nRecoveryMode.load()) {
        case RECOVERY_STANDARD:
            result = SaveStandard(page, source, outputFolder);
            break;
        case RECOVERY_ADVANCED:
            result = SaveAdvanced(page, source, outputFolder);
            break;
        default:
            break;
        }
        if (result == savejobs::kStepCutShort)
            return StepOutcome::SavedIncomplete;
        return result ? StepOutcome::Saved : StepOutcome::Failed;
    } catch (...) {
        return StepOutcome::Crashed;
    }
}

// The end of a job: the page idle again with status, the running flag
// cleared, then the box.
void FinishJob(CPelmarkSaveFilesDlg* page, const std::string& status, bool resetProgress, const std::string& box)
{
    page->ShowJobEnded(status, resetProgress);
    GetApp().m_bRunning = 0;
    page->ShowInformation(box);
}

// A job that could not make its first output folder (the destination is a
// file, or cannot be written): nothing was started and nothing is claimed.
void ReportNothingSaved(CPelmarkSaveFilesDlg* page)
{
    page->ShowJobEnded(kAborted, true);
    page->ShowInformation(kAborted);
}

// A step that saved nothing leaves no empty output folder: the folder the
// job made for it goes while nothing is in it (rmdir removes only an empty
// folder, and the job never takes over a folder that was there before).
void RemoveIfEmpty(const std::string& outputFolder)
{
    if (!outputFolder.empty())
        ::rmdir(WithoutTrailingSlash(outputFolder).c_str());
}

// An exception outside a save step: whatever happens, the running flag is
// cleared.
void FinishAborted(CPelmarkSaveFilesDlg* page) noexcept
{
    try {
        FinishJob(page, kAborted, true, kAborted);
    } catch (...) {
        GetApp().m_bRunning = 0;
    }
}

// The file of a list whose step Stop cut short, and the output folder that
// holds what was saved of it (empty when nothing of it stayed).
struct CutShortFile {
    std::string source;
    std::string outputFolder;
};

// The final words of the multiple-file job when not every file was saved:
// how many of how many were, which failed, which one Stop cut short, and
// whether the user stopped the run. The status line names the files, the box
// gives their full paths. The file Stop cut short is neither recovered nor
// failed: it may well be recoverable, and what was saved of it is
// incomplete, so the box says where that is.
void FinishPartly(CPelmarkSaveFilesDlg* page, int recovered, int count, const std::vector<std::string>& failed,
                  const std::optional<CutShortFile>& cutShort, bool stopped)
{
    CPelmarkToolsRavelinApp& app = GetApp();
    std::string summary =
        "Recovered " + std::to_string(recovered) + " of " + std::to_string(count) + " file(s).";
    std::string status = summary;
    std::string box = summary;
    if (!failed.empty()) {
        status += " Not recovered:";
        box += "\nThese file(s) could not be recovered:";
        for (std::size_t i = 0; i < failed.size(); ++i) {
            status += (i == 0 ? " " : ", ") + app.GetFileNameFromPath(failed[i]);
            box += "\n" + failed[i];
        }
    }
    if (cutShort) {
        status += " Cut short: " + app.GetFileNameFromPath(cutShort->source);
        box += "\nStop cut this file short:\n" + cutShort->source;
        box += cutShort->outputFolder.empty()
                   ? std::string("\nNothing of it was saved.")
                   : "\nWhat was saved of it is incomplete, in:\n" + WithoutTrailingSlash(cutShort->outputFolder);
    }
    if (stopped) {
        status += " Stopped.";
        box += "\nThe recovery was stopped before every file was done.";
    }
    FinishJob(page, status, false, box);
}

} // namespace

int SaveStandard(CPelmarkSaveFilesDlg* page, std::string source, std::string outputFolder)
{
    SaveStepWork step(page);
    if (!step.OpenDocument(source, outputFolder)) {
        page->SetStatus(kAborted);
        return 0;
    }
    DocumentXml* engine = step.Engine();
    page->SetStatus("Scanning....(1/6)");
    const int scanned = engine->ScanMarkers();
    page->SetStatus("Analyzing....(2/6)");
    if (scanned == 1) {
        page->SetStatus("Preparing....(3/6)");
        engine->PruneTableMarkers();
        page->SetStatus("Extracting....(4/6)");
        engine->ExtractRuns();
    }
    page->SetStatus("Writing data ....(5/6)");
    const std::string pagePath = outputFolder + "output.html";
    page->SetStatus("Verifying data ....(6/6)");
    page->SetStatus("Creating output file..");
    engine->WriteHtmlPreview(pagePath);
    // The page writer's loop was the last to test the flag.
    const bool cutShort = StopWasConfirmed();
    engine->ReleaseBuffers();
    engine->m_file.Close();
    if (!savejobs::IsCompletePage(pagePath))
        return 0;
    step.OutputWritten();
    if (!cutShort)
        return 1;
    // A closed page of what was gathered must not pass for the recovery.
    const std::string incomplete = outputFolder + "output" + savejobs::kIncompleteMark + ".html";
    ::rename(pagePath.c_str(), incomplete.c_str());
    return savejobs::kStepCutShort;
}

int SaveAdvanced(CPelmarkSaveFilesDlg* page, std::string source, std::string outputFolder)
{
    SaveStepWork step(page);
    if (!step.OpenDocument(source, outputFolder))
        return 0;
    DocumentXml* engine = step.Engine();
    page->SetStatus("Scanning....(1/6)");
    engine->ScanMarkers();
    page->SetStatus("Analyzing....(2/6)");
    page->SetStatus("Preparing....(3/6)");
    engine->PruneTableMarkers();
    // The rebuild and the zipping do not test the flag: the table pruning's
    // loop was the last to.
    const bool cutShort = StopWasConfirmed();
    // A main document that could not be written (a full disk) fails the
    // step: the package would lack it, or hold the template's empty one.
    if (engine->WriteRepairedDocument(step.PackageFolder(), step.TemplateFolder()) == 0)
        return 0;
    page->SetStatus("Extracting....(4/6)");
    engine->m_file.Close();

    // The package keeps the source's name, as far as the output folder's
    // file system takes it; one that Stop cut short says so in its name.
    const std::size_t limit = name_limit::NameLimitOf(outputFolder);
    const std::string archivePath =
        outputFolder + (cutShort ? name_limit::MarkedName(step.FileName(), savejobs::kIncompleteMark, limit)
                                 : name_limit::ShortenName(step.FileName(), limit));
    page->SetStatus("Writing data ....(5/6)");
    const int zipped = DocumentXml::ZipFolder(archivePath, step.TemplateFolder());
    page->SetStatus("Verifying data ....(6/6)");
    page->SetStatus("Creating output file..");
    // ZipFolder also reports success when it found no folder to pack and so
    // made no archive.
    if (zipped == 0 || !folder_paths::IsNonEmptyFile(archivePath))
        return 0;
    step.OutputWritten();
    return cutShort ? savejobs::kStepCutShort : 1;
}

unsigned SaveSingleFileThreadProc(void* param)
{
    auto* page = static_cast<CPelmarkSaveFilesDlg*>(param);
    CPelmarkToolsRavelinApp& app = GetApp();
    try {
        const std::string destination = ReadDestination(page);
        const std::string source = app.m_strSelectedFile;
        const std::string name = app.GetFileNameFromPath(source);
        std::string outputFolder;
        if (!name.empty() && IsExistingFolder(destination))
            outputFolder = savejobs::MakeOutputFolder(
                destination, name, savejobs::FormatStamp(std::time(nullptr), savejobs::kSingleFileStamp));
        if (outputFolder.empty()) {
            ReportNothingSaved(page);
            return 0;
        }

        app.m_bRunning = 1;
        page->m_staticProcessing.SetWindowText(ProcessingText(source));
        page->ShowJobRunning();
        // A step that Stop cut short ends with a saved one's words: its
        // output holds what was gathered, under a name that says so.
        const StepOutcome outcome = RunSaveStep(page, source, outputFolder);
        if (outcome != StepOutcome::Saved && outcome != StepOutcome::SavedIncomplete) {
            RemoveIfEmpty(outputFolder);
            FinishJob(page, kAborted, true, kAborted);
            return 0;
        }
        FinishJob(page, kCompleted, false, kSingleFileDone);
        return 1;
    } catch (...) {
        FinishAborted(page);
        return 0;
    }
}

unsigned SaveMultipleFilesThreadProc(void* param)
{
    auto* page = static_cast<CPelmarkSaveFilesDlg*>(param);
    CPelmarkToolsRavelinApp& app = GetApp();
    try {
        const std::string destination = ReadDestination(page);
        if (!IsExistingFolder(destination)) {
            ReportNothingSaved(page);
            return 1;
        }
        ui::ListCtrl* list = app.m_pFileList;
        const int count = list ? list->GetItemCount() : 0;

        app.m_bRunning = 1;
        page->ShowJobRunning();
        int recovered = 0;
        std::vector<std::string> failed;
        std::optional<CutShortFile> cutShort;
        bool stopped = false;
        for (int i = 0; i < count; ++i) {
            if (app.m_bRunning == 0) {
                stopped = true;
                break;
            }
            const std::string source = list->GetItemText(i, 0);
            page->m_staticProcessing.SetWindowText(ProcessingText(source));
            const std::string name = app.GetFileNameFromPath(source);
            std::string outputFolder;
            if (!name.empty())
                outputFolder = savejobs::MakeOutputFolder(
                    destination, name, savejobs::FormatStamp(std::time(nullptr), savejobs::kMultipleFilesStamp));
            const StepOutcome outcome =
                outputFolder.empty() ? StepOutcome::Failed : RunSaveStep(page, source, outputFolder);
            if (outcome == StepOutcome::Saved) {
                ++recovered;
                continue;
            }
            if (outcome != StepOutcome::SavedIncomplete)
                RemoveIfEmpty(outputFolder);
            // A step that threw failed its own file only: the list goes on.
            // One that Stop ended early was cut short, not found
            // unrecoverable; no later file starts.
            if (outcome == StepOutcome::SavedIncomplete || (outcome == StepOutcome::Failed && StopWasConfirmed())) {
                cutShort = CutShortFile{source, IsExistingFolder(outputFolder) ? outputFolder : std::string()};
                stopped = true;
            } else {
                failed.push_back(source);
            }
        }
        if (recovered == count)
            FinishJob(page, kCompleted, false, kListDone);
        else
            FinishPartly(page, recovered, count, failed, cutShort, stopped);
        return 1;
    } catch (...) {
        FinishAborted(page);
        return 1;
    }
}
