// The preview pane over the browser engine: creation and its first document,
// local pages and the MIME-HTML wait page drawn in it, the notifications its
// parent receives, a navigation the parent cancels, requests to remote
// addresses never made, navigation from a job's thread, and right clicks and
// keys kept from the page.
#include "platform/ui/Dialog.h"
#include "platform/ui/MessageLoop.h"
#include "platform/ui/UiThread.h"
#include "platform/ui/WorkerThread.h"
#include "res/ResourceIds.h"
#include "tests/support/TempDir.h"
#include "tests/wizard/support/ScriptedDialogService.h"
#include "wizard/PelmarkToolsRavelinApp.h"
#include "wizard/SimpleBrowser.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::PumpUntil;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

constexpr int kHostTemplate = 9301;
const int kAll = -1;

const ui::DialogTemplateRegistration g_hostTemplate([] {
    ui::DialogTemplate t;
    t.id = kHostTemplate;
    t.cx = 360;
    t.cy = 240;
    t.styles = ui::style::Popup | ui::style::Border;
    return t;
}());

// A page that holds a pane and records what the pane tells it; it cancels
// the navigations whose address contains cancelWhen.
class HostPage : public ui::Dialog {
public:
    HostPage() : ui::Dialog(kHostTemplate, nullptr) {}

    struct Record {
        unsigned code;
        std::string url;
        std::string text;
        int progress;
        int progressMax;
        ui::Wnd* from;
        std::uintptr_t id;
    };
    std::vector<Record> records;
    std::string cancelWhen;
    // Called with each record as it arrives, inside the pane's notification.
    std::function<void(const Record&)> onRecord;
    SimpleBrowser browser;

    std::vector<Record> Of(unsigned code) const
    {
        std::vector<Record> found;
        std::copy_if(records.begin(), records.end(), std::back_inserter(found),
                     [code](const Record& r) { return r.code == code; });
        return found;
    }
    bool Has(unsigned code, const std::string& url) const
    {
        return std::any_of(records.begin(), records.end(),
                           [&](const Record& r) { return r.code == code && r.url == url; });
    }
    // Index of the first record of code for url, or -1.
    int IndexOf(unsigned code, const std::string& url) const
    {
        for (std::size_t i = 0; i < records.size(); ++i)
            if (records[i].code == code && records[i].url == url)
                return static_cast<int>(i);
        return -1;
    }

    void OnBrowserNotify(ui::NMHDR* header, ui::LResult* result)
    {
        auto* n = reinterpret_cast<SimpleBrowser::Notification*>(header);
        records.push_back({n->hdr.code, n->url, n->text, n->progress, n->progress_max, n->hdr.hwndFrom, n->hdr.idFrom});
        if (onRecord)
            onRecord(records.back());
        *result = n->hdr.code == SimpleBrowser::NOTIFY_BEFORE_NAVIGATE2 && !cancelWhen.empty()
                          && n->url.find(cancelWhen) != std::string::npos
                      ? 1
                      : 0;
    }

protected:
    const ui::MessageMap* GetMessageMap() const override
    {
        using Self = HostPage;
        static const ui::MessageMap map{nullptr, [] {
                                            std::vector<ui::MessageMapEntry> entries;
                                            for (unsigned code = 0; code <= 8; ++code)
                                                entries.push_back(
                                                    ui::OnNotify<Self>(code, ID_WEB_PREVIEW, &Self::OnBrowserNotify));
                                            return entries;
                                        }()};
        return &map;
    }
};

// A page that handles no notification at all, as the preview page.
class SilentHostPage : public ui::Dialog {
public:
    SilentHostPage() : ui::Dialog(kHostTemplate, nullptr) {}
    SimpleBrowser browser;
};

std::string UrlOf(const std::filesystem::path& path)
{
    return QUrl::fromLocalFile(QString::fromStdString(path.string())).toString().toStdString();
}

