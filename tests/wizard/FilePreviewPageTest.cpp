// The file-preview page and its two jobs, driven the way a user goes: main
// page, recovery-mode page, preview. The packages are made at test time with
// pictures and the damage a crash leaves (directory cut, last entry cut).
#include "platform/ui/WorkerThread.h"
#include "tests/support/DocmFixture.h"
#include "tests/support/SpecialFiles.h"
#include "tests/wizard/support/CrampedWorkFolder.h"
#include "tests/wizard/support/FileSizeLimit.h"
#include "tests/wizard/support/PaneDrawing.h"
#include "tests/wizard/support/RecoveredText.h"
#include "tests/wizard/support/UiTrail.h"
#include "tests/wizard/support/WizardFixture.h"
#include "wizard/FilePreviewJobs.h"
#include "wizard/PelmarkFilePreviewDlg.h"
#include "wizard/PelmarkRecoveryModeDlg.h"
#include "wizard/PelmarkSaveFilesDlg.h"
#include "wizard/PreviewThumbnails.h"
#include "wizard/WorkFolder.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTreeWidget>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>

#include <sys/inotify.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testing_support::PumpUntil;
using testing_support::StepUntil;
using testing_support::WordsInOrder;

namespace {

constexpr const char* kCompleted = "Repairing process completed successfully.";
constexpr const char* kAborted = "Repairing process aborted.";
constexpr const char* kRefusal = "Please wait while process is running.";
constexpr int kJobLimitMs = 60000;

// The status texts of the jobs' steps, in the order a run shows them.
constexpr const char* kRunning = "Please wait while process is running....";
constexpr const char* kAnalyzingFile = "Analyzing corrupt file....";
constexpr const char* kExtractingImages = "Please wait while images are extracting..";
constexpr const char* kImagesDone = "Image extraction done..";
constexpr const char* kScanning = "Scanning....(1/6)";
constexpr const char* kWriting = "Writing data ....(5/6)";
constexpr const char* kVerifying = "Verifying data ....(6/6)";
const std::vector<std::string> kEngineSteps{kScanning,
                                            "Analyzing....(2/6)",
                                            "Preparing....(3/6)",
                                            "Extracting....(4/6)",
                                            kWriting,
                                            kVerifying};
constexpr const char* kLogStart = "Recovery process starts...";
constexpr const char* kLogImages = "Recovering images from file...";

std::vector<std::string> Then(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// What the preview page shows, as a UiTrail sees it.
struct PageLook {
    std::string status;
    int low = 0;
    int high = 0;
    int position = 0;
    int thumbnails = 0;
    int logLines = 0;
    bool operator==(const PageLook&) const = default;
};

// One state of the picture phase: the status, the bar's position, the
// thumbnails and log lines shown.
struct PictureStep {
    std::string status;
    int position;
    int thumbnails;
    int logLines;
    bool operator==(const PictureStep&) const = default;
};

void PrintTo(const PictureStep& step, std::ostream* out)
{
    *out << "{" << step.status << ", bar " << step.position << ", " << step.thumbnails << " thumbnails, "
         << step.logLines << " log lines}";
}

// What the picture phase of a run over count pictures shows: each thumbnail
// (in Advanced mode with its log line after it), then the bar at that
// picture's index; at the end the bar at count and "Image extraction done.."
// (in Standard mode the text first, in Advanced mode the bar). logLines: the
// log's lines before the phase.
std::vector<PictureStep> ExpectedPicturePhase(int count, bool advanced, int logLines)
{
    std::vector<PictureStep> steps;
    PictureStep now{kExtractingImages, 0, 0, logLines};
    auto note = [&] {
        if (steps.empty() || !(steps.back() == now))
            steps.push_back(now);
    };
    note();
    for (int i = 0; i < count; ++i) {
        ++now.thumbnails;
        note();
        if (advanced) {
            ++now.logLines;
            note();
        }
        now.position = i;
        note();
    }
    if (advanced) {
        now.position = count;
        note();
    }
    now.status = kImagesDone;
    note();
    now.position = count;
    note();
    return steps;
}

// A picture of one colour with a darker band, so that its thumbnail tells
// which picture it was made from.
void WritePicture(const fs::path& path, QColor colour, const char* format)
{
    QImage picture(240, 160, QImage::Format_RGB32);
    picture.fill(colour);
    QPainter painter(&picture);
    painter.fillRect(0, 0, 240, 20, colour.darker(160));
    painter.end();
    ASSERT_TRUE(picture.save(QString::fromStdString(path.string()), format, 95));
}

bool Near(QRgb a, QRgb b, int tolerance = 24)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
           && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

class FilePreviewPage : public testing_support::WizardFixture {
protected:
    void SetUp() override
    {
        WizardFixture::SetUp();
        fs::create_directories(docs);
    }
    void TearDown() override
    {
        if (preview)
            PumpUntil([&] { return !ui::WorkerThread::HasJobs(preview); }, kJobLimitMs);
        previewjobs::g_runFaultForTesting = nullptr;
        trail.reset();
        onLook = nullptr;
        WizardFixture::TearDown();
    }

    // A damaged package (central directory cut, last entry cut in half) with
    // the given pictures; its body text goes to expectedText.
    fs::path MakePackage(const std::string& name, const std::vector<std::string>& options)
    {
        fs::path out = docs / name;
        std::vector<std::string> all{"--damage", "cut-and-truncate"};
        all.insert(all.end(), options.begin(), options.end());
        testing_support::MakeDocm(out, all, docs / (name + ".txt"));
        expectedText = testing_support::ReadTextLines(docs / (name + ".txt"));
        return out;
    }

    // Main page -> recovery-mode page (the mode chosen) -> preview page, the
    // job started and watched (Seen). between runs on the recovery-mode page
    // before its Next.
    CPelmarkFilePreviewDlg* Open(const fs::path& file, bool advanced, const std::function<void()>& between = {})
    {
        trail.reset();
        main->m_editFilePath.SetWindowText(file.string());
        Press(main->m_radioSingleFile);
        Press(main->m_btnNext);
        mode = main->m_pRecoveryModeDlg;
        if (!mode)
            return nullptr;
        Press(advanced ? mode->m_radioAdvanced : mode->m_radioStandard);
        if (between)
            between();
        trail = std::make_unique<Trail>([this] {
            PageLook look = Look();
            if (onLook)
                onLook(look);
            return look;
        });
        Press(mode->m_btnNext);
        preview = mode->m_pFilePreviewDlg;
        return preview;
    }

    bool WaitForJob() { return PumpUntil([&] { return !ui::WorkerThread::HasJobs(preview); }, kJobLimitMs); }

    std::vector<std::string> Labels() { return testing_support::ListColumn(preview->m_listImages); }
    std::vector<std::string> LogLines() { return testing_support::ListColumn(preview->m_listLog); }

    // The text the pane shows, as its engine reads it.
    std::string PaneText() { return testing_support::PaneText(preview->m_browser.GetView()); }
    std::string PaneFile()
    {
        QWebEngineView* view = preview->m_browser.GetView();
        return view ? view->url().toLocalFile().toStdString() : std::string();
    }

    // The thumbnail of item k as the list draws it.
    QImage Thumbnail(int k) { return preview->m_imageList.GetImage(preview->m_listImages.GetItemImage(k)); }

    bool WorkFolderExists() { return fs::exists(fs::path(WorkFolder::PrivateRoot()) / WorkFolder::kName); }
    // A Standard job leaves the preview in the work folder while the pane
    // still loads it (a few moments more on a short page): the folder is
    // gone once the pane has loaded it.
    bool WorkFolderGoes() { return PumpUntil([&] { return !WorkFolderExists(); }); }

    // The page the recovery-mode page opened last, as the user sees it.
    PageLook Look() const
    {
        CPelmarkFilePreviewDlg* page = mode ? mode->m_pFilePreviewDlg : nullptr;
        if (!page)
            return {};
        PageLook look;
        look.status = page->m_staticStatus.GetWindowText();
        page->m_progress.GetRange(look.low, look.high);
        look.position = page->m_progress.GetPos();
        look.thumbnails = page->m_listImages.GetItemCount();
        look.logLines = page->m_listLog.GetItemCount();
        return look;
    }
    // The status texts the job showed, each change once.
    std::vector<std::string> Statuses() const
    {
        std::vector<std::string> texts =
            testing_support::Changes(trail->Seen(), [](const PageLook& look) { return look.status; });
        std::erase(texts, std::string()); // before the page's window existed
        return texts;
    }
    // The picture phase as the page showed it: from the moment the bar's
    // range is 0..count while the status speaks of pictures.
    std::vector<PictureStep> PicturePhase(int count) const
    {
        std::vector<PageLook> phase;
        for (const PageLook& look : trail->Seen())
            if (look.low == 0 && look.high == count && (look.status == kExtractingImages || look.status == kImagesDone))
                phase.push_back(look);
        return testing_support::Changes(phase, [](const PageLook& look) {
            return PictureStep{look.status, look.position, look.thumbnails, look.logLines};
        });
    }

    using Trail = testing_support::UiTrail<std::function<PageLook()>>;
    std::unique_ptr<Trail> trail;
    // Sees each look of the page as the trail takes it, on the UI thread,
    // while the job waits for the call that led to it.
    std::function<void(const PageLook&)> onLook;
    fs::path docs = base / "docs";
    std::vector<std::string> expectedText;
    CPelmarkRecoveryModeDlg* mode = nullptr;
    CPelmarkFilePreviewDlg* preview = nullptr;
};

} // namespace

TEST_F(FilePreviewPage, StandardModeShowsTheRecoveredTextAndAThumbnailOfEveryPicture)
{
    WritePicture(docs / "red.png", QColor(210, 40, 40), "PNG");
    WritePicture(docs / "green.jpg", QColor(40, 170, 60), "JPEG");
    WritePicture(docs / "blue.bmp", QColor(40, 70, 200), "BMP");
    fs::path file = MakePackage("Quarterly report.docm",
                                {"--pictures", "png:2,jpeg:1,emf:1,wmf:1", "--media", (docs / "red.png").string(),
                                 "--media", (docs / "green.jpg").string(), "--media", (docs / "blue.bmp").string()});
    ASSERT_NE(Open(file, false), nullptr);
    EXPECT_TRUE(preview->IsWindowVisible());
    EXPECT_FALSE(mode->IsWindowVisible());
    ASSERT_NE(preview->m_browser.GetView(), nullptr) << "Standard mode has the pane";
    EXPECT_EQ(preview->m_browser.GetSafeHwnd()->geometry(), QRect(8, 100, 502, 320));
    EXPECT_FALSE(preview->m_listLog.IsWindowVisible()) << "the pane takes the log's place";
    EXPECT_TRUE(preview->m_listImages.IsWindowVisible());
    ASSERT_TRUE(WaitForJob());

    EXPECT_EQ(app.m_bRunning, 0);
    EXPECT_EQ(preview->m_staticStatus.GetWindowText(), kCompleted);
    EXPECT_TRUE(preview->m_staticStatus.IsWindowVisible());
    EXPECT_TRUE(preview->m_btnNext.IsWindowVisible());
    EXPECT_FALSE(preview->m_btnStop.IsWindowVisible());
    EXPECT_FALSE(preview->m_progress.IsWindowVisible());
    EXPECT_TRUE(WorkFolderGoes()) << "the work folder is emptied once the pane has the preview";
    EXPECT_EQ(preview->m_pEngine, nullptr);
    EXPECT_TRUE(service.Boxes().empty());

    // Each step said in its turn; the bar counts the thumbnails as they come.
    EXPECT_EQ(Statuses(), Then(Then({kRunning, kAnalyzingFile, kExtractingImages, kImagesDone}, kEngineSteps),
                               {kCompleted}));
    EXPECT_EQ(PicturePhase(8), ExpectedPicturePhase(8, false, 0));

    // The pane shows the body's text, read from the damaged package.
    EXPECT_EQ(fs::path(PaneFile()).filename(), "output.html");
    ASSERT_GT(expectedText.size(), 40u);
    EXPECT_TRUE(WordsInOrder(expectedText, PaneText()));

    // One thumbnail per picture, numbered in the order they were collected;
    // each one is its own picture's.
    ASSERT_EQ(app.m_arrImageFiles.size(), 8u);
    EXPECT_EQ(Labels(), testing_support::NumberedImageLabels(8));
    EXPECT_EQ(preview->m_listImages.GetImageList(ui::LVSIL_NORMAL), &preview->m_imageList);
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(app.m_arrImageFiles[k]);
        EXPECT_EQ(preview->m_listImages.GetItemImage(k), k);
        QImage thumbnail = Thumbnail(k);
        ASSERT_EQ(thumbnail.size(), QSize(200, 200));
        EXPECT_EQ(thumbnail.pixel(0, 0), 0xFF000000u) << "the one-pixel black frame";
        EXPECT_EQ(thumbnail.pixel(199, 120), 0xFF000000u);
        const std::string ext = fs::path(app.m_arrImageFiles[k]).extension().string();
        const QRgb centre = thumbnail.pixel(100, 100);
        const bool placeholder = centre == (preview_thumbnails::kPlaceholderBackground | 0xFF000000u);
        EXPECT_EQ(placeholder, ext == ".emf" || ext == ".wmf") << "metafiles get the placeholder";
        const std::string name = fs::path(app.m_arrImageFiles[k]).filename().string();
        if (name == "image1.png" || name == "image2.png") {
            EXPECT_EQ(qAlpha(thumbnail.pixel(1, 1)), 0) << "the picture's white border is drawn transparent";
        } else if (name == "image6.png") {
            EXPECT_TRUE(Near(centre, qRgb(210, 40, 40)));
        } else if (name == "image7.jpg") {
            EXPECT_TRUE(Near(centre, qRgb(40, 170, 60)));
        } else if (name == "image8.bmp") {
            EXPECT_TRUE(Near(centre, qRgb(40, 70, 200)));
        }
    }

