// The application's services: the private work folder and its clean-up, the
// embedded files, file names, the message page, picture files and help.
#include "res/ResourceIds.h"
#include "tests/support/TempDir.h"
#include "tests/wizard/support/ScriptedDialogService.h"
#include "wizard/PelmarkToolsRavelinApp.h"
#include "wizard/WorkFolder.h"

#include "platform/Resource.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::ScriptedDialogService;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

class Services : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::EnsureQApplication();
    }
    std::string ExpectedRoot() const { return base.Path().string() + "/trelvane-" + std::to_string(::geteuid()); }
    std::string ResourceBytes(int id) const
    {
        auto bytes = platform::FindResource(id);
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }

    TempDir base;
    testing_support::ScopedTemporaryBase tmp{base.Path().string()};
    CPelmarkToolsRavelinApp app;
};

mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

} // namespace

TEST_F(Services, WorkFolderIsPrivateMadeOnRequestAndGoneAfterCleanUp)
{
    std::string work = app.GetTempWorkFolder();
    EXPECT_EQ(work, ExpectedRoot() + "/sRecDocmTmp/");
    EXPECT_TRUE(fs::is_directory(work));
    EXPECT_EQ(ModeOf(ExpectedRoot()), 0700u);
    EXPECT_EQ(ModeOf(work.substr(0, work.size() - 1)), 0700u);

    fs::create_directories(work + "pkg.docm/word/media");
    WriteFileBytes(work + "pkg.docm/word/media/image1.png", "png");
    WriteFileBytes(work + "Sample.Docm", "zip");
    app.CleanTempWorkFolder();
    EXPECT_FALSE(fs::exists(ExpectedRoot() + "/sRecDocmTmp"));

    // A clean-up with no work folder leaves none behind.
    app.CleanTempWorkFolder();
    EXPECT_FALSE(fs::exists(ExpectedRoot() + "/sRecDocmTmp"));
    EXPECT_EQ(app.GetTempWorkFolder(), work) << "asked again, it is made again";
}

TEST_F(Services, PlantedPrivateFolderNamesAreNeverUsed)
{
    // Each planted thing stands where the private folder would be made; the
    // work folder must end up elsewhere and nothing may reach the victim.
    struct Plant {
        const char* what;
        bool needsPrivileges; // only the superuser can give a folder away
        std::function<void(const std::string& at, const std::string& victim)> make;
    };
    const Plant plants[] = {
        {"link to another folder", false,
         [](const std::string& at, const std::string& victim) { fs::create_directory_symlink(victim, at); }},
        {"folder others may write", false, [](const std::string& at, const std::string&) {
             fs::create_directory(at);
             chmod(at.c_str(), 0777);
         }},
        {"folder of another user", true, [](const std::string& at, const std::string&) {
             fs::create_directory(at);
             chmod(at.c_str(), 0700);
             ASSERT_EQ(chown(at.c_str(), 54321, 54321), 0);
         }},
    };
    std::string notPlanted;
    for (const Plant& plant : plants) {
        SCOPED_TRACE(plant.what);
        if (plant.needsPrivileges && ::geteuid() != 0) {
            notPlanted += std::string(notPlanted.empty() ? "" : ", ") + plant.what;
            continue;
        }
        TempDir victim;
        std::string at = ExpectedRoot();
        fs::remove_all(at);
        plant.make(at, victim.Path().string());
        std::string work = app.GetTempWorkFolder();
        EXPECT_EQ(work.rfind(at + "/", 0), std::string::npos) << work;
        EXPECT_NE(work.find("/sRecDocmTmp/"), std::string::npos);
        std::string written;
        if (app.ExtractTemplatePackage(written)) {
            EXPECT_EQ(written.rfind(work, 0), 0u);
        }
        EXPECT_TRUE(fs::is_empty(victim.Path()));
        app.CleanTempWorkFolder();
        fs::remove(at);
        fs::remove_all(at);
    }
    // The other plants have been checked; say what was left out.
    if (!notPlanted.empty())
        GTEST_SKIP() << "not planted without the superuser's privileges: " << notPlanted;
}