QImage Grab(SimpleBrowser& browser)
{
    return browser.GetView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Share of the picture's pixels that pass test.
double Share(const QImage& image, const std::function<bool(QColor)>& test)
{
    int hits = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (test(image.pixelColor(x, y)))
                ++hits;
    return image.isNull() ? 0.0 : static_cast<double>(hits) / (image.width() * image.height());
}

bool IsGreen(QColor c) { return c.green() > 180 && c.red() < 60 && c.blue() < 60; }
bool IsBlue(QColor c) { return c.blue() > 180 && c.red() < 60 && c.green() < 60; }
bool IsAmber(QColor c) { return c.red() > 200 && c.green() > 120 && c.green() < 200 && c.blue() < 90; }
bool IsWaitBackground(QColor c) { return std::abs(c.red() - 0x2a) < 4 && std::abs(c.green() - 0x2a) < 4; }

class Browser : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::EnsureQApplication();
        ui::UiThread::ResetForTesting();
        ASSERT_TRUE(host.Create(kHostTemplate, nullptr));
        host.ShowWindow(ui::SW_SHOW);
        ASSERT_TRUE(host.browser.Create(ui::Rect{8, 8, 508, 328}, &host));
    }
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Navigates and waits until the pane has the document of path.
    bool Load(const std::filesystem::path& path)
    {
        std::string url = UrlOf(path);
        host.browser.Navigate(path.string());
        return PumpUntil([&] { return host.Has(SimpleBrowser::NOTIFY_DOCUMENT_COMPLETE, url); }, 30000);
    }
    std::filesystem::path Page(const char* name, const std::string& html)
    {
        std::filesystem::path path = dir / name;
        WriteFileBytes(path, html);
        return path;
    }
    // Waits until a grab of the pane passes test (the engine paints a little
    // after it reports the document complete).
    bool PaintedSoThat(const std::function<bool(const QImage&)>& test)
    {
        return PumpUntil([&] { return test(Grab(host.browser)); }, 10000);
    }

    TempDir dir;
    HostPage host;
};

} // namespace

TEST(BrowserPane, DoesNothingWithoutAWindow)
{
    testing_support::EnsureQApplication();
    SimpleBrowser browser;
    browser.Navigate("/tmp/anything.html");
    browser.Clear();
    EXPECT_FALSE(browser.GetDocument());
    EXPECT_EQ(browser.GetView(), nullptr);
    EXPECT_FALSE(browser.Create(ui::Rect{0, 0, 100, 100}, nullptr)) << "a pane needs a page to live on";
}

TEST_F(Browser, CreateLeavesABlankFirstDocumentInAPaneFillingItsRectangle)
{
    auto document = host.browser.GetDocument();
    ASSERT_TRUE(document) << "Create waits for the first document";
    EXPECT_EQ(document->url, "about:blank");
    EXPECT_EQ(host.browser.GetDlgCtrlID(), ID_WEB_PREVIEW);
    EXPECT_EQ(host.browser.GetClientRect(), (ui::Rect{0, 0, 500, 320}));
    QWebEngineView* view = host.browser.GetView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->size(), QSize(498, 318)) << "the view fills the area inside the border";

    // The view follows the pane's size.
    host.browser.MoveWindow(ui::Rect{8, 8, 308, 208});
    EXPECT_EQ(view->size(), QSize(298, 198));
}