    // Next opens the save page; its Back returns to this page as it was.
    Press(preview->m_btnNext);
    ASSERT_NE(preview->m_pSaveFilesDlg, nullptr);
    EXPECT_EQ(preview->m_pSaveFilesDlg->GetTemplateId(), IDD_SAVE_FILES);
    EXPECT_TRUE(preview->m_pSaveFilesDlg->IsWindowVisible());
    EXPECT_FALSE(preview->IsWindowVisible());
    Press(preview->m_pSaveFilesDlg->m_btnBack);
    EXPECT_TRUE(preview->IsWindowVisible());
    EXPECT_EQ(Labels(), testing_support::NumberedImageLabels(8));
    EXPECT_EQ(preview->m_staticStatus.GetWindowText(), kCompleted);
}

TEST_F(FilePreviewPage, EveryStandardPreviewEndsAsSoonAsThePaneShowsIt)
{
    // Small packages: the job has its preview ready while the pane may still
    // be loading the wait page. Until the job ends, Next, Back and Home are
    // refused, so it must end as soon as the pane shows the preview.
    using Clock = std::chrono::steady_clock;
    const std::vector<std::vector<std::string>> kinds{
        {"--paragraphs", "3", "--pictures", ""},
        {"--paragraphs", "6", "--pictures", "png:1"},
        {"--paragraphs", "4", "--pictures", "jpeg:1,emf:1", "--streamed"},
    };
    std::vector<fs::path> files;
    for (std::size_t i = 0; i < 6; ++i)
        files.push_back(MakePackage("Note " + std::to_string(i + 1) + ".docm", kinds[i % kinds.size()]));

    for (int run = 0; run < 30; ++run) {
        const fs::path& file = files[run % files.size()];
        SCOPED_TRACE("preview " + std::to_string(run + 1) + " of " + file.filename().string());
        ASSERT_NE(Open(file, false), nullptr);
        QWebEnginePage* pane = preview->m_browser.GetView()->page();
        // When the pane took the preview, and when it first showed it (laid
        // out its first part, or ended its load), as the pane's engine tells it.
        std::optional<Clock::time_point> committed, shown;
        QObject watch; // ends the connections with this run
        const auto isPreview = [](const QUrl& url) { return url.fileName() == "output.html"; };
        QObject::connect(pane, &QWebEnginePage::urlChanged, &watch, [&](const QUrl& url) {
            if (isPreview(url) && !committed)
                committed = Clock::now();
        });
        QObject::connect(pane, &QWebEnginePage::contentsSizeChanged, &watch, [&](const QSizeF&) {
            if (committed && !shown)
                shown = Clock::now();
        });
        QObject::connect(pane, &QWebEnginePage::loadFinished, &watch, [&](bool ok) {
            if (ok && isPreview(pane->url()) && !shown)
                shown = Clock::now();
        });
        ASSERT_TRUE(WaitForJob());
        const Clock::time_point ended = Clock::now();

        ASSERT_TRUE(committed) << "the pane never took the preview";
        EXPECT_TRUE(shown) << "the pane never showed the preview";
        const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(ended - shown.value_or(*committed));
        EXPECT_LE(late.count(), 2000) << "the job ended " << late.count() << " ms after the pane showed the preview";
        EXPECT_EQ(preview->m_staticStatus.GetWindowText(), kCompleted);
        EXPECT_EQ(fs::path(PaneFile()).filename(), "output.html");
        EXPECT_TRUE(WorkFolderGoes());
        EXPECT_TRUE(service.Boxes().empty());
        Press(preview->m_btnBack);
        ASSERT_TRUE(mode->IsWindowVisible()) << "Back works once the job has ended";
        Press(mode->m_btnBack);
    }
}

