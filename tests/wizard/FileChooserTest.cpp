// File names as bytes: how a name is shown, how a shown path is taken back to
// the bytes it stands for, file addresses made from bytes, and the desktop's
// file chooser, which lists and returns names that are not UTF-8.
#include "platform/ui/FileChooser.h"
#include "platform/ui/FileNames.h"
#include "tests/support/TempDir.h"
#include "tests/wizard/support/ScriptedDialogService.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The rows a chooser lists, as shown.
QStringList Listed(const ui::FileChooser& chooser)
{
    QStringList rows;
    for (int i = 0; i < chooser.Entries()->topLevelItemCount(); ++i)
        rows << chooser.Entries()->topLevelItem(i)->text(0);
    return rows;
}

void ClickRow(ui::FileChooser& chooser, const QString& shown, Qt::KeyboardModifiers modifiers = {})
{
    QTreeWidgetItem* row = chooser.RowShown(shown);
    ASSERT_NE(row, nullptr) << shown.toStdString();
    QTreeWidget* entries = chooser.Entries();
    QTest::mouseClick(entries->viewport(), Qt::LeftButton, modifiers, entries->visualItemRect(row).center());
}

class FileChooserTest : public ::testing::Test {
protected:
    void SetUp() override { testing_support::EnsureQApplication(); }

    // A chooser shown on folder, as the desktop service makes it.
    std::unique_ptr<ui::FileChooser> Open(const std::string& folder, ui::FileChooser::Options options)
    {
        auto chooser = std::make_unique<ui::FileChooser>(nullptr, QString(), std::move(options));
        chooser->show();
        chooser->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(chooser.get()));
        EXPECT_TRUE(chooser->ShowFolder(folder));
        return chooser;
    }
    static ui::FileChooser::Options DocmFiles(bool multiSelect, bool mustExist)
    {
        ui::FileChooser::Options options;
        options.multiSelect = multiSelect;
        options.mustExist = mustExist;
        options.filterDescription = U(".Docm Files (*.docm)");
        options.filterPattern = "*.docm";
        options.defaultExtension = "docm";
        return options;
    }

    TempDir base;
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

TEST(FileChooserPattern, StarAndQuestionMarkWithAsciiLettersInAnyCase)
{
    struct Case {
        const char* name;
        const char* pattern;
        bool matches;
    };
    const Case cases[] = {
        {"report.docm", "*.docm", true},     {"REPORT.DOCM", "*.docm", true},   {"caf\xE9.Docm", "*.docm", true},
        {"report.docm.bak", "*.docm", false}, {"docm", "*.docm", false},        {".docm", "*.docm", true},
        {"a.b.docm", "*.docm", true},        {"x1.docm", "x?.docm", true},       {"x12.docm", "x?.docm", false},
        {"\xC3\x89T\xC3\x89.docm", "\xC3\xA9*", false}, // only ASCII letters fold
        {"anything", "*", true},             {"", "*", true},                   {"", "?", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::FileChooser::Matches(c.name, c.pattern), c.matches) << c.name << " " << c.pattern;
}

// The chooser lists folders and matching files by their bytes, hidden names
// left out, and gives back the bytes of the rows the user clicked.
TEST_F(FileChooserTest, ListsNamesThatAreNotUtf8AndReturnsTheirBytes)
{
    const fs::path folder = base / "Disk \xC4";
    fs::create_directories(folder / "Zeta folder");
    fs::create_directories(folder / "alpha \xE9");
    fs::create_directories(folder / ".cache");
    for (const char* name : {"caf\xE9.docm", "B.DOCM", "notes.txt", ".hidden.docm", "r\xC3\xA9sum\xC3\xA9.docm"})
        WriteFileBytes(folder / name, "PK");
    fs::create_symlink(folder / "gone.docm", folder / "dangling.docm");

    auto chooser = Open(folder.string(), DocmFiles(true, true));
    EXPECT_EQ(chooser->FolderEdit()->text(), ui::ToDisplay(folder.string()));
    EXPECT_EQ(Listed(*chooser), (QStringList{U("alpha \uFFFD"), U("Zeta folder"), U("B.DOCM"), U("caf\uFFFD.docm"),
                                             U("dangling.docm"), U("r\u00E9sum\u00E9.docm")}));

    ClickRow(*chooser, U("caf\uFFFD.docm"));
    ClickRow(*chooser, U("B.DOCM"), Qt::ControlModifier);
    EXPECT_EQ(chooser->FileNameEdit()->text(), U("\"B.DOCM\" \"caf\uFFFD.docm\""));
    QTest::mouseClick(chooser->OpenButton(), Qt::LeftButton);
    EXPECT_EQ(chooser->result(), QDialog::Accepted);
    EXPECT_EQ(chooser->Chosen(), (std::vector<std::string>{(folder / "B.DOCM").string(), (folder / "caf\xE9.docm").string()}));
    EXPECT_EQ(ui::FileChooser::StartFolder(), folder.string()) << "the next chooser starts where this one ended";
}

TEST_F(FileChooserTest, FoldersAreOpenedAndLeftByMouseAndKeyboard)
{
    const fs::path top = base / "top";
    fs::create_directories(top / "Unter\xE9" / "deeper");
    WriteFileBytes(top / "Unter\xE9" / "inner.docm", "PK");
    auto chooser = Open(top.string(), DocmFiles(false, true));

    // A double click opens a folder, Up (Alt+Up) goes back up.
    QTreeWidget* entries = chooser->Entries();
    QTreeWidgetItem* row = chooser->RowShown(U("Unter\uFFFD"));
    ASSERT_NE(row, nullptr);
    const QPoint at = entries->visualItemRect(row).center();
    QTest::mouseClick(entries->viewport(), Qt::LeftButton, {}, at); // a double click's first press
    QTest::mouseDClick(entries->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(chooser->Folder(), (top / "Unter\xE9").string());
    EXPECT_EQ(Listed(*chooser), (QStringList{"deeper", "inner.docm"}));
    QToolButton* up = nullptr;
    for (QToolButton* button : chooser->findChildren<QToolButton*>())
        if (button->text() == "Up")
            up = button;
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Up));
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(chooser->Folder(), top.string());

    // Enter on a folder row opens it; Enter on a file row chooses it.
    entries->setFocus();
    entries->setCurrentItem(chooser->RowShown(U("Unter\uFFFD")));
    QTest::keyClick(entries, Qt::Key_Return);
    EXPECT_EQ(chooser->Folder(), (top / "Unter\xE9").string());
    EXPECT_TRUE(chooser->isVisible());
    entries->setCurrentItem(chooser->RowShown(U("inner.docm")));
    QTest::keyClick(entries, Qt::Key_Return);
    EXPECT_EQ(chooser->result(), QDialog::Accepted);
    EXPECT_EQ(chooser->Chosen(), std::vector<std::string>{(top / "Unter\xE9" / "inner.docm").string()});
}

