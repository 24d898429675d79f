// File names as bytes: how a name is shown, how a shown path is taken back to
// the bytes it stands for, file addresses made from bytes and read back; and
// the desktop's file dialogs (Qt's own here: the tests run offscreen), opened
// through the dialog service and worked as a user works them.
#include "platform/ui/FileNames.h"
#include "platform/ui/QtDialogService.h"
#include "tests/support/TempDir.h"
#include "tests/wizard/support/FileDialogDriver.h"
#include "tests/wizard/support/ScriptedDialogService.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QRegularExpression>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

std::vector<std::string> Sorted(std::vector<std::string> paths)
{
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The service's dialogs, each worked by the test's act once it is open.
class FileDialog : public ::testing::Test {
protected:
    void SetUp() override { testing_support::EnsureQApplication(); }

    bool OpenFiles(const ui::FileDialogRequest& request, std::vector<std::string>& files,
                   const std::function<void(QFileDialog&)>& act)
    {
        testing_support::FileDialogDriver driver(act);
        const bool chosen = desktop.GetOpenFileNames(request, files);
        EXPECT_TRUE(driver.Acted()) << "no file dialog opened";
        return chosen;
    }
    bool BrowseFolder(const ui::FolderDialogRequest& request, std::string& folder,
                      const std::function<void(QFileDialog&)>& act)
    {
        testing_support::FileDialogDriver driver(act);
        const bool chosen = desktop.BrowseForFolder(request, folder);
        EXPECT_TRUE(driver.Acted()) << "no folder dialog opened";
        return chosen;
    }
    // Everything the dialog lists once it has listed expected (a moment
    // longer, so that what should not be there has had its chance).
    static QStringList ListedOnce(QFileDialog& dialog, const QStringList& expected)
    {
        EXPECT_TRUE(testing_support::WaitUntilListed(dialog, expected))
            << testing_support::Listed(dialog).join(QLatin1Char('|')).toStdString();
        QTest::qWait(200);
        QStringList listed = testing_support::Listed(dialog);
        listed.sort();
        return listed;
    }
    static bool NewFolderOffered(const QFileDialog& dialog)
    {
        auto* button = dialog.findChild<QToolButton*>(QStringLiteral("newFolderButton"));
        return button && button->isVisible() && button->isEnabled();
    }

    TempDir base;
    ui::QtDialogService desktop;
};

} // namespace

TEST(FileNames, NameShownWithReplacementCharactersWhereItIsNotUtf8)
{
    EXPECT_EQ(ui::ToDisplay("caf\xC3\xA9.docm"), U("caf\u00E9.docm"));
    EXPECT_EQ(ui::ToDisplay("caf\xE9.docm"), U("caf\uFFFD.docm"));
    EXPECT_TRUE(ui::ShowsAsItIs("caf\xC3\xA9 \xE2\x82\xAC.docm"));
    EXPECT_TRUE(ui::ShowsAsItIs(""));
    EXPECT_FALSE(ui::ShowsAsItIs("caf\xE9.docm"));
    EXPECT_FALSE(ui::ShowsAsItIs("\xC3"));            // cut in the middle of a character
    EXPECT_FALSE(ui::ShowsAsItIs("\xC0\xAF"));        // an over-long "/"
}