// What happens to the preview file in the package folder, from the file
// system's own account (inotify): who opens it, closes it, and when it is
// deleted. Watching starts once the job has made the folder.
class PreviewFileUse {
public:
    PreviewFileUse() : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~PreviewFileUse() { ::close(m_fd); }
    bool Watch(const fs::path& folder)
    {
        return ::inotify_add_watch(m_fd, folder.c_str(), IN_OPEN | IN_CLOSE | IN_DELETE) >= 0;
    }
    // Replays what happened so far: whether output.html was deleted, and
    // whether it was open then (opened more often than closed).
    void Read()
    {
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                at += sizeof(inotify_event) + event->len;
                if (event->len == 0 || std::string(event->name) != "output.html")
                    continue;
                if (event->mask & IN_OPEN)
                    ++m_open;
                if (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE))
                    --m_open;
                if (event->mask & IN_DELETE) {
                    deleted = true;
                    deletedWhileOpen = m_open > 0;
                }
            }
        }
    }
    bool deleted = false;
    bool deletedWhileOpen = false;

private:
    int m_fd;
    int m_open = 0;
};

// A long document: the pane shows the first part of its preview within a
// moment of taking it, and goes on reading the page from the work folder and
// laying it out for seconds more. The page is the user's as soon as the text
// shows: Next, Back, Home and Close answer at once. The preview stays in the
// work folder while the pane reads it: emptying the folder (the save page as
// it opens) leaves it, and it goes once the pane has loaded it, or, when the
// page is left during the load, once the pane has gone.
TEST_F(FilePreviewPage, ALongPreviewFreesThePageOnceItsTextShowsAndKeepsItsFileUntilThePaneLetsGo)
{
    const std::string name = "Operations manual.docm";
    const fs::path file = MakePackage(name, {"--paragraphs", "30000", "--no-mixed-text", "--pictures", "png:2,jpeg:2"});
    const fs::path work = fs::path(WorkFolder::PrivateRoot()) / WorkFolder::kName;
    const fs::path packageFolder = work / WorkFolder::PackageFolderName(name);
    const fs::path page = packageFolder / "output.html";

    // What the pane's engine tells of the preview, and what the work folder
    // held at those moments.
    struct Pane {
        bool loaded = false;
        bool pageThereWhenLoaded = false;
        bool gone = false;
        bool pageThereWhenGone = false;
    };
    std::unique_ptr<PreviewFileUse> use;
    const auto open = [&](Pane& pane, QObject& watch) {
        use = std::make_unique<PreviewFileUse>();
        onLook = [&](const PageLook& look) {
            if (look.status == kVerifying) {
                EXPECT_TRUE(use->Watch(packageFolder));
            }
        };
        EXPECT_NE(Open(file, false), nullptr);
        if (!preview || !preview->m_browser.GetView())
            return false;
        QWebEnginePage* engine = preview->m_browser.GetView()->page();
        QObject::connect(engine, &QWebEnginePage::loadFinished, &watch, [&, engine](bool) {
            if (engine->url().fileName() == "output.html" && !pane.loaded) {
                pane.loaded = true;
                pane.pageThereWhenLoaded = fs::exists(page);
            }
        });
        QObject::connect(engine, &QObject::destroyed, &watch, [&] {
            pane.gone = true;
            pane.pageThereWhenGone = fs::exists(page);
        });
        if (!WaitForJob())
            return false;
        onLook = nullptr;
        return true;
    };
    // The pane draws the preview's text, not the dark wait page before it.
    const auto textDrawn = [&] { return testing_support::PaneDrawsText(preview->m_browser); };

    {
        SCOPED_TRACE("Next while the pane still loads, then the load's end");
        Pane pane;
        QObject watch;
        ASSERT_TRUE(open(pane, watch));
        ASSERT_FALSE(pane.loaded) << "the job waited for the pane to load the whole page";
        EXPECT_EQ(preview->m_staticStatus.GetWindowText(), kCompleted);
        EXPECT_TRUE(preview->m_btnNext.IsWindowVisible());
        EXPECT_FALSE(preview->m_btnStop.IsWindowVisible());
        EXPECT_EQ(app.m_bRunning, 0);
        EXPECT_TRUE(PumpUntil(textDrawn)) << "the preview's text shows";
        EXPECT_EQ(fs::path(PaneFile()), page);

        // The job has emptied the work folder but for the page the pane reads.
        EXPECT_EQ(testing_support::Names(work), std::set<std::string>{packageFolder.filename().string()});
        EXPECT_EQ(testing_support::Names(packageFolder), std::set<std::string>{"output.html"});
        Press(preview->m_btnNext);
        ASSERT_NE(preview->m_pSaveFilesDlg, nullptr);
        EXPECT_TRUE(preview->m_pSaveFilesDlg->IsWindowVisible());
        EXPECT_TRUE(service.Boxes().empty()) << "nothing refused";
        ASSERT_FALSE(pane.loaded);
        EXPECT_EQ(testing_support::Names(packageFolder), std::set<std::string>{"output.html"})
            << "the save page empties the work folder as it opens, but for the page the pane reads";
        Press(preview->m_pSaveFilesDlg->m_btnBack);
        EXPECT_TRUE(preview->IsWindowVisible());

        ASSERT_TRUE(PumpUntil([&] { return pane.loaded; }, 180000));
        EXPECT_TRUE(pane.pageThereWhenLoaded);
        EXPECT_TRUE(WorkFolderGoes()) << "emptied once the pane has loaded the page";
        use->Read();
        EXPECT_TRUE(use->deleted);
        EXPECT_FALSE(use->deletedWhileOpen) << "the page was deleted while the pane still read it";
        EXPECT_TRUE(WordsInOrder(expectedText, PaneText())) << "the whole preview shows";
        Press(preview->m_btnBack);
        Press(mode->m_btnBack);
    }

    enum class Leave { Back, Home, Close };
    for (Leave leave : {Leave::Back, Leave::Home, Leave::Close}) {
        SCOPED_TRACE(leave == Leave::Back ? "Back" : leave == Leave::Home ? "Home" : "Close");
        Pane pane;
        QObject watch;
        ASSERT_TRUE(open(pane, watch));
        ASSERT_FALSE(pane.loaded) << "the job waited for the pane to load the whole page";
        service.ClearBoxes();
        if (leave == Leave::Back) {
            Press(preview->m_btnBack);
            EXPECT_TRUE(mode->IsWindowVisible());
        } else if (leave == Leave::Home) {
            Press(preview->m_btnHome);
            EXPECT_TRUE(main->IsWindowVisible());
            EXPECT_FALSE(preview->IsWindowVisible());
        } else {
            service.QueueAnswer(ui::IDYES);
            Press(preview->m_btnClose);
            EXPECT_TRUE(ui::MessageLoop::IsQuitPosted());
        }
        const std::vector<std::string> asked =
            leave == Leave::Close ? std::vector<std::string>{"Do you want to close the application?"}
                                  : std::vector<std::string>{};
        EXPECT_EQ(service.Texts(), asked) << "nothing refused";
        EXPECT_TRUE(pane.gone) << "the pane, still loading, goes first";
        EXPECT_TRUE(pane.pageThereWhenGone) << "the page was deleted while the pane still read it";
        EXPECT_EQ(preview->m_browser.GetView(), nullptr);
        EXPECT_FALSE(WorkFolderExists()) << "then the work folder is emptied";
        if (leave == Leave::Close) {
            ui::MessageLoop::ResetForTesting();
            Press(preview->m_btnBack);
        }
        if (leave != Leave::Home)
            Press(mode->m_btnBack);
        FlushDeletes();
    }
}