TEST_F(Browser, LocalPageRendersAndItsNotificationsArriveInOrder)
{
    // No character set declared: the page is read as UTF-8.
    auto path = Page("local page.html", "<html><head><title>Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x93 ok</title></head>"
                                        "<body style='background:#00c000'></body></html>");
    std::string url = UrlOf(path);
    host.records.clear();
    ASSERT_TRUE(Load(path));

    int before = host.IndexOf(SimpleBrowser::NOTIFY_BEFORE_NAVIGATE2, url);
    int begin = host.IndexOf(SimpleBrowser::NOTIFY_DOWNLOAD_BEGIN, "");
    int navigated = host.IndexOf(SimpleBrowser::NOTIFY_NAVIGATE_COMPLETE2, url);
    int shown = host.IndexOf(SimpleBrowser::NOTIFY_DOCUMENT_SHOWN, url);
    int downloaded = host.IndexOf(SimpleBrowser::NOTIFY_DOWNLOAD_COMPLETE, "");
    int complete = host.IndexOf(SimpleBrowser::NOTIFY_DOCUMENT_COMPLETE, url);
    // (The blank first document may still report its title after Create.)
    EXPECT_GE(before, 0);
    EXPECT_GT(begin, before);
    EXPECT_GT(navigated, begin);
    EXPECT_GT(shown, navigated);
    EXPECT_GT(downloaded, shown);
    EXPECT_GT(complete, downloaded);
    EXPECT_EQ(host.Of(SimpleBrowser::NOTIFY_DOCUMENT_COMPLETE).size(), 1u);
    EXPECT_EQ(host.Of(SimpleBrowser::NOTIFY_DOCUMENT_SHOWN).size(), 1u);
    for (const auto& r : host.records) {
        EXPECT_EQ(r.from, &host.browser);
        EXPECT_EQ(r.id, static_cast<std::uintptr_t>(ID_WEB_PREVIEW));
    }
    auto progress = host.Of(SimpleBrowser::NOTIFY_PROGRESS_CHANGE);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().progress, 100);
    EXPECT_EQ(progress.back().progressMax, 100);
    auto titles = host.Of(SimpleBrowser::NOTIFY_TITLE_CHANGE);
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles.back().text, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x93 ok");

    auto document = host.browser.GetDocument();
    ASSERT_TRUE(document);
    EXPECT_EQ(document->url, url);
    EXPECT_TRUE(PaintedSoThat([](const QImage& image) { return Share(image, IsGreen) > 0.95; }));
}

TEST_F(Browser, WaitPageRendersItsAnimationFromInsideTheArchive)
{
    testing_support::ScopedTemporaryBase tmp(dir.Path().string());
    CPelmarkToolsRavelinApp app;
    std::string waitPage;
    ASSERT_TRUE(app.ExtractWaitPage(waitPage));
    ASSERT_TRUE(Load(waitPage));

    // The dark page with the amber dots of the animation in its middle.
    QImage first;
    ASSERT_TRUE(PaintedSoThat([&](const QImage& image) {
        first = image;
        QImage middle = image.copy(image.width() / 2 - 100, image.height() / 2 - 100, 200, 200);
        return Share(image, IsWaitBackground) > 0.8 && Share(middle, IsAmber) > 0.01 && Share(image, IsAmber) < 0.05;
    }));
    // It moves: a later picture differs in the ring.
    EXPECT_TRUE(PumpUntil([&] { return Grab(host.browser) != first; }, 3000));
    app.CleanTempWorkFolder();
}

TEST_F(Browser, CancelledNavigationLeavesThePageAsItWas)
{
    auto a = Page("a.html", "<html><body style='background:#00c000'></body></html>");
    auto b = Page("b.html", "<html><body style='background:#0000c0'></body></html>");
    ASSERT_TRUE(Load(a));
    ASSERT_TRUE(PaintedSoThat([](const QImage& image) { return Share(image, IsGreen) > 0.95; }));

    host.cancelWhen = "b.html";
    host.records.clear();
    QSignalSpy finished(host.browser.GetView()->page(), &QWebEnginePage::loadFinished);
    host.browser.Navigate(b.string());
    ASSERT_TRUE(PumpUntil([&] { return finished.count() > 0; }));
    QTest::qWait(300);

    // The parent was asked, and heard nothing more of it.
    ASSERT_EQ(host.records.size(), 1u);
    EXPECT_EQ(host.records[0].code, SimpleBrowser::NOTIFY_BEFORE_NAVIGATE2);
    EXPECT_EQ(host.records[0].url, UrlOf(b));
    EXPECT_EQ(host.browser.GetDocument()->url, UrlOf(a));
    EXPECT_GT(Share(Grab(host.browser), IsGreen), 0.95);

    // A later navigation to the same address that is let through is heard of in full.
    host.cancelWhen.clear();
    ASSERT_TRUE(Load(b));
    EXPECT_TRUE(host.Has(SimpleBrowser::NOTIFY_NAVIGATE_COMPLETE2, UrlOf(b)));
    EXPECT_TRUE(PaintedSoThat([](const QImage& image) { return Share(image, IsBlue) > 0.95; }));
}