TEST(FileNames, ShownPathTakenBackToTheBytesOfWhatExists)
{
    TempDir base;
    const std::string root = base.Path().string();
    fs::create_directories(base / "\xC4lter/Sub");
    WriteFileBytes(base / "\xC4lter/Sub/caf\xE9.docm", "PK");
    WriteFileBytes(base / "\xC4lter/r\xE9sum\xE9.docm", "PK");
    WriteFileBytes(base / "\xC4lter/r\xE8sum\xE8.docm", "PK"); // shown like the one above
    WriteFileBytes(base / "plain \xC3\xA9.docm", "PK");
    WriteFileBytes(base / "literal \xEF\xBF\xBD.docm", "PK"); // a name that holds U+FFFD itself

    struct Case {
        QString shown;
        std::string path;
    };
    const Case cases[] = {
        {ui::ToDisplay(root + "/plain \xC3\xA9.docm"), root + "/plain \xC3\xA9.docm"},
        {ui::ToDisplay(root + "/\xC4lter/Sub/caf\xE9.docm"), root + "/\xC4lter/Sub/caf\xE9.docm"},
        // Two names shown alike: the first in byte order.
        {ui::ToDisplay(root + "/\xC4lter/r\xE9sum\xE9.docm"), root + "/\xC4lter/r\xE8sum\xE8.docm"},
        {ui::ToDisplay(root + "/literal \xEF\xBF\xBD.docm"), root + "/literal \xEF\xBF\xBD.docm"},
        {ui::ToDisplay(root + "/\xC4lter/Sub/"), root + "/\xC4lter/Sub/"},
        // Nothing shown that way: the rest stays as spelt.
        {ui::ToDisplay(root + "/\xC4lter/gone\xE9.docm"), root + "/\xC4lter/gone\xEF\xBF\xBD.docm"},
        {ui::ToDisplay(root + "/missing/caf\xE9.docm"), root + "/missing/caf\xEF\xBF\xBD.docm"},
        {QString(), std::string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        EXPECT_EQ(ui::PathFromDisplay(c.shown), c.path);
        EXPECT_EQ(ui::PathFromDisplay(c.shown.toStdString()), c.path);
    }
    // Bytes that exist are taken as they are; relative paths stay relative.
    EXPECT_EQ(ui::PathFromDisplay(root + "/\xC4lter/r\xE9sum\xE9.docm"), root + "/\xC4lter/r\xE9sum\xE9.docm");
    EXPECT_EQ(ui::PathFromDisplay(U("Sub/caf\uFFFD.docm"), root + "/\xC4lter"), root + "/\xC4lter/Sub/caf\xE9.docm");
    const fs::path started = fs::current_path();
    fs::current_path(base / "\xC4lter");
    EXPECT_EQ(ui::PathFromDisplay(U("Sub/caf\uFFFD.docm")), "Sub/caf\xE9.docm");
    fs::current_path(started);
}

TEST(FileNames, FileAddressCarriesThePathBytes)
{
    const QUrl url = ui::LocalFileUrl("/tmp/Alte Platte/caf\xE9 #1?.html");
    EXPECT_TRUE(url.isValid());
    EXPECT_EQ(url.scheme(), "file");
    EXPECT_EQ(url.toEncoded(), QByteArray("file:///tmp/Alte%20Platte/caf%E9%20%231%3F.html"));
    EXPECT_EQ(QUrl(url.toString()).toEncoded(), url.toEncoded()) << "the address survives a trip through its text";
    EXPECT_EQ(ui::LocalFileUrl("/a/b\xC3\xA9.html").toLocalFile(), U("/a/b\u00E9.html"));
    const QUrl relative = ui::LocalFileUrl("page.html");
    EXPECT_EQ(relative.toLocalFile(), QString::fromStdString((fs::current_path() / "page.html").string()));
}

TEST(FileNames, FileAddressGivesBackTheBytesItCarries)
{
    struct Case {
        QUrl url;
        std::string path;
    };
    const Case cases[] = {
        // A desktop's dialog (a portal) spells a Latin-1 name as its bytes.
        {QUrl::fromEncoded("file:///home/u/caf%E9%20r%E9sum%E9.docm"), "/home/u/caf\xE9 r\xE9sum\xE9.docm"},
        {QUrl(QStringLiteral("file:///home/u/%C4rger/caf%E9.docm")), "/home/u/\xC4rger/caf\xE9.docm"},
        {QUrl::fromEncoded("file:///tmp/%D0%9E%D1%82%D1%87%D1%91%D1%82%20%E5%A0%B1%E5%91%8A.docm"),
         "/tmp/\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82 \xE5\xA0\xB1\xE5\x91\x8A.docm"},
        {QUrl::fromLocalFile(U("/tmp/\u041E\u0442\u0447\u0451\u0442 #1?.docm")),
         "/tmp/\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82 #1?.docm"},
        {QUrl::fromEncoded("file://localhost/srv/a%2Bb.docm"), "/srv/a+b.docm"},
        {ui::LocalFileUrl("/tmp/Alte Platte/caf\xE9 #1?.html"), "/tmp/Alte Platte/caf\xE9 #1?.html"},
        // No local file: another host, another scheme, nothing.
        {QUrl::fromEncoded("file://server/share/a.docm"), ""},
        {QUrl(QStringLiteral("https://example.org/a.docm")), ""},
        {QUrl(), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::PathFromFileUrl(c.url), c.path) << c.url.toEncoded().toStdString();
}

// What a user meets in the open dialog of a list: only .docm files in any
// letter case beside the folders, and every file picked comes back as the
// bytes of the file that exists, a name in Cyrillic and Chinese too.
TEST_F(FileDialog, OpenDialogListsDocmFilesOfAnyCaseAndReturnsEveryOneChosen)
{
    const fs::path folder = base / "Einsendungen";
    fs::create_directories(folder / "Sub");
    const std::string cyrillic = "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82 \xE5\xA0\xB1\xE5\x91\x8A.docm";
    for (const std::string& name : {std::string("a.docm"), std::string("B.DOCM"), std::string("c.Docm"), cyrillic,
                                    std::string("notes.txt"), std::string("memo.docx"), std::string("old.docm.bak")})
        WriteFileBytes(folder / name, "PK");

    ui::FileDialogRequest request;
    request.multiSelect = true;
    request.filterDescription = "Docm File(s) (*.Docm)";
    request.filterPattern = "*.Docm";
    request.defaultExtension = "Docm";
    QString title, fileType;
    QStringList listed, filters;
    std::vector<std::string> files{"kept when cancelled"};
    const bool chosen = OpenFiles(request, files, [&](QFileDialog& dialog) {
        title = dialog.windowTitle();
        fileType = testing_support::FileTypeText(dialog);
        filters = dialog.nameFilters();
        dialog.setDirectory(QString::fromStdString(folder.string()));
        listed = ListedOnce(dialog, {"Sub", "a.docm", "B.DOCM", "c.Docm", U(cyrillic.c_str())});
        testing_support::ClickEntry(dialog, "a.docm");
        testing_support::ClickEntry(dialog, "B.DOCM", Qt::ControlModifier);
        testing_support::ClickEntry(dialog, U(cyrillic.c_str()), Qt::ControlModifier);
        testing_support::PressAccept(dialog);
    });
    EXPECT_EQ(title, "Open");
    EXPECT_EQ(fileType, "Docm File(s) (*.Docm)") << "the pattern in use stays out of sight";
    // The desktops' own dialogs compare the pattern as it is spelt: it
    // spells every letter case itself.
    ASSERT_EQ(filters.size(), 1);
    const QRegularExpressionMatch last = QRegularExpression(QStringLiteral("\\(([^()]*)\\)$")).match(filters.front());
    ASSERT_TRUE(last.hasMatch()) << filters.front().toStdString();
    const QString pattern = last.captured(1);
    const QRegularExpression spelt(QRegularExpression::wildcardToRegularExpression(pattern));
    for (const char* name : {"a.docm", "B.DOCM", "c.Docm", "x.dOcM"})
        EXPECT_TRUE(spelt.match(U(name)).hasMatch()) << name << " " << pattern.toStdString();
    for (const char* name : {"old.docm.bak", "memo.docx", "docm"})
        EXPECT_FALSE(spelt.match(U(name)).hasMatch()) << name;
    EXPECT_EQ(listed, (QStringList{"B.DOCM", "Sub", "a.docm", "c.Docm", U(cyrillic.c_str())}));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(Sorted(files), Sorted({(folder / "a.docm").string(), (folder / "B.DOCM").string(), (folder / cyrillic).string()}));
    for (const std::string& file : files)
        EXPECT_TRUE(fs::is_regular_file(file)) << file;

    // Cancelled: false, and the list given is left alone.
    files = {"kept when cancelled"};
    EXPECT_FALSE(OpenFiles(request, files, [](QFileDialog& dialog) { dialog.reject(); }));
    EXPECT_EQ(files, std::vector<std::string>{"kept when cancelled"});
}

// The main page's dialog: one file that must exist, opened with "*.docm" as
// the file name; a name typed without an extension gets ".docm", one that
// names nothing is refused. The next dialog opens in the folder of the last
// choice.
TEST_F(FileDialog, SingleFileDialogTakesATypedNameWithTheDefaultExtension)
{
    const fs::path folder = base / "Berichte";
    fs::create_directories(folder);
    const std::string chinese = "\xE5\xB9\xB4\xE5\xBA\xA6\xE6\x8A\xA5\xE5\x91\x8A"; // 年度报告
    WriteFileBytes(folder / (chinese + ".docm"), "PK");
    WriteFileBytes(folder / "other.docm", "PK");

    ui::FileDialogRequest request;
    request.fileMustExist = true;
    request.filterDescription = ".Docm Files (*.docm)";
    request.filterPattern = "*.docm";
    request.defaultExtension = "docm";
    request.initialFileName = "*.docm";
    QString startName, fileType, refusal;
    bool stayedOpen = false;
    std::vector<std::string> files;
    ASSERT_TRUE(OpenFiles(request, files, [&](QFileDialog& dialog) {
        startName = testing_support::FileNameText(dialog);
        fileType = testing_support::FileTypeText(dialog);
        dialog.setDirectory(QString::fromStdString(folder.string()));
        ListedOnce(dialog, {"other.docm"});
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        // A name that does not exist: the dialog says so and stays open.
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                refusal = box->text();
                box->accept();
            }
        });
        name->clear();
        testing_support::TypeKeys(name, U("missing"));
        QTest::keyClick(name, Qt::Key_Return);
        stayedOpen = dialog.isVisible();
        name->clear();
        testing_support::TypeKeys(name, U(chinese.c_str()));
        QTest::keyClick(name, Qt::Key_Return);
    }));
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(refusal.contains("missing.docm")) << refusal.toStdString();
    EXPECT_EQ(startName, "*.docm");
    EXPECT_EQ(fileType, ".Docm Files (*.docm)");
    EXPECT_EQ(files, std::vector<std::string>{(folder / (chinese + ".docm")).string()});

    // The next dialog opens where the last choice was made, not where a
    // cancelled dialog was left.
    QString opensIn;
    OpenFiles(request, files, [&](QFileDialog& dialog) {
        opensIn = dialog.directory().absolutePath();
        dialog.setDirectory(QString::fromStdString(base.Path().string()));
    });
    EXPECT_EQ(opensIn.toStdString(), folder.string()) << "the user is not sent back each time";
    OpenFiles(request, files, [&](QFileDialog& dialog) { opensIn = dialog.directory().absolutePath(); });
    EXPECT_EQ(opensIn.toStdString(), folder.string());
    // That folder gone meanwhile: the dialog still opens, and a choice elsewhere works.
    fs::remove_all(folder);
    WriteFileBytes(base / "neu.docm", "PK");
    files.clear();
    EXPECT_TRUE(OpenFiles(request, files, [&](QFileDialog& dialog) {
        dialog.setDirectory(QString::fromStdString(base.Path().string()));
        ListedOnce(dialog, {"neu.docm"});
        testing_support::ClickEntry(dialog, "neu.docm");
        testing_support::PressAccept(dialog);
    }));
    EXPECT_EQ(files, std::vector<std::string>{(base / "neu.docm").string()});
}