TEST_F(FilePreviewPage, AdvancedModeLogsItsStepsAndThumbnailsAndKeepsNothing)
{
    fs::path file = MakePackage("Minutes.docm", {"--pictures", "png:2,jpeg:2,emf:1,wmf:1", "--streamed"});
    ASSERT_NE(Open(file, true), nullptr);
    EXPECT_EQ(preview->m_browser.GetView(), nullptr) << "no pane in Advanced mode";
    EXPECT_TRUE(preview->m_listLog.IsWindowVisible());
    ASSERT_TRUE(WaitForJob());

    std::vector<std::string> expected{"Recovery process starts...", "Recovering images from file..."};
    for (const std::string& line : testing_support::NumberedImageLabels(6, " recovered..."))
        expected.push_back(line);
    expected.push_back(kCompleted);
    EXPECT_EQ(LogLines(), expected);
    EXPECT_EQ(Labels(), testing_support::NumberedImageLabels(6));
    EXPECT_EQ(Statuses(), Then(Then({kRunning, kAnalyzingFile, kExtractingImages, kImagesDone}, kEngineSteps),
                               {kCompleted}));
    EXPECT_EQ(PicturePhase(6), ExpectedPicturePhase(6, true, 2));
    EXPECT_EQ(preview->m_staticStatus.GetWindowText(), kCompleted);
    EXPECT_TRUE(preview->m_btnNext.IsWindowVisible());
    EXPECT_FALSE(preview->m_btnStop.IsWindowVisible());
    EXPECT_FALSE(preview->m_progress.IsWindowVisible()) << "hidden after the pictures";
    EXPECT_EQ(app.m_bRunning, 0);
    EXPECT_FALSE(WorkFolderExists()) << "the rebuilt package is not left behind";

    // The log is one column with a blank heading.
    auto* report = qobject_cast<QTreeWidget*>(preview->m_listLog.GetSafeHwnd());
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->columnCount(), 1);
    EXPECT_EQ(report->headerItem()->text(0), " ");
}