TEST_F(Services, TemporaryFoldersWhoseNamesOthersCouldReplaceAreNotUsed)
{
    // A private folder is only as safe as the folders above it: where
    // another user may rename entries (a folder others may write without the
    // sticky bit) or owns a link on the way, the private folder can be
    // swapped for theirs between our check and our use.
    struct Case {
        const char* what;
        std::function<void(const fs::path& at)> make; // makes base/<what> as `at`
        bool runtime;                                  // given as XDG_RUNTIME_DIR, else as TMPDIR
        const char* expectedUnder;                     // "" the folder given, "target" its link's target, "safe" base/safe, "none" none of these
    };
    auto folder = [](mode_t mode) {
        return [mode](const fs::path& at) {
            fs::create_directories(at);
            chmod(at.c_str(), mode);
        };
    };
    const Case cases[] = {
        {"open folder", folder(0777), false, "none"},
        {"group folder", folder(0770), false, "none"},
        {"sticky open folder", folder(01777), false, ""},
        {"inside an open folder", [](const fs::path& at) {
             fs::create_directories(at);
             chmod(at.parent_path().c_str(), 0777);
         }, false, "none"},
        {"link to a folder", [](const fs::path& at) {
             fs::create_directories(at.parent_path() / "target");
             fs::create_directory_symlink(at.parent_path() / "target", at);
         }, false, "target"},
        {"runtime folder inside an open folder", [](const fs::path& at) {
             fs::create_directories(at);
             chmod(at.c_str(), 0700);
             chmod(at.parent_path().c_str(), 0777);
         }, true, "safe"},
    };
    std::string shared = "/tmp/trelvane-" + std::to_string(::geteuid());
    bool sharedExisted = fs::exists(shared);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir top;
        fs::path at = top / "parent" / "given";
        fs::create_directories(top / "safe");
        chmod((top / "safe").c_str(), 0700);
        c.make(at);
        setenv("TMPDIR", c.runtime ? (top / "safe").c_str() : at.c_str(), 1);
        if (c.runtime)
            setenv("XDG_RUNTIME_DIR", at.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        std::string root = WorkFolder::PrivateRoot();
        unsetenv("XDG_RUNTIME_DIR");
        setenv("TMPDIR", base.Path().c_str(), 1);
        chmod((top / "parent").c_str(), 0700);
        ASSERT_FALSE(root.empty());
        auto under = [&](const fs::path& folderPath) { return root.rfind(folderPath.string() + "/", 0) == 0; };
        std::string expected = c.expectedUnder;
        EXPECT_EQ(under(at), expected.empty()) << root;
        EXPECT_EQ(under(top / "parent" / "target"), expected == "target") << root;
        EXPECT_EQ(under(top / "safe"), expected == "safe") << root;
    }
    if (!sharedExisted)
        fs::remove_all(shared);
}

TEST_F(Services, CleanUpNeverFollowsALinkOutOfTheWorkFolder)
{
    TempDir outside;
    WriteFileBytes(outside / "keep.txt", "precious");
    std::string work = app.GetTempWorkFolder();
    fs::create_directories(work + "pkg/word");
    fs::create_directory_symlink(outside.Path(), work + "pkg/word/media");
    fs::create_symlink(outside / "keep.txt", work + "pkg/link.txt");
    app.CleanTempWorkFolder();
    EXPECT_FALSE(fs::exists(ExpectedRoot() + "/sRecDocmTmp"));
    EXPECT_EQ(ReadFileBytes(outside / "keep.txt"), "precious");

    // The work folder's own name replaced by a link: the link goes, the
    // folder it pointed at is left alone.
    fs::create_directory_symlink(outside.Path(), ExpectedRoot() + "/sRecDocmTmp");
    work = app.GetTempWorkFolder();
    EXPECT_FALSE(fs::is_symlink(ExpectedRoot() + "/sRecDocmTmp"));
    app.CleanTempWorkFolder();
    EXPECT_EQ(ReadFileBytes(outside / "keep.txt"), "precious");
}