// The folder browsers: folders only; the save page's offers a new folder,
// the search's does not. A folder picked in the list, or the folder shown
// when none is picked, comes back.
TEST_F(FileDialog, FolderBrowserListsFoldersOnlyAndReturnsTheOneChosen)
{
    const fs::path top = base / "Ziel";
    const std::string omega = "Ausgabe \xCE\xA9";
    fs::create_directories(top / omega / "2019");
    fs::create_directories(top / "plain");
    WriteFileBytes(top / "file.docm", "PK");

    ui::FolderDialogRequest save;
    save.title = "Select path to save repaired file(s)";
    save.newFolderButton = true;
    QString title;
    QStringList listed;
    bool newFolder = false;
    std::string folder;
    ASSERT_TRUE(BrowseFolder(save, folder, [&](QFileDialog& dialog) {
        title = dialog.windowTitle();
        dialog.setDirectory(QString::fromStdString(top.string()));
        listed = ListedOnce(dialog, {"plain", U(omega.c_str())});
        newFolder = NewFolderOffered(dialog);
        testing_support::ClickEntry(dialog, U(omega.c_str()));
        testing_support::PressAccept(dialog);
    }));
    EXPECT_EQ(title, "Select path to save repaired file(s)");
    EXPECT_EQ(listed, (QStringList{U(omega.c_str()), "plain"}));
    EXPECT_TRUE(newFolder);
    EXPECT_EQ(folder, (top / omega).string());

    ui::FolderDialogRequest search;
    search.title = "Select folder to search file(s)";
    folder.clear();
    ASSERT_TRUE(BrowseFolder(search, folder, [&](QFileDialog& dialog) {
        ListedOnce(dialog, {"2019"});
        newFolder = NewFolderOffered(dialog);
        testing_support::PressAccept(dialog);
    }));
    EXPECT_FALSE(newFolder);
    EXPECT_EQ(folder, (top / omega).string());

    folder = "kept";
    EXPECT_FALSE(BrowseFolder(search, folder, [](QFileDialog& dialog) { dialog.reject(); }));
    EXPECT_EQ(folder, "kept");
}