// The roads without pictures, and those that end with nothing recovered:
// what the page says on the way, and how it is left.
TEST_F(FilePreviewPage, RoadsWithoutPicturesOrWithNothingToRecover)
{
    enum class Trouble {
        None,
        Unreadable,        // the file is replaced by a folder after the main page accepted it
        BodyLost,          // the body's entry cannot be salvaged
        NoPackageFolder,   // the package's folder cannot be made in the work folder
        Empty,             // a file of 0 bytes
        RandomBytes,       // no package at all, only noise
        NoMessagePage,     // unreadable, and a folder takes the message page's place
    };
    // What the pane shows at the end: never the wait page once the job has
    // ended. The message page's text may come from its file or, where no
    // file can be written, from memory.
    enum class Pane { None, Preview, MessagePage, MessageText };
    struct Case {
        const char* name;
        bool advanced;
        Trouble trouble;
        std::vector<std::string> statuses;
        std::vector<std::string> log;
        bool statusShown;
        bool progressShown;
        bool workFolderKept;
        Pane pane;
    };
    const std::vector<std::string> kOpened{kRunning, kAnalyzingFile};
    const std::vector<Case> cases{
        {"no pictures, Standard", false, Trouble::None,
         Then(Then(kOpened, {kExtractingImages, kImagesDone}), Then(kEngineSteps, {kCompleted})), {}, true, false,
         false, Pane::Preview},
        {"no pictures, Advanced", true, Trouble::None,
         Then(Then(kOpened, {kExtractingImages}), Then(kEngineSteps, {kCompleted})),
         {kLogStart, kLogImages, kCompleted}, true, true, false, Pane::None},
        {"unreadable, Standard", false, Trouble::Unreadable, Then(kOpened, {kAborted}), {}, true, false, true,
         Pane::MessagePage},
        {"unreadable, Advanced", true, Trouble::Unreadable, Then(kOpened, {kExtractingImages, kScanning, kAborted}),
         {kLogStart, kLogImages}, true, false, false, Pane::None},
        {"body lost, Standard", false, Trouble::BodyLost,
         Then(kOpened, {kExtractingImages, kImagesDone, kScanning, kAborted}), {}, true, false, true,
         Pane::MessagePage},
        {"empty file, Standard", false, Trouble::Empty,
         Then(kOpened, {kExtractingImages, kImagesDone, kScanning, kAborted}), {}, true, false, true,
         Pane::MessagePage},
        {"empty file, Advanced", true, Trouble::Empty, Then(kOpened, {kExtractingImages, kScanning, kAborted}),
         {kLogStart, kLogImages}, true, false, false, Pane::None},
        {"random bytes, Standard", false, Trouble::RandomBytes,
         Then(kOpened, {kExtractingImages, kImagesDone, kScanning, kAborted}), {}, true, false, true,
         Pane::MessagePage},
        {"random bytes, Advanced", true, Trouble::RandomBytes, Then(kOpened, {kExtractingImages, kScanning, kAborted}),
         {kLogStart, kLogImages}, true, false, false, Pane::None},
        {"no message page, Standard", false, Trouble::NoMessagePage, Then(kOpened, {kAborted}), {}, true, false, true,
         Pane::MessageText},
        {"no package folder, Standard", false, Trouble::NoPackageFolder, Then(kOpened, {kAborted}), {}, true, false,
         true, Pane::MessagePage},
        {"no package folder, Advanced", true, Trouble::NoPackageFolder, kOpened,
         {kLogStart, kLogImages, "No data to recover,please select standard mode to recover the data."}, false, true,
         false, Pane::None},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<testing_support::CrampedWorkFolder> cramped;
        std::string name = "case" + std::to_string(++n) + ".docm";
        std::vector<std::string> options{"--pictures", ""};
        if (c.trouble == Trouble::BodyLost)
            options.insert(options.end(), {"--damage", "lose-body"});
        if (c.trouble == Trouble::NoPackageFolder) {
            cramped.emplace(base.Path());
            name = testing_support::CrampedWorkFolder::LongName("case" + std::to_string(n));
        }
        fs::path file = MakePackage(name, options);
        if (c.trouble == Trouble::Empty)
            fs::resize_file(file, 0);
        if (c.trouble == Trouble::RandomBytes) {
            std::mt19937 noise(24);
            std::string bytes(48 * 1024, '\0');
            for (char& b : bytes)
                b = static_cast<char>(noise() & 0xFF);
            testing_support::WriteFileBytes(file, bytes);
        }
        const fs::path work = fs::path(WorkFolder::PrivateRoot()) / WorkFolder::kName;
        auto unreadable = [&] {
            fs::remove(file);
            fs::create_directories(file);
            if (c.trouble == Trouble::NoMessagePage)
                onLook = [&](const PageLook& look) {
                    if (look.status == kAnalyzingFile)
                        fs::create_directories(work / WorkFolder::kMessagePage);
                };
        };
        const bool replaced = c.trouble == Trouble::Unreadable || c.trouble == Trouble::NoMessagePage;
        ASSERT_NE(Open(file, c.advanced, replaced ? std::function<void()>(unreadable) : nullptr), nullptr);
        ASSERT_TRUE(WaitForJob());
        onLook = nullptr;
        EXPECT_EQ(Statuses(), c.statuses);
        EXPECT_EQ(preview->m_listImages.GetItemCount(), 0);
        EXPECT_EQ(LogLines(), c.log);
        EXPECT_EQ(preview->m_staticStatus.IsWindowVisible(), c.statusShown);
        EXPECT_EQ(preview->m_progress.IsWindowVisible(), c.progressShown);
        EXPECT_TRUE(preview->m_btnNext.IsWindowVisible());
        EXPECT_FALSE(preview->m_btnStop.IsWindowVisible());
        EXPECT_EQ(app.m_bRunning, 0);
        if (c.workFolderKept) {
            EXPECT_TRUE(WorkFolderExists());
        } else {
            EXPECT_TRUE(WorkFolderGoes());
        }
        const std::string message = "Repairing process aborted, please again start recovery process to recover data.";
        if (c.pane == Pane::MessagePage) {
            EXPECT_TRUE(PumpUntil([&] { return fs::path(PaneFile()).filename() == "tmpWord.htm"; })) << PaneFile();
            EXPECT_TRUE(PumpUntil([&] { return PaneText() == message; })) << PaneText();
            EXPECT_TRUE(testing_support::Names(work).count(WorkFolder::kMessagePage)) << "kept for the pane";
        } else if (c.pane == Pane::MessageText) {
            EXPECT_TRUE(PumpUntil([&] { return PaneText() == message; })) << PaneText();
            EXPECT_EQ(PaneFile(), "") << "shown from memory";
        } else if (c.pane == Pane::Preview) {
            EXPECT_TRUE(WordsInOrder(expectedText, PaneText()));
        }
        EXPECT_TRUE(service.Boxes().empty());
        Press(preview->m_btnBack);
        EXPECT_FALSE(WorkFolderExists()) << "leaving the page empties the work folder";
        ASSERT_TRUE(mode->IsWindowVisible());
        Press(mode->m_btnBack);
    }
}