TEST_F(Browser, NavigationsAskedForWhileAPageLoadsAreHeardOfInFull)
{
    // The wait page is on its way (already committed, not yet loaded) when
    // the job asks for the next page, as a fast preview job does.
    auto wait = Page("wait.html", "<html><body style='background:#00c000'></body></html>");
    auto superseded = Page("superseded.html", "<html><body></body></html>");
    auto preview = Page("preview.html", "<html><body style='background:#0000c0'></body></html>");
    bool asked = false;
    host.onRecord = [&](const HostPage::Record& r) {
        if (!asked && r.code == SimpleBrowser::NOTIFY_NAVIGATE_COMPLETE2 && r.url == UrlOf(wait)) {
            asked = true;
            host.browser.Navigate(superseded.string());
            host.browser.Navigate(preview.string()); // replaces the one still waiting
        }
    };
    host.records.clear();
    host.browser.Navigate(wait.string());
    ASSERT_TRUE(PumpUntil([&] { return host.Has(SimpleBrowser::NOTIFY_DOCUMENT_COMPLETE, UrlOf(preview)); }, 30000))
        << "the page asked for last is reported loaded";
    ASSERT_TRUE(asked);
    EXPECT_LT(host.IndexOf(SimpleBrowser::NOTIFY_DOCUMENT_COMPLETE, UrlOf(wait)),
              host.IndexOf(SimpleBrowser::NOTIFY_BEFORE_NAVIGATE2, UrlOf(preview)))
        << "the wait page ended before the next load began";
    EXPECT_FALSE(host.Has(SimpleBrowser::NOTIFY_BEFORE_NAVIGATE2, UrlOf(superseded)));
    EXPECT_EQ(host.Of(SimpleBrowser::NOTIFY_DOCUMENT_COMPLETE).size(), 2u);
    EXPECT_EQ(host.browser.GetDocument()->url, UrlOf(preview));
    EXPECT_TRUE(PaintedSoThat([](const QImage& image) { return Share(image, IsBlue) > 0.95; }));
}

// A page whose load never ends on its own: its picture is a pipe that
// nobody writes to, so the engine waits for it until the pipe is closed.
class NeverEndingPicture {
public:
    explicit NeverEndingPicture(const std::filesystem::path& path) : m_path(path)
    {
        made = ::mkfifo(path.c_str(), 0600) == 0;
    }
    ~NeverEndingPicture()
    {
        // A reader still waiting gets the end of the pipe.
        int fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        ::unlink(m_path.c_str());
    }
    bool made = false;

private:
    std::filesystem::path m_path;
};