TEST(WorkFolderNames, PicturesAreKnownByTheirLastExtensionInAnyCase)
{
    struct Case {
        const char* name;
        bool picture;
    };
    for (const Case& c : {Case{"a.JPG", true}, Case{"b.Jpeg", true}, Case{"c.wmf", true}, Case{".png", true},
                          Case{"x.bmp", true}, Case{"y.GIF", true}, Case{"z.emf", true}, Case{"d.jpg.txt", false},
                          Case{"e", false}, Case{"f.tif", false}, Case{"g.svg", false}, Case{"h.", false},
                          Case{"png", false}})
        EXPECT_EQ(WorkFolder::IsPictureName(c.name), c.picture) << c.name;
}

// The damaged package's folder in the work folder never takes a name the
// jobs use there, whatever the file is called (in any letter case, for a
// file system that ignores it); every other name is kept as it is.
TEST(WorkFolderNames, PackageFolderNeverTakesANameTheJobsUse)
{
    const std::vector<std::string> used{"temp.mht", "Sample.Docm", "Sample docm", "Sample Docm",
                                        "tmpWord.htm", "Rec_Docm", "", ".", ".."};
    auto clashes = [&](const std::string& folder) {
        return std::any_of(used.begin(), used.end(), [&](const std::string& name) {
            return name.size() == folder.size() && std::equal(name.begin(), name.end(), folder.begin(), [](char a, char b) {
                       return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                   });
        });
    };
    for (const std::string name : {"temp.mht", "TEMP.MHT", "Sample.Docm", "sample.docm", "SAMPLE.DOCM",
                                    "Sample docm", "Sample Docm", "tmpword.htm", "Rec_Docm", "rec_docm", "", ".", ".."}) {
        const std::string folder = WorkFolder::PackageFolderName(name);
        EXPECT_FALSE(clashes(folder)) << "'" << name << "' -> '" << folder << "'";
        EXPECT_EQ(folder.find('/'), std::string::npos) << name;
    }
    for (const std::string& name : std::vector<std::string>{"Report.docm", "Sample.Docm.docm", "Sample",
                                                            "Rec_Docm (package)", "R\xC3\xA9sum\xC3\xA9.docm",
                                                            "caf\xE9.docm", std::string(255, 'n')})
        EXPECT_EQ(WorkFolder::PackageFolderName(name), name);

    // Shortened to the work folder's limit, the rename's suffix included.
    EXPECT_EQ(WorkFolder::PackageFolderName(std::string(250, 'n') + ".docm", 100), std::string(95, 'n') + ".docm");
    EXPECT_EQ(WorkFolder::PackageFolderName("Sample.Docm", 16), "S.Docm (package)");
}

TEST_F(Services, FileNameIsTheTextAfterTheLastSeparator)
{
    struct Case {
        const char* path;
        const char* name;
    };
    for (const Case& c : {Case{"report.docm", ""}, Case{"/data/", ""}, Case{"/data/report.docm", "report.docm"},
                          Case{"/a b/c/Report.DOCM", "Report.DOCM"}, Case{"", ""}, Case{"/", ""}})
        EXPECT_EQ(app.GetFileNameFromPath(c.path), c.name) << c.path;
}

TEST_F(Services, EmbeddedFilesAreWrittenByteForByteIntoTheWorkFolder)
{
    std::string path;
    ASSERT_TRUE(app.ExtractTemplatePackage(path));
    EXPECT_EQ(path, app.GetTempWorkFolder() + "Sample.Docm");
    WriteFileBytes(path, "something else entirely, longer than the package ... ... ... ... ... ... ... ...");
    ASSERT_TRUE(app.ExtractTemplatePackage(path));
    EXPECT_EQ(ReadFileBytes(path), ResourceBytes(IDR_TEMPLATE_PACKAGE));

    ASSERT_TRUE(app.ExtractWaitPage(path));
    EXPECT_EQ(path, app.GetTempWorkFolder() + "temp.mht");
    EXPECT_EQ(ReadFileBytes(path), ResourceBytes(IDR_WAIT_PAGE));

    // A target that cannot be made (a folder in its place) gives an empty path.
    app.CleanTempWorkFolder();
    fs::create_directories(app.GetTempWorkFolder() + "Sample.Docm/inner");
    path = "unchanged";
    EXPECT_FALSE(app.ExtractTemplatePackage(path));
    EXPECT_EQ(path, "");
}