// The preview page cannot be written in full. A disk that fills up while it
// is written (here: a limit on the size of the files the program writes,
// set as the job starts to write the page) cuts it short: the pane still
// shows what was recovered, but the run ends aborted instead of claiming
// success. A page that cannot be made at all (a folder in its place) leaves
// nothing to show: the pane shows the message page, which the work folder
// keeps until the page is left.
TEST_F(FilePreviewPage, APreviewThatCannotBeWrittenInFullEndsAborted)
{
    const std::string name = "Annual Report.docm";
    const fs::path file = MakePackage(name, {"--paragraphs", "400", "--pictures", "png:1"});
    const std::vector<std::string> firstLines(expectedText.begin(), expectedText.begin() + 5);
    const fs::path work = fs::path(WorkFolder::PrivateRoot()) / WorkFolder::kName;
    testing_support::OwnFilesSizeLimit limit;
    for (bool diskFull : {true, false}) {
        SCOPED_TRACE(diskFull ? "disk full" : "no page file");
        bool caused = false;
        constexpr std::int64_t kLimit = 16 * 1024; // a fraction of the page
        const fs::path page = work / WorkFolder::PackageFolderName(name) / "output.html";
        onLook = [&](const PageLook& look) {
            if (look.status == kVerifying && !caused) {
                // The job is about to write the page.
                caused = true;
                if (diskFull)
                    limit.Set(kLimit);
                else
                    fs::create_directories(page);
            } else if (look.status == kAborted || look.status == kCompleted) {
                limit.Lift();
            }
        };
        ASSERT_NE(Open(file, false), nullptr);
        ASSERT_TRUE(WaitForJob());
        limit.Lift();
        onLook = nullptr;

        EXPECT_TRUE(caused) << "the job never showed that it writes the page";
        EXPECT_EQ(Statuses(), Then(Then({kRunning, kAnalyzingFile, kExtractingImages, kImagesDone}, kEngineSteps),
                                   {kAborted}));
        EXPECT_EQ(Labels(), testing_support::NumberedImageLabels(1));
        EXPECT_TRUE(preview->m_btnNext.IsWindowVisible());
        EXPECT_FALSE(preview->m_btnStop.IsWindowVisible());
        EXPECT_FALSE(preview->m_progress.IsWindowVisible());
        EXPECT_EQ(app.m_bRunning, 0);
        EXPECT_EQ(preview->m_pEngine, nullptr);
        EXPECT_TRUE(service.Boxes().empty());
        if (diskFull) {
            EXPECT_EQ(fs::path(PaneFile()).filename(), "output.html");
            const std::string shown = PaneText();
            EXPECT_TRUE(WordsInOrder(firstLines, shown)) << "what was written is shown";
            EXPECT_FALSE(WordsInOrder(expectedText, shown)) << "the whole page was written after all";
            EXPECT_TRUE(WorkFolderGoes()) << "emptied once the pane had the page";
        } else {
            const std::string message =
                "Repairing process aborted, please again start recovery process to recover data.";
            EXPECT_TRUE(PumpUntil([&] { return PaneText() == message; })) << PaneText();
            EXPECT_TRUE(testing_support::Names(work).count(WorkFolder::kMessagePage));
        }
        Press(preview->m_btnBack);
        EXPECT_FALSE(WorkFolderExists());
        ASSERT_TRUE(mode->IsWindowVisible());
        Press(mode->m_btnBack);
    }
}