// Names typed into "File name": a folder opens, a pattern filters, a name
// without a "." gets the default extension, several go in double quotes; a
// name that must exist and does not is reported in the chooser, which stays.
TEST_F(FileChooserTest, TypedNamesAreTakenAsTheUserMeansThem)
{
    const fs::path folder = base / "typed";
    fs::create_directories(folder / "Sub");
    for (const char* name : {"report.docm", "caf\xE9.docm", "other.docm", "memo.DOCX"})
        WriteFileBytes(folder / name, "PK");

    auto chooser = Open(folder.string(), DocmFiles(false, true));
    QLineEdit* name = chooser->FileNameEdit();
    auto typeAndOpen = [&](const QString& text) {
        name->clear();
        testing_support::TypeKeys(name, text);
        QTest::keyClick(name, Qt::Key_Return);
    };
    typeAndOpen(U("*.DOCX"));
    EXPECT_EQ(Listed(*chooser), (QStringList{"Sub", "memo.DOCX"}));
    typeAndOpen(U("*.docm"));
    typeAndOpen(U("missing"));
    EXPECT_TRUE(chooser->isVisible());
    EXPECT_EQ(chooser->Notice()->text(), U("\u201Cmissing.docm\u201D was not found. Check the name and try again."));
    typeAndOpen(U("Sub"));
    EXPECT_EQ(chooser->Folder(), (folder / "Sub").string());
    EXPECT_EQ(name->text(), QString());
    typeAndOpen(U("../caf\uFFFD.docm"));
    EXPECT_EQ(chooser->result(), QDialog::Accepted);
    EXPECT_EQ(chooser->Chosen(), std::vector<std::string>{(folder / "Sub/../caf\xE9.docm").string()});

    // A list's chooser: several names, and one that does not exist goes
    // through (the add step reports it).
    auto several = Open(folder.string(), DocmFiles(true, false));
    several->FileNameEdit()->setText(U("\"report\" \"caf\uFFFD.docm\" \"new one\""));
    QTest::mouseClick(several->OpenButton(), Qt::LeftButton);
    EXPECT_EQ(several->result(), QDialog::Accepted);
    EXPECT_EQ(several->Chosen(), (std::vector<std::string>{(folder / "report.docm").string(),
                                                           (folder / "caf\xE9.docm").string(),
                                                           (folder / "new one.docm").string()}));
}

TEST_F(FileChooserTest, FolderBrowserListsFoldersAndReturnsTheOneChosen)
{
    const fs::path top = base / "dest";
    fs::create_directories(top / "Sicherung \xC4");
    fs::create_directories(top / "plain");
    WriteFileBytes(top / "file.docm", "PK");
    ui::FileChooser::Options options;
    options.chooseFolder = true;
    auto chooser = Open(top.string(), options);
    EXPECT_EQ(Listed(*chooser), (QStringList{"plain", U("Sicherung \uFFFD")}));
    ClickRow(*chooser, U("Sicherung \uFFFD"));
    EXPECT_EQ(chooser->FileNameEdit()->text(), U("Sicherung \uFFFD"));
    QTest::mouseClick(chooser->OpenButton(), Qt::LeftButton);
    EXPECT_EQ(chooser->result(), QDialog::Accepted);
    EXPECT_EQ(chooser->Chosen(), std::vector<std::string>{(top / "Sicherung \xC4").string()});

    // Nothing selected: the folder shown.
    auto current = Open((top / "plain").string(), options);
    QTest::mouseClick(current->OpenButton(), Qt::LeftButton);
    EXPECT_EQ(current->Chosen(), std::vector<std::string>{(top / "plain").string()});

    // A folder that cannot be shown leaves the chooser where it was.
    auto stays = Open(top.string(), options);
    EXPECT_FALSE(stays->ShowFolder((top / "file.docm").string()));
    EXPECT_EQ(stays->Folder(), top.string());
    stays->FolderEdit()->setText(U("nowhere"));
    QTest::keyClick(stays->FolderEdit(), Qt::Key_Return);
    EXPECT_EQ(stays->Folder(), top.string());
    EXPECT_EQ(stays->Notice()->text(), U("\u201Cnowhere\u201D is not a folder."));
    EXPECT_TRUE(stays->isVisible());
}