TEST_F(Services, MessagePageIsTheTextAsMarkedUtf16LittleEndian)
{
    std::string page = app.WriteMessagePage("Ab \xC3\xA9\xE2\x80\x93");
    EXPECT_EQ(page, app.GetTempWorkFolder() + "tmpWord.htm");
    EXPECT_EQ(ReadFileBytes(page), std::string("\xFF\xFE" "A\0b\0 \0\xE9\0\x13\x20", 12));
    // Written again, the page is replaced, not appended to.
    page = app.WriteMessagePage("x");
    EXPECT_EQ(ReadFileBytes(page), std::string("\xFF\xFEx\0", 4));
}

TEST_F(Services, PictureWalkListsEveryPictureAndCopiesFlatTheLastOfEachName)
{
    TempDir package;
    fs::create_directories(package / "word/media");
    fs::create_directories(package / "extra/deeper");
    WriteFileBytes(package / "word/media/image1.png", "first");
    WriteFileBytes(package / "extra/deeper/image1.png", "second");
    WriteFileBytes(package / "word/media/photo.JPEG", "jpeg");
    WriteFileBytes(package / "word/document.xml", "<xml/>");
    TempDir outside;
    WriteFileBytes(outside / "secret.png", "not ours");
    fs::create_directory_symlink(outside.Path(), package / "word/linked");
    fs::create_symlink(outside / "secret.png", package / "word/media/alias.png");

    app.m_arrImageFiles.clear();
    ASSERT_TRUE(app.CollectImageFiles(package.Path().string()));
    std::vector<std::string> found = app.m_arrImageFiles;
    std::sort(found.begin(), found.end());
    std::string root = package.Path().string();
    EXPECT_EQ(found, (std::vector<std::string>{root + "/extra/deeper/image1.png", root + "/word/media/image1.png",
                                               root + "/word/media/photo.JPEG"}))
        << "links are neither entered nor listed";

    TempDir images;
    app.m_strImageFolder = images.Path().string();
    ASSERT_TRUE(app.CopyImageFiles(package.Path().string() + "/"));
    EXPECT_TRUE(fs::exists(images / "photo.JPEG"));
    EXPECT_FALSE(fs::exists(images / "secret.png"));
    EXPECT_FALSE(fs::exists(images / "alias.png"));
    // Of the two image1.png the one met last stays.
    std::string lastMet;
    for (const std::string& p : app.m_arrImageFiles)
        if (p.ends_with("/image1.png"))
            lastMet = p;
    EXPECT_EQ(ReadFileBytes(images / "image1.png"), ReadFileBytes(lastMet));

    // A missing folder is an empty walk.
    EXPECT_TRUE(app.CollectImageFiles(root + "/missing"));
}