TEST_F(FilePreviewPage, AMissingFileIsRefusedWithNothingChanged)
{
    for (bool advanced : {false, true}) {
        SCOPED_TRACE(advanced ? "Advanced" : "Standard");
        fs::path file = docs / "gone.docm";
        testing_support::WriteFileBytes(file, "PK");
        service.ClearBoxes();
        ASSERT_NE(Open(file, advanced, [&] { fs::remove(file); }), nullptr);
        ASSERT_TRUE(WaitForJob());
        ASSERT_EQ(service.Texts(),
                  (std::vector<std::string>{"Selected file is not valid.Please select another file to recover."}));
        EXPECT_EQ(service.Boxes()[0].owner, preview);
        EXPECT_EQ(service.Boxes()[0].type, ui::MB_OK | ui::MB_ICONINFORMATION);
        EXPECT_FALSE(preview->m_staticStatus.IsWindowVisible());
        EXPECT_FALSE(preview->m_progress.IsWindowVisible());
        EXPECT_TRUE(preview->m_btnNext.IsWindowVisible());
        EXPECT_FALSE(preview->m_btnStop.IsWindowVisible());
        EXPECT_TRUE(LogLines().empty());
        EXPECT_EQ(app.m_bRunning, 0);
        Press(preview->m_btnBack);
        Press(mode->m_btnBack);
    }
}

TEST_F(FilePreviewPage, StopInThePicturePhaseMakesNoFurtherThumbnails)
{
    fs::path file = MakePackage("Manual.docm", {"--pictures", "png:30,jpeg:30", "--picture-size", "400x300"});
    for (bool advanced : {false, true}) {
        SCOPED_TRACE(advanced ? "Advanced" : "Standard");
        ASSERT_NE(Open(file, advanced), nullptr);
        ASSERT_TRUE(StepUntil([&] { return preview->m_listImages.GetItemCount() >= 1; }));
        service.QueueAnswer(ui::IDYES);
        Press(preview->m_btnStop);
        EXPECT_EQ(app.m_bRunning, 0);
        const int shownAtStop = preview->m_listImages.GetItemCount();
        ASSERT_TRUE(WaitForJob());

        const int shown = preview->m_listImages.GetItemCount();
        EXPECT_LE(shown, shownAtStop + 1) << "at most the picture already on its way";
        EXPECT_LT(shown, 60);
        EXPECT_EQ(Labels(), testing_support::NumberedImageLabels(static_cast<std::size_t>(shown)));
        EXPECT_EQ(preview->m_staticStatus.GetWindowText(), kCompleted) << "the job goes on to its end";
        EXPECT_TRUE(preview->m_btnNext.IsWindowVisible());
        EXPECT_TRUE(WorkFolderGoes());
        if (advanced) {
            std::vector<std::string> log = LogLines();
            ASSERT_EQ(log.size(), static_cast<std::size_t>(shown) + 3);
            EXPECT_EQ(log.back(), kCompleted);
        }
        Press(preview->m_btnBack);
        ASSERT_TRUE(mode->IsWindowVisible());
        Press(mode->m_btnBack);
    }
}

TEST_F(FilePreviewPage, LeavingDuringTheJobsLastStepsWaitsForItsEnd)
{
    fs::path file = MakePackage("Plan.docm", {"--pictures", "png:2,emf:1"});
    for (bool advanced : {false, true}) {
        SCOPED_TRACE(advanced ? "Advanced" : "Standard");
        ASSERT_NE(Open(file, advanced), nullptr);
        // From "Writing data" on, the job has only its last steps to go. It
        // waits for the call that showed the text until the observer below
        // has returned, so the user tries to leave while the job is still at
        // work in the work folder and on the page.
        trail.reset();
        struct ObserverOff {
            ~ObserverOff() { ui::UiThread::SetCallObserverForTesting(nullptr); }
        } off;
        bool tried = false;
        service.ClearBoxes();
        ui::UiThread::SetCallObserverForTesting([&] {
            if (tried || preview->m_staticStatus.GetWindowText() != "Writing data ....(5/6)")
                return;
            tried = true;
            service.QueueAnswer(ui::IDYES);
            Press(preview->m_btnStop);
            EXPECT_EQ(app.m_bRunning, 0);
            Press(preview->m_btnBack);
            Press(preview->m_btnHome);
            Press(preview->m_btnClose);
            Press(preview->m_btnNext);
            EXPECT_TRUE(preview->IsWindowVisible());
            EXPECT_TRUE(WorkFolderExists());
        });
        ASSERT_TRUE(WaitForJob());
        ui::UiThread::SetCallObserverForTesting(nullptr);
        ASSERT_TRUE(tried) << "the job never showed its last steps";
        EXPECT_EQ(service.Texts(), (std::vector<std::string>{"Do you want to stop the running process?", kRefusal,
                                                            kRefusal, kRefusal, kRefusal}));
        EXPECT_EQ(preview->m_pSaveFilesDlg, nullptr);
        EXPECT_FALSE(ui::MessageLoop::IsQuitPosted());

        ASSERT_TRUE(WaitForJob());
        EXPECT_EQ(preview->m_staticStatus.GetWindowText(), kCompleted);
        EXPECT_TRUE(WorkFolderGoes());
        if (!advanced) {
            EXPECT_EQ(fs::path(PaneFile()).filename(), "output.html") << "the preview was loaded before it went";
        }
        QPointer<QWidget> window = preview->GetSafeHwnd();
        Press(preview->m_btnBack);
        EXPECT_FALSE(preview->IsWindow()) << "Back works once the job has ended";
        EXPECT_TRUE(mode->IsWindowVisible());
        Press(mode->m_btnBack);
    }
}