TEST_F(Browser, ALoadThatOutlastsTheQueuesLimitIsStoppedBeforeTheWaitingOneStarts)
{
    NeverEndingPicture never(dir.Path() / "never.png");
    ASSERT_TRUE(never.made);
    auto stuck = Page("stuck.html", "<html><body style='background:#00c000'><img src='never.png'></body></html>");
    auto preview = Page("preview.html", "<html><body style='background:#0000c0'></body></html>");
    host.browser.SetLoadQueueLimitForTesting(400);
    // What the engine itself reports, in order.
    QWebEnginePage* engine = host.browser.GetView()->page();
    std::vector<std::pair<QWebEngineLoadingInfo::LoadStatus, std::string>> loads;
    QObject watch; // ends the connection with the test
    QObject::connect(engine, &QWebEnginePage::loadingChanged, &watch, [&](const QWebEngineLoadingInfo& info) {
        loads.emplace_back(info.status(), info.url().toString().toStdString());
    });
    const auto indexOf = [&](QWebEngineLoadingInfo::LoadStatus status, const std::string& url) {
        auto it = std::find(loads.begin(), loads.end(), std::make_pair(status, url));
        return it == loads.end() ? -1 : static_cast<int>(it - loads.begin());
    };

    host.records.clear();
    host.browser.Navigate(stuck.string());
    ASSERT_TRUE(PumpUntil([&] { return host.Has(SimpleBrowser::NOTIFY_NAVIGATE_COMPLETE2, UrlOf(stuck)); }));
    host.browser.Navigate(preview.string());
    QTest::qWait(200);
    EXPECT_FALSE(host.Has(SimpleBrowser::NOTIFY_BEFORE_NAVIGATE2, UrlOf(preview))) << "it waits within the limit";
    ASSERT_TRUE(PumpUntil([&] { return host.Has(SimpleBrowser::NOTIFY_DOCUMENT_COMPLETE, UrlOf(preview)); }, 15000))
        << "the page asked for once the limit passed is reported loaded";

    const int stopped = indexOf(QWebEngineLoadingInfo::LoadStoppedStatus, UrlOf(stuck));
    const int started = indexOf(QWebEngineLoadingInfo::LoadStartedStatus, UrlOf(preview));
    ASSERT_GE(stopped, 0) << "the stuck load was stopped";
    EXPECT_LT(stopped, started) << "and had ended before the waiting one began";
    EXPECT_LT(host.IndexOf(SimpleBrowser::NOTIFY_DOWNLOAD_COMPLETE, ""),
              host.IndexOf(SimpleBrowser::NOTIFY_BEFORE_NAVIGATE2, UrlOf(preview)));
    EXPECT_FALSE(host.Has(SimpleBrowser::NOTIFY_DOCUMENT_COMPLETE, UrlOf(stuck))) << "a stopped load shows nothing new";
    EXPECT_EQ(host.browser.GetDocument()->url, UrlOf(preview));
    EXPECT_TRUE(PaintedSoThat([](const QImage& image) { return Share(image, IsBlue) > 0.95; }));

    // A load nobody waits behind is left to run, however long it takes; and
    // emptying the pane ends the wait of a navigation it drops.
    loads.clear();
    host.records.clear();
    host.browser.Navigate(stuck.string());
    ASSERT_TRUE(PumpUntil([&] { return host.Has(SimpleBrowser::NOTIFY_NAVIGATE_COMPLETE2, UrlOf(stuck)); }));
    QTest::qWait(1200);
    EXPECT_EQ(indexOf(QWebEngineLoadingInfo::LoadStoppedStatus, UrlOf(stuck)), -1);
    // The limit shorter than the emptying load itself: only Clear ending the
    // wait keeps the limit from stopping that load (and the pane from
    // keeping the page it was to empty).
    host.browser.SetLoadQueueLimitForTesting(1);
    host.browser.Navigate(preview.string());
    host.browser.Clear();
    QTest::qWait(1200);
    EXPECT_FALSE(host.Has(SimpleBrowser::NOTIFY_BEFORE_NAVIGATE2, UrlOf(preview)));
    EXPECT_TRUE(PaintedSoThat([](const QImage& image) { return Share(image, IsGreen) == 0.0; }));
}

// A long page in the form of the preview: tens of thousands of paragraphs
// of styled runs on one line.
std::string LongPage()
{
    std::string page = "<Html><head><meta charset=\"utf-8\"></head><body>";
    for (int i = 0; i < 60000; ++i)
        page += "<p><span style=\"font-family:Calibri;font-size:11pt;\">Paragraph " + std::to_string(i) +
                " of the operating manual, with the words a manual has</span> and more of them.</p>";
    return page + "</body> </html>";
}