// Where each dialog opens: a folder dialog in the folder chosen last (not
// its parent: choosing it again leaves it as it is), or in the folder the
// caller names (the destination typed on the save page); a file dialog in
// the folder of the file chosen last, whatever folder was chosen since.
TEST_F(FileDialog, EachDialogOpensWhereItsLastChoiceWasMade)
{
    const fs::path documents = base / "Dokumente";
    const fs::path out = base / "x" / "out5";
    const fs::path typed = base / "Gespeichert \xC3\x84rger";
    for (const fs::path& folder : {documents, out, typed})
        fs::create_directories(folder);
    WriteFileBytes(documents / "a.docm", "PK");

    ui::FileDialogRequest open;
    open.filterDescription = ".Docm Files (*.docm)";
    open.filterPattern = "*.docm";
    std::vector<std::string> files;
    ASSERT_TRUE(OpenFiles(open, files, [&](QFileDialog& dialog) {
        dialog.setDirectory(QString::fromStdString(documents.string()));
        ListedOnce(dialog, {"a.docm"});
        testing_support::ClickEntry(dialog, "a.docm");
        testing_support::PressAccept(dialog);
    }));

    ui::FolderDialogRequest browse;
    std::string folder;
    ASSERT_TRUE(BrowseFolder(browse, folder, [&](QFileDialog& dialog) {
        dialog.setDirectory(QString::fromStdString(out.parent_path().string()));
        ListedOnce(dialog, {"out5"});
        testing_support::ClickEntry(dialog, "out5");
        testing_support::PressAccept(dialog);
    }));
    ASSERT_EQ(folder, out.string());

    // What each dialog opens in, and what Choose with nothing picked gives.
    const auto opensIn = [](std::string& where) {
        return [&where](QFileDialog& dialog) {
            where = ui::PathFromDisplay(dialog.directoryUrl().toLocalFile());
            testing_support::PressAccept(dialog);
        };
    };
    std::string where;
    for (int again = 0; again < 2; ++again) {
        folder.clear();
        EXPECT_TRUE(BrowseFolder(browse, folder, opensIn(where)));
        EXPECT_EQ(where, out.string());
        EXPECT_EQ(folder, out.string()) << "the dialog does not climb a level each time";
    }
    browse.initialFolder = typed.string();
    EXPECT_TRUE(BrowseFolder(browse, folder, opensIn(where)));
    EXPECT_EQ(where, typed.string());
    EXPECT_EQ(folder, typed.string());

    OpenFiles(open, files, opensIn(where));
    EXPECT_EQ(where, documents.string());
}