TEST_F(FilePreviewPage, AnExceptionEndsTheRunAbortedAndThePageStaysUsable)
{
    // A file error or exhausted memory inside a run, once its engine has
    // opened the salvaged document; the program goes on.
    struct Case {
        const char* name;
        bool advanced;
        previewjobs::RunFault fault;
    };
    const Case cases[] = {
        {"Standard, out of memory", false,
         [](const std::string& file) {
             if (file.ends_with("Throws.docm"))
                 throw std::bad_alloc();
         }},
        {"Advanced, a file error", true,
         [](const std::string& file) {
             if (file.ends_with("Throws.docm"))
                 throw std::runtime_error("read error");
         }},
    };
    const fs::path good = MakePackage("Minutes.docm", {"--pictures", "png:1"});
    const std::vector<std::string> goodText = expectedText;
    const fs::path bad = MakePackage("Throws.docm", {"--pictures", "png:2"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        previewjobs::g_runFaultForTesting = c.fault;
        service.ClearBoxes();
        ASSERT_NE(Open(bad, c.advanced), nullptr);
        ASSERT_TRUE(WaitForJob());

        EXPECT_EQ(preview->m_staticStatus.GetWindowText(), kAborted);
        EXPECT_TRUE(preview->m_staticStatus.IsWindowVisible());
        EXPECT_TRUE(preview->m_btnNext.IsWindowVisible());
        EXPECT_FALSE(preview->m_btnStop.IsWindowVisible());
        EXPECT_FALSE(preview->m_progress.IsWindowVisible());
        EXPECT_EQ(app.m_bRunning, 0);
        EXPECT_EQ(preview->m_pEngine, nullptr);
        EXPECT_EQ(Labels(), testing_support::NumberedImageLabels(2)) << "the pictures came before";
        EXPECT_TRUE(service.Boxes().empty());
        const fs::path work = fs::path(WorkFolder::PrivateRoot()) / WorkFolder::kName;
        if (c.advanced) {
            EXPECT_FALSE(WorkFolderExists());
            const std::vector<std::string> log = LogLines();
            EXPECT_EQ(std::count(log.begin(), log.end(), kCompleted), 0);
        } else {
            // In place of the wait page the pane says the run failed; the
            // work folder keeps only that page.
            const std::string message =
                "Repairing process aborted, please again start recovery process to recover data.";
            EXPECT_TRUE(PumpUntil([&] { return PaneText() == message; })) << PaneText();
            EXPECT_EQ(testing_support::Names(work), std::set<std::string>{"tmpWord.htm"});
        }

        // The page is left as usual, and the next run goes through.
        Press(preview->m_btnBack);
        ASSERT_TRUE(mode->IsWindowVisible());
        EXPECT_FALSE(WorkFolderExists());
        Press(mode->m_btnBack);
        ASSERT_NE(Open(good, c.advanced), nullptr);
        ASSERT_TRUE(WaitForJob());
        EXPECT_EQ(preview->m_staticStatus.GetWindowText(), kCompleted);
        if (!c.advanced) {
            EXPECT_TRUE(WordsInOrder(goodText, PaneText()));
        }
        Press(preview->m_btnBack);
        Press(mode->m_btnBack);
    }
}

TEST_F(FilePreviewPage, WithoutARecoveryModeNoJobStarts)
{
    app.m_nRecoveryMode = 0;
    CPelmarkFilePreviewDlg page(main.get());
    ASSERT_TRUE(page.Create(IDD_FILE_PREVIEW, main.get()));
    page.ShowWindow(ui::SW_SHOW);
    EXPECT_FALSE(ui::WorkerThread::HasJobs(&page));
    EXPECT_FALSE(page.m_staticStatus.IsWindowVisible());
    EXPECT_FALSE(page.m_progress.IsWindowVisible());
    EXPECT_TRUE(page.m_btnNext.IsWindowVisible());
    EXPECT_FALSE(page.m_btnStop.IsWindowVisible());
    EXPECT_TRUE(page.m_btnHome.IsWindowVisible());
    EXPECT_EQ(page.m_browser.GetView(), nullptr);
    EXPECT_EQ(page.GetWindowText(), CPelmarkToolsRavelinApp::kCaption);
}

TEST_F(FilePreviewPage, APageThatGoesAwayMidJobEndsItsJobFirst)
{
    // As at the application's end: the page objects are deleted while the
    // job is in its picture phase. The job is told to stop and released from
    // the page, and has ended (its decoding threads too) once the pages are gone.
    fs::path file = MakePackage("Catalogue.docm", {"--pictures", "png:30,jpeg:30", "--picture-size", "400x300"});
    for (bool advanced : {false, true}) {
        SCOPED_TRACE(advanced ? "Advanced" : "Standard");
        ASSERT_NE(Open(file, advanced), nullptr);
        ASSERT_TRUE(StepUntil([&] { return preview->m_listImages.GetItemCount() >= 2; }));
        delete main->m_pRecoveryModeDlg; // and with it the preview page
        main->m_pRecoveryModeDlg = nullptr;
        EXPECT_FALSE(ui::WorkerThread::HasJobs(preview));
        EXPECT_EQ(ui::WorkerThread::RunningCount(), 0);
        preview = nullptr;
        FlushDeletes();
        main->ShowWindow(ui::SW_SHOW);
    }
}