TEST_F(Browser, ALongPageShowsWhileItStillLoadsAndADestroyedPaneEndsItsLoad)
{
    auto path = Page("long.html", LongPage());
    const std::string url = UrlOf(path);
    host.records.clear();
    host.browser.Navigate(path.string());
    ASSERT_TRUE(PumpUntil([&] { return host.Has(SimpleBrowser::NOTIFY_DOCUMENT_SHOWN, url); }, 30000));
    // (A load that ends reports its document shown, then its end, at once.)
    ASSERT_FALSE(host.Has(SimpleBrowser::NOTIFY_DOWNLOAD_COMPLETE, "")) << "shown only as its load ended";
    EXPECT_LT(host.IndexOf(SimpleBrowser::NOTIFY_NAVIGATE_COMPLETE2, url),
              host.IndexOf(SimpleBrowser::NOTIFY_DOCUMENT_SHOWN, url));
    EXPECT_TRUE(PaintedSoThat([](const QImage& image) {
        return Share(image, [](QColor c) { return c.value() < 96; }) > 0.005;
    })) << "its first part is drawn";

    // Destroyed while it loads: the view and the engine's page go at once,
    // and nothing more of the load reaches the parent.
    QPointer<QWebEngineView> view = host.browser.GetView();
    QPointer<QWebEnginePage> engine = view->page();
    host.records.clear();
    host.browser.DestroyWindow();
    EXPECT_TRUE(view.isNull());
    EXPECT_TRUE(engine.isNull());
    EXPECT_FALSE(host.browser.IsWindow());
    EXPECT_EQ(host.browser.GetView(), nullptr);
    EXPECT_FALSE(host.browser.GetDocument());
    host.browser.Navigate(path.string());
    QTest::qWait(500);
    EXPECT_TRUE(host.records.empty());
    EXPECT_TRUE(host.IsWindow()) << "the page stays";
}

TEST_F(Browser, FramesInsideThePageAreNotThePanesBusiness)
{
    auto frame = Page("frame.html", "<html><body style='background:#0000c0'></body></html>");
    auto outer = Page("outer.html", "<html><body style='margin:0;background:#00c000'>"
                                    "<iframe src='frame.html' style='border:0;width:200px;height:200px'></iframe>"
                                    "</body></html>");
    host.cancelWhen = "frame.html"; // would stop the frame if it were asked
    host.records.clear();
    ASSERT_TRUE(Load(outer));
    EXPECT_EQ(host.Of(SimpleBrowser::NOTIFY_BEFORE_NAVIGATE2).size(), 1u);
    EXPECT_FALSE(host.Has(SimpleBrowser::NOTIFY_BEFORE_NAVIGATE2, UrlOf(frame)));
    EXPECT_FALSE(host.Has(SimpleBrowser::NOTIFY_DOCUMENT_COMPLETE, UrlOf(frame)));
    EXPECT_TRUE(PaintedSoThat([](const QImage& image) { return Share(image, IsBlue) > 0.15; }))
        << "the frame loaded";
}

TEST_F(Browser, RemoteAddressesAreNeverRequested)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = listener.nextPendingConnection()) {
            ++connections;
            socket->close();
        }
    });
    std::string remote = "http://127.0.0.1:" + std::to_string(listener.serverPort());

    // Pictures, style sheets, frames and links of a local page.
    auto page = Page("remote.html", "<html><head><link rel='stylesheet' href='" + remote + "/style.css'></head>"
                                    "<body><img src='" + remote + "/picture.png'>"
                                    "<iframe src='" + remote + "/frame.html'></iframe>"
                                    "<a href='" + remote + "/link.html'>link</a></body></html>");
    ASSERT_TRUE(Load(page));
    // The pane sent straight to the address.
    host.browser.Navigate(remote + "/direct.html");
    ASSERT_TRUE(PumpUntil([&] { return host.Has(SimpleBrowser::NOTIFY_DOCUMENT_COMPLETE, remote + "/direct.html"); },
                          30000))
        << "the pane shows its error page for an address it may not reach";
    QTest::qWait(500);
    EXPECT_EQ(connections, 0);
}