// GTK's dialog lists a name that is not UTF-8 but answers with a local
// address made from the name as shown, U+FFFD in place of its bytes, which
// names nothing. Qt's dialog here is made to answer so; each such path comes
// back as the bytes of what it shows, in the file and in the folder dialog.
// A name that holds U+FFFD itself is taken as it is, and a path shown so
// that matches nothing stays as spelt (the page then finds nothing there).
TEST_F(FileDialog, APathAnsweredWithReplacementCharactersComesBackAsTheNamesBytes)
{
    const fs::path folder = base / "Alt \xC4rger"; // Latin-1, as copied from an old disk
    fs::create_directories(folder / "Sitzungen \xFC" "ber 2019");
    const fs::path latin1 = folder / "caf\xE9 r\xE9sum\xE9.docm";
    const fs::path literal = base / "literal \xEF\xBF\xBD.docm"; // holds U+FFFD itself
    const fs::path plain = base / "plain.docm";
    for (const fs::path& file : {latin1, literal, plain})
        WriteFileBytes(file, "PK");
    const auto shown = [](const fs::path& path) { return ui::ToDisplay(path.string()); };
    const auto answer = [](const QStringList& paths) {
        return [paths](QFileDialog& dialog) { testing_support::AnswerWithShownPaths(dialog, paths); };
    };

    ui::FileDialogRequest list;
    list.multiSelect = true;
    list.filterDescription = "Docm File(s) (*.Docm)";
    list.filterPattern = "*.Docm";
    std::vector<std::string> files;
    ASSERT_TRUE(OpenFiles(list, files, answer({shown(latin1), shown(literal), shown(plain)})));
    EXPECT_EQ(Sorted(files), Sorted({latin1.string(), literal.string(), plain.string()}));

    const std::string gone = (folder / "gone\xE9.docm").string();
    ASSERT_TRUE(OpenFiles(list, files, answer({ui::ToDisplay(gone)})));
    EXPECT_EQ(files, std::vector<std::string>{(folder / "gone\xEF\xBF\xBD.docm").string()});

    ui::FolderDialogRequest search;
    search.title = "Select folder to search file(s)";
    std::string chosen;
    ASSERT_TRUE(BrowseFolder(search, chosen, answer({shown(folder / "Sitzungen \xFC" "ber 2019")})));
    EXPECT_EQ(chosen, (folder / "Sitzungen \xFC" "ber 2019").string());
}