// The help file is looked for beside the program. The build puts it beside
// the real program; the test points the look-up at that folder, and at
// folders of its own, so that whatever lies beside the test program plays
// no part.
TEST_F(Services, HelpOpensTheFileInstalledBesideTheProgramElseSaysItIsMissing)
{
    ScriptedDialogService service;
    struct RestoreProgramFolder {
        ~RestoreProgramFolder() { CPelmarkToolsRavelinApp::SetProgramFolderForTesting(""); }
    } restore;
    const std::string programFolder = std::string(TRELVANE_PROGRAM_FOLDER) + "/";
    const std::string installed = programFolder + CPelmarkToolsRavelinApp::kHelpFileName;
    ASSERT_TRUE(fs::is_regular_file(installed)) << "the build puts the help file beside the program";
    EXPECT_EQ(ReadFileBytes(installed), ReadFileBytes(TRELVANE_HELP_SOURCE));

    CPelmarkToolsRavelinApp::SetProgramFolderForTesting(programFolder);
    app.ShowHelpFile();
    EXPECT_TRUE(service.Boxes().empty());
    EXPECT_EQ(service.opened, (std::vector<std::string>{installed}));

    // A folder without it, and one where a folder has its name: the message,
    // with no owner window, and nothing opened.
    const fs::path empty = base / "empty program folder";
    const fs::path decoy = base / "decoy program folder";
    fs::create_directories(empty);
    fs::create_directories(decoy / CPelmarkToolsRavelinApp::kHelpFileName);
    for (const fs::path& folder : {empty, decoy}) {
        SCOPED_TRACE(folder.string());
        service.ClearBoxes();
        service.opened.clear();
        CPelmarkToolsRavelinApp::SetProgramFolderForTesting(folder.string());
        app.ShowHelpFile();
        ASSERT_EQ(service.Boxes().size(), 1u);
        auto box = service.Boxes()[0];
        EXPECT_EQ(box.text, "Pelmark Trelvane help file not found, please re-install the software.");
        EXPECT_EQ(box.caption, "Pelmark Trelvane(Full) v2.0");
        EXPECT_EQ(box.type, ui::MB_OK | ui::MB_ICONINFORMATION);
        EXPECT_EQ(box.owner, nullptr);
        EXPECT_TRUE(service.opened.empty());
    }

    // A program folder whose name is not UTF-8: the help file is opened by its own bytes.
    const fs::path latin1 = base / "Programme caf\xE9";
    fs::create_directories(latin1);
    WriteFileBytes(latin1 / CPelmarkToolsRavelinApp::kHelpFileName, "<!DOCTYPE html>");
    service.ClearBoxes();
    service.opened.clear();
    CPelmarkToolsRavelinApp::SetProgramFolderForTesting(latin1.string());
    app.ShowHelpFile();
    EXPECT_TRUE(service.Boxes().empty());
    EXPECT_EQ(service.opened, (std::vector<std::string>{(latin1 / CPelmarkToolsRavelinApp::kHelpFileName).string()}));
}

// The help page as the desktop's viewer gets it: a plain page in UTF-8 that
// runs nothing and fetches nothing, and that covers what a user meets.
TEST(HelpFile, IsAPlainSelfContainedPageAboutThePagesTheModesAndTheOutput)
{
    const std::string page = ReadFileBytes(TRELVANE_HELP_SOURCE);
    ASSERT_FALSE(page.empty());
    std::string lower = page;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(lower.rfind("<!doctype html>", 0), 0u);
    EXPECT_NE(lower.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_NE(lower.find("<html lang=\"en\">"), std::string::npos);
    EXPECT_NE(lower.find("<title>"), std::string::npos);
    EXPECT_TRUE(QString::fromUtf8(page.data(), static_cast<qsizetype>(page.size())).toUtf8()
                == QByteArray(page.data(), static_cast<qsizetype>(page.size())))
        << "the bytes are UTF-8";
    EXPECT_FALSE(std::regex_search(lower, std::regex(R"(<[^>]*\son[a-z]+\s*=)"))) << "an event handler";
    for (const char* banned : {"<script", "javascript:", "<iframe", "<object", "<embed", "<link", "@import",
                               "src=", "url(", "http:", "https:", "=\"//"})
        EXPECT_EQ(lower.find(banned), std::string::npos) << banned;
    // Every link stays inside the page.
    for (std::size_t at = lower.find("href=\""); at != std::string::npos; at = lower.find("href=\"", at + 1))
        EXPECT_EQ(lower[at + 6], '#') << page.substr(at, 40);
    for (const char* topic : {"Select single file", "Select multiple files", "Standard Mode", "Advanced Mode",
                              "Add files", "Search files", "Remove files", "Remove All", "Save recovered images",
                              "output.html", "Images", ".docm", "REPORT.DOCM(MAR-05-2026)(02-07-09-PM)",
                              "REPORT.DOCMMAR-05-2026(02-07-09-PM)", "Stop", "Back", "Home",
                              "Please select valid file path to continue the recovery process.",
                              "Pelmark Trelvane help file not found, please re-install the software."})
        EXPECT_NE(page.find(topic), std::string::npos) << topic;
}