TEST_F(Browser, NavigateFromAJobsThreadLoadsThePage)
{
    SilentHostPage silent; // answers no notification: nothing is ever cancelled
    ASSERT_TRUE(silent.Create(kHostTemplate, nullptr));
    ASSERT_TRUE(silent.browser.Create(ui::Rect{0, 0, 300, 200}, &silent));
    auto path = Page("from job.html", "<html><head><title>from the job</title></head><body></body></html>");
    std::atomic<bool> returned{false};
    ui::WorkerThread::Start(
        [&]() -> unsigned {
            silent.browser.Navigate(path.string());
            returned = true;
            return 1;
        },
        &silent);
    ASSERT_TRUE(PumpUntil([&] {
        auto document = silent.browser.GetDocument();
        return returned && document && document->url == UrlOf(path) && document->title == "from the job";
    }, 30000));
    EXPECT_TRUE(PumpUntil([&] { return !ui::WorkerThread::HasJobs(&silent); }));
}

TEST_F(Browser, RightClicksAndKeysNeverReachThePage)
{
    auto form = Page("form.html", "<html><head><style>"
                                  "input { position:absolute; left:0; top:0; width:400px; height:100px; font-size:40px;"
                                  " border:1px solid #ccc; outline:none }"
                                  "input:focus { outline:4px solid #ff00ff }"
                                  "</style></head><body style='margin:0'><form action='submitted.html'>"
                                  "<input name='q'></form></body></html>");
    ASSERT_TRUE(Load(form));
    QWebEngineView* view = host.browser.GetView();
    QApplication::setActiveWindow(host.GetSafeHwnd());
    view->setFocus();
    QWidget* target = view->focusProxy() ? view->focusProxy() : view;
    // The field's ring (magenta here) shows while it has the keyboard.
    auto hasRing = [](const QImage& image) {
        return Share(image, [](QColor c) { return c.red() > 200 && c.blue() > 200 && c.green() < 60; }) > 0.005;
    };
    auto typed = [](const QImage& image) {
        return Share(image.copy(6, 6, 388, 88), [](QColor c) { return c.lightness() < 100; }) > 0.01;
    };
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(200, 50)); // a left click goes through
    ASSERT_TRUE(PaintedSoThat(hasRing)) << "the field has the keyboard";
    host.records.clear();

    QTest::mouseClick(target, Qt::RightButton, {}, QPoint(200, 50));
    QTest::keyClicks(target, "WWWW");
    QTest::keyClick(target, Qt::Key_Return); // five keys
    QTest::qWait(500);
    EXPECT_EQ(view->lastContextMenuRequest(), nullptr) << "the engine never saw the right click";
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    QImage after = Grab(host.browser);
    EXPECT_FALSE(typed(after)) << "no letter reached the field";
    EXPECT_FALSE(hasRing(after)) << "the first key moved the keyboard on, as Tab does";
    EXPECT_TRUE(host.Of(SimpleBrowser::NOTIFY_BEFORE_NAVIGATE2).empty());

    // Keys without a letter or a name of their own are keys too.
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(200, 50));
    ASSERT_TRUE(PaintedSoThat(hasRing));
    QTest::keyClicks(target, "@,#"); // an odd count: Tab cycles between the field and the rest
    QTest::qWait(500);
    after = Grab(host.browser);
    EXPECT_FALSE(typed(after));
    EXPECT_FALSE(hasRing(after));
}

TEST_F(Browser, ClearEmptiesThePaneAndADestroyedPaneIsInert)
{
    auto a = Page("a.html", "<html><head><title>A</title></head><body style='background:#00c000'></body></html>");
    ASSERT_TRUE(Load(a));
    host.browser.Clear();
    EXPECT_TRUE(PaintedSoThat([](const QImage& image) { return Share(image, IsGreen) == 0.0; }));
    ASSERT_TRUE(PumpUntil([&] { return host.browser.GetDocument() && host.browser.GetDocument()->url != UrlOf(a); }));

    host.DestroyWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(host.browser.IsWindow());
    EXPECT_EQ(host.browser.GetView(), nullptr);
    EXPECT_FALSE(host.browser.GetDocument());
    host.records.clear();
    host.browser.Navigate(a.string());
    QTest::qWait(200);
    EXPECT_TRUE(host.records.empty());
}
