// Draws the pages, the About box and the wait page in the preview pane
// offscreen and saves them as PNG files, to look at by eye:
// trelvane_screenshots <folder>
#include "platform/ui/QtDialogService.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/UiThread.h"
#include "platform/ui/WorkerThread.h"
#include "tests/support/DocmFixture.h"
#include "platform/ui/ListCtrl.h"
#include "platform/ui/Theme.h"
#include "tests/wizard/support/CrampedWorkFolder.h"
#include "tests/wizard/support/FileDialogDriver.h"
#include "tests/wizard/support/FileSizeLimit.h"
#include "tests/wizard/support/PaneDrawing.h"
#include "tests/wizard/support/ScriptedDialogService.h"
#include "tests/wizard/support/TestPages.h"
#include "wizard/PelmarkAboutDlg.h"
#include "wizard/PelmarkAddMultipleFilesDlg.h"
#include "wizard/PelmarkFilePreviewDlg.h"
#include "wizard/PelmarkRecoveryModeDlg.h"
#include "wizard/PelmarkSaveFilesDlg.h"
#include "wizard/PelmarkToolsRavelinApp.h"
#include "wizard/PelmarkToolsRavelinDlg.h"
#include "wizard/SimpleBrowser.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QMessageBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QElapsedTimer>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineView>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

// Shows the dialog's window, lets Qt handle pending events so it lays out and paints, then grabs
// it into a PNG at path. It prints a "wrote" or "FAILED" line and returns whether the save worked.
// When the dialog has no window, it returns false and prints nothing.
bool Save(ui::Dialog& dialog, const QString& path)
{
    QWidget* window = dialog.GetSafeHwnd();
    if (!window)
        return false;
    window->show();
    QCoreApplication::processEvents();
    bool ok = window->grab().save(path, "PNG");
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

// The save page idle with a destination typed, while a job saves a file,
// and after jobs that ended well and partly.
bool SaveFilesPageShots(ui::Dialog& owner, const QString& out)
{
    // One page object is drawn in several states in turn. Each state is set on top of the one
    // before, so the order of the steps below decides what every picture shows.
    CPelmarkSaveFilesDlg page(&owner);
    page.Create(IDD_SAVE_FILES, &owner);
    page.m_editDestination.SetWindowText("/home/user/Documents/Recovered");
    bool ok = Save(page, out + "/save_page_idle.png");

    // Running state: processing text, status and ShowJobRunning. The bar's range is 0..1000 and
    // its position is 420, so it is drawn 42% full.
    page.m_staticProcessing.SetWindowText(
        "Please wait while /home/user/Documents/Quarterly report.docm is processing....");
    page.SetStatus("Scanning....(1/6)");
    page.ShowJobRunning();
    page.m_progress.SetRange32(0, 1000);
    page.m_progress.SetPos(420);
    ok = Save(page, out + "/save_page_running.png") && ok;

    // Each ShowJobEnded call passes false and replaces the previous ending text. The texts grow
    // from one line to several names, showing how the page fits long results.
    page.ShowJobEnded("Repairing process completed successfully...", false);
    ok = Save(page, out + "/save_page_done.png") && ok;
    page.ShowJobEnded("Recovered 3 of 4 file(s). Not recovered: Broken.docm", false);
    ok = Save(page, out + "/save_page_partly_done.png") && ok;
    page.ShowJobEnded("Recovered 2 of 5 file(s). Not recovered: Quarterly report.docm, Board memo.docm, "
                      "Minutes - March.docm",
                      false);
    ok = Save(page, out + "/save_page_several_failed.png") && ok;
    page.ShowJobEnded("Recovered 3 of 16 file(s). Cut short: Annual report 4.docm Stopped.", false);
    ok = Save(page, out + "/save_page_cut_short.png") && ok;

    // The box at the end of a list that Stop cut short.
    QMessageBox box(QMessageBox::Information, QString::fromUtf8(CPelmarkToolsRavelinApp::kCaption),
                    QStringLiteral("Recovered 3 of 16 file(s).\nStop cut this file short:\n"
                                   "/home/user/Documents/Annual report 4.docm\n"
                                   "What was saved of it is incomplete, in:\n"
                                   "/home/user/Recovered/ANNUAL REPORT 4.DOCMDEC-13-2026(02-07-09-PM)\n"
                                   "The recovery was stopped before every file was done."),
                    QMessageBox::Ok, page.GetSafeHwnd());
    // These are the same show, process and grab steps as Save, done by hand because QMessageBox is
    // not a ui::Dialog. The box is hidden again before the page goes out of scope.
    box.show();
    QCoreApplication::processEvents();
    ok = box.grab().save(out + "/save_cut_short_box.png", "PNG") && ok;
    box.hide();
    return ok;
}

// The add-multiple-files page empty, with a list (two rows selected), and
// while its add job runs (drawn while the job's duplicate box is open).
bool SaveAddFilesPageShots(testing_support::ScriptedDialogService& service, ui::Dialog& owner, const QString& out)
{
    // The temporary folder and its twelve files are removed when the function returns. By then
    // both jobs have ended, because runJob pumps until the page has no jobs left.
    QTemporaryDir files;
    const QString folder = files.path() + QStringLiteral("/Documents/Damaged reports");
    QDir().mkpath(folder);
    std::vector<std::string> chosen;
    // Some extensions are in upper or mixed case, so the list shows names as they were spelled.
    for (const char* name : {"Quarterly report.docm", "Budget 2024.docm", "Minutes - March.DOCM", "Offer letter.docm",
                             "Project plan.Docm", "Invoice 1187.docm", "Board memo.docm", "Travel policy.docm",
                             "Price list.docm", "Handbook.docm", "Inventory.docm", "Contract draft.docm"}) {
        QString path = folder + QLatin1Char('/') + QString::fromUtf8(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        // Every file gets the same four bytes. Only the names matter for these pictures.
        file.write("PK\x03\x04");
        chosen.push_back(path.toStdString());
    }
    // Add Files takes its answer from the front of the scripted service's openFileAnswers queue.
    // The loop then pumps the UI until the page has no worker jobs, so each click is finished
    // before the next step.
    auto runJob = [](CPelmarkAddMultipleFilesDlg& page) {
        page.m_btnAddFiles.Click();
        testing_support::PumpUntil([&] { return !ui::WorkerThread::HasJobs(&page); });
    };

    CPelmarkAddMultipleFilesDlg page(&owner);
    page.Create(IDD_ADD_MULTIPLE_FILES, &owner);
    bool ok = Save(page, out + "/add_files_page_empty.png");

    // First answer: chosen[0] to chosen[6], seven files.
    service.openFileAnswers.push_back(std::vector<std::string>(chosen.begin(), chosen.begin() + 7));
    runJob(page);
    // Rows are zero-based, so the second and fourth rows are shown selected.
    page.m_listFiles.SetItemState(1, ui::LVIS_SELECTED, ui::LVIS_SELECTED);
    page.m_listFiles.SetItemState(3, ui::LVIS_SELECTED, ui::LVIS_SELECTED);
    ok = Save(page, out + "/add_files_page_list.png") && ok;

    // Second answer: the five names chosen[7] to chosen[11], plus chosen[0], which is already in
    // the list. That repeated name makes the job stop on a message box partway through its six
    // paths.
    std::vector<std::string> more(chosen.begin() + 7, chosen.end());
    more.push_back(chosen.front());
    service.openFileAnswers.push_back(more);
    // The handler runs while the job waits on the box, so this grab shows the page mid-job.
    // Returning IDOK lets the job go on. It captures page and ok by reference.
    service.onMessageBox = [&](ui::MessageBoxRequest&) {
        ok = Save(page, out + "/add_files_page_running.png") && ok;
        return ui::IDOK;
    };
    runJob(page);
    // The handler is cleared because it refers to this function's page and ok. A later message box
    // must not call it after they are gone.
    service.onMessageBox = nullptr;
    return ok;
}

// Runs the UI until page's jobs have ended, drawing the page once when
// moment() first holds while they run.
bool RunJobDrawing(ui::Dialog& page, const std::function<bool()>& moment, const QString& path)
{
    // The loop pumps while the page has jobs, for at most 120000 ms (two minutes). Each pass
    // handles Qt events and runs pending UiThread calls, then tests moment. If moment never holds,
    // nothing is drawn and the result stays true. On timeout the function returns with the job
    // still running.
    bool ok = true;
    bool drawn = false;
    QElapsedTimer clock;
    clock.start();
    while (ui::WorkerThread::HasJobs(&page) && clock.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        ui::UiThread::RunPending();
        // drawn limits the picture to the first pass where moment holds, even if it keeps holding
        // later.
        if (!drawn && moment()) {
            drawn = true;
            ok = Save(page, path);
        }
    }
    return ok;
}

// Runs the preview page's job of the given mode on a damaged package with
// pictures (a few of every kind, metafiles included) and draws the page when
// the job is done, and once while its thumbnails are coming in.
bool SavePreviewPages(CPelmarkToolsRavelinApp& app, ui::Dialog& owner, const QString& out)
{
    QTemporaryDir work;
    testing_support::ScopedTemporaryBase tmp(work.path().toStdString());
    std::string folder = work.path().toStdString() + "/";
    // The package asks for two PNG, two JPEG, one EMF and one WMF picture at 320x220. The six
    // files made below are added with --media.
    std::vector<std::string> options{"--damage", "cut-and-truncate", "--pictures", "png:2,jpeg:2,emf:1,wmf:1",
                                     "--picture-size", "320x220"};
    // Six generated pictures, 360x240. The background hue is i*55 and the ellipse hue is
    // (i*55+180)%360; for i=3 that gives 165 and 345. The ellipse moves 20 px right per picture
    // and the dark bar moves 20 px down.
    for (int i = 0; i < 6; ++i) {
        QImage picture(360, 240, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv(i * 55, 90, 245));
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor::fromHsv((i * 55 + 180) % 360, 200, 200));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(120 + i * 20, 120), 70, 55);
        p.setBrush(QColor(40, 40, 40));
        p.drawRect(200, 40 + i * 20, 110, 40);
        p.end();
        // Odd i gives a .jpg and even i a .png; for example, i=1 gives "photo1.jpg". save gets no
        // format, so Qt picks it from the suffix, at quality 90.
        std::string name = folder + "photo" + std::to_string(i) + (i % 2 ? ".jpg" : ".png");
        picture.save(QString::fromStdString(name), nullptr, 90);
        options.push_back("--media");
        options.push_back(name);
    }
    std::string package = folder + "Quarterly report.docm";
    testing_support::MakeDocm(package, options);
    // The preview page reads the file, selection mode and recovery mode from app, so these are set
    // before each page is created.
    app.m_strSelectedFile = package;
    app.m_nSelectionMode = SELECTION_SINGLE;

    bool ok = true;
    // A new page is made for each mode and destroyed at the end of its pass. Standard and advanced
    // pictures therefore start from the same state.
    for (int mode : {RECOVERY_STANDARD, RECOVERY_ADVANCED}) {
        app.m_nRecoveryMode = mode;
        CPelmarkFilePreviewDlg page(&owner);
        page.Create(IDD_FILE_PREVIEW, &owner);
        page.ShowWindow(ui::SW_SHOW);
        QString name = mode == RECOVERY_STANDARD ? "standard" : "advanced";
        // The in-progress picture is taken when the thumbnail list holds exactly five items, while
        // more are still arriving.
        ok = RunJobDrawing(page, [&] { return page.m_listImages.GetItemCount() == 5; },
                           out + "/preview_" + name + "_pictures_coming.png") && ok;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 1500) // the pane draws what it loaded
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ok = Save(page, out + "/preview_" + name + "_done.png") && ok;
        // The list scrolls to its last item so the end of the thumbnails is drawn.
        page.m_listImages.EnsureVisible(page.m_listImages.GetItemCount() - 1, false);
        ok = Save(page, out + "/preview_" + name + "_last_thumbnails.png") && ok;
        // Finds the first path in m_arrImageFiles that ends in ".emf" (case-sensitive) and uses
        // its index k as the row to scroll to. The break keeps it to one metafile picture per
        // mode.
        for (std::size_t k = 0; k < app.m_arrImageFiles.size(); ++k) {
            if (QString::fromStdString(app.m_arrImageFiles[k]).endsWith(".emf")) {
                page.m_listImages.EnsureVisible(static_cast<int>(k), false);
                ok = Save(page, out + "/preview_" + name + "_metafile_placeholder.png") && ok;
                break;
            }
        }
    }
    // m_nRecoveryMode is left at 0. Each later function sets its own mode before it creates a
    // page.
    app.m_nRecoveryMode = 0;
    return ok;
}

// A Standard preview of a long document at the moment its job ends: the
// pane shows the first part of the text and still loads the rest, and the
// page offers Next.
bool SaveLongPreviewShot(CPelmarkToolsRavelinApp& app, ui::Dialog& owner, const QString& out)
{
    QTemporaryDir work;
    testing_support::ScopedTemporaryBase tmp(work.path().toStdString());
    const std::string package = work.path().toStdString() + "/Operations manual.docm";
    // 30000 paragraphs make the text long enough that the pane is still loading it when the job
    // ends.
    testing_support::MakeDocm(package, {"--paragraphs", "30000", "--no-mixed-text", "--pictures", "png:2,jpeg:2"});
    app.m_strSelectedFile = package;
    app.m_nSelectionMode = SELECTION_SINGLE;
    app.m_nRecoveryMode = RECOVERY_STANDARD;
    bool ok = true;
    {
        CPelmarkFilePreviewDlg page(&owner);
        page.Create(IDD_FILE_PREVIEW, &owner);
        page.ShowWindow(ui::SW_SHOW);
        // The moment never holds and the path is empty, so RunJobDrawing only pumps until the job
        // ends and draws nothing.
        ok = RunJobDrawing(page, [] { return false; }, QString());
        // The pane's next frame, with the text it has laid out, reaches the
        // view a moment after the job ends.
        QElapsedTimer clock;
        clock.start();
        // Waits at most 3000 ms for the pane to draw text, then saves whatever it shows.
        while (!testing_support::PaneDrawsText(page.m_browser) && clock.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ok = Save(page, out + "/preview_standard_long_document_job_ended.png") && ok;
    }
    app.m_nRecoveryMode = 0;
    return ok;
}

// Standard previews that end aborted: a page cut short by a full disk (a
// limit on the size of any file, set while the job writes the page), which
// the pane still shows, and a package folder that cannot be made (its path
// too long), which leaves the message page in the pane.
bool SaveAbortedPreviewShots(CPelmarkToolsRavelinApp& app, ui::Dialog& owner, const QString& out)
{
    QTemporaryDir files;
    const std::string folder = files.path().toStdString() + "/";
    app.m_nSelectionMode = SELECTION_SINGLE;
    app.m_nRecoveryMode = RECOVERY_STANDARD;
    // running points at runPreview's page only while its job is pumped. The observer reads the
    // page's status through this pointer. It is set back to null before the page is destroyed at
    // the end of the lambda.
    CPelmarkFilePreviewDlg* running = nullptr;
    // Builds a preview page on the stack, pumps for up to 120000 ms until it has no jobs, waits
    // 1.5 s for the pane, then saves it.
    auto runPreview = [&](const QString& path) {
        CPelmarkFilePreviewDlg page(&owner);
        running = &page;
        page.Create(IDD_FILE_PREVIEW, &owner);
        page.ShowWindow(ui::SW_SHOW);
        testing_support::PumpUntil([&] { return !ui::WorkerThread::HasJobs(&page); }, 120000);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 1500) // the pane draws what it loaded
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        running = nullptr;
        return Save(page, path);
    };

    bool ok = true;
    {
        QTemporaryDir work;
        testing_support::ScopedTemporaryBase tmp(work.path().toStdString());
        app.m_strSelectedFile = folder + "Annual report.docm";
        testing_support::MakeDocm(app.m_strSelectedFile,
                                  {"--damage", "cut-and-truncate", "--paragraphs", "400", "--pictures", "png:2,jpeg:1"});
        testing_support::OwnFilesSizeLimit limit;
        // The observer checks the running page's status text. At "Writing data ....(5/6)" it caps
        // file size at 12 * 1024 = 12288 bytes, so the write fails. At "Repairing process
        // aborted." it lifts the cap, so only that write step is limited.
        ui::UiThread::SetCallObserverForTesting([&] {
            if (running && running->m_staticStatus.GetWindowText() == "Writing data ....(5/6)")
                limit.Set(12 * 1024);
            else if (running && running->m_staticStatus.GetWindowText() == "Repairing process aborted.")
                limit.Lift();
        });
        ok = runPreview(out + "/preview_standard_cut_short.png") && ok;
        // The observer is cleared before the block ends, because it captures limit and running.
        ui::UiThread::SetCallObserverForTesting(nullptr);
    }
    {
        // A file of 0 bytes: nothing to read, the message page in place of the wait page.
        QTemporaryDir work;
        testing_support::ScopedTemporaryBase tmp(work.path().toStdString());
        app.m_strSelectedFile = folder + "Empty report.docm";
        // The unnamed stream creates or truncates the file and closes it at the end of the
        // statement, leaving 0 bytes.
        std::ofstream(app.m_strSelectedFile, std::ios::binary);
        ok = runPreview(out + "/preview_standard_empty_file.png") && ok;
        app.CleanTempWorkFolder();
    }
    {
        // The cramped work folder lives under files. The selected file's name comes from
        // LongName("Minutes").
        testing_support::CrampedWorkFolder cramped(files.path().toStdString() + "/cramped");
        app.m_strSelectedFile = folder + testing_support::CrampedWorkFolder::LongName("Minutes");
        testing_support::MakeDocm(app.m_strSelectedFile, {"--damage", "cut-and-truncate"});
        ok = runPreview(out + "/preview_standard_no_package_folder.png") && ok;
        app.CleanTempWorkFolder();
    }
    app.m_nRecoveryMode = 0;
    return ok;
}

// The pages as a user meets them going through the wizard: one file in
// Standard mode from the main page to its saved output, then a list built by
// picking and searching, saved with one file that cannot be recovered.
bool SaveFlowShots(testing_support::ScriptedDialogService& service, const QString& out)
{
    QTemporaryDir work;
    testing_support::ScopedTemporaryBase tmp(work.path().toStdString());
    // A home-like folder tree is built inside the temporary folder. The paths in the pictures look
    // like a user's documents, but nothing outside work is touched.
    const std::string home = work.path().toStdString() + "/home/user/Documents";
    QDir().mkpath(QString::fromStdString(home + "/Damaged reports/2024"));
    QDir().mkpath(QString::fromStdString(home + "/Recovered"));
    const std::string report = home + "/Damaged reports/Quarterly report.docm";
    const std::string audit = home + "/Damaged reports/2024/Quarterly report.docm";
    const std::string lost = home + "/Damaged reports/Lost body.docm";
    // Three packages, each with its own damage kind and seed. report and audit share a file name
    // in different folders, so both appear in the list under the same name.
    testing_support::MakeDocm(report, {"--damage", "cut-and-truncate", "--seed", "3"});
    testing_support::MakeDocm(audit, {"--damage", "cut-directory", "--streamed", "--seed", "4"});
    testing_support::MakeDocm(lost, {"--damage", "lose-body", "--seed", "5"});
    bool ok = true;

    // This main page has no parent and is separate from the one main() draws. The wizard's later
    // pages hang off it.
    CPelmarkToolsRavelinDlg main(nullptr);
    main.Create(IDD_MAIN_PAGE, nullptr);
    // Browse takes this queued answer, so the main page shows report as the chosen file.
    service.openFileAnswers.push_back({report});
    main.m_btnBrowse.Click();
    ok = Save(main, out + "/flow_1_main_file_chosen.png") && ok;
    main.m_btnNext.Click();
    // Each Next click creates the following page and stores it in a member of the current page, so
    // the pointer is read only after the click.
    CPelmarkRecoveryModeDlg* mode = main.m_pRecoveryModeDlg;
    mode->m_btnNext.Click();
    CPelmarkFilePreviewDlg* preview = mode->m_pFilePreviewDlg;
    // Draws once at least two thumbnails are listed.
    ok = RunJobDrawing(*preview, [&] { return preview->m_listImages.GetItemCount() >= 2; },
                       out + "/flow_2_preview_running.png") && ok;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1500) // the pane draws what it loaded
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ok = Save(*preview, out + "/flow_3_preview_done.png") && ok;

    preview->m_btnNext.Click();
    CPelmarkSaveFilesDlg* save = preview->m_pSaveFilesDlg;
    save->m_editDestination.SetWindowText(home + "/Recovered");
    ok = Save(*save, out + "/flow_4_save_typed.png") && ok;
    save->m_btnSave.Click();
    // The running picture is taken once the bar has moved past 0.
    ok = RunJobDrawing(*save, [&] { return save->m_progress.GetPos() > 0; }, out + "/flow_5_save_running.png") && ok;
    ok = Save(*save, out + "/flow_6_save_done.png") && ok;
    // Back leads to the same preview page. Next then opens a save page again, whose Home leads
    // back to main.
    save->m_btnBack.Click();
    ok = Save(*preview, out + "/flow_7_preview_after_back.png") && ok;
    preview->m_btnNext.Click();
    preview->m_pSaveFilesDlg->m_btnHome.Click();
    ok = Save(main, out + "/flow_8_main_after_home.png") && ok;

    // With multiple files chosen, Next and the recovery mode page's Next lead to the add-files
    // page instead of the preview.
    main.m_radioMultipleFiles.Click();
    main.m_btnNext.Click();
    main.m_pRecoveryModeDlg->m_btnNext.Click();
    CPelmarkAddMultipleFilesDlg* add = main.m_pRecoveryModeDlg->m_pAddMultipleFilesDlg;
    // Picks report and lost. The search below adds audit from the 2024 folder.
    service.openFileAnswers.push_back({report, lost});
    add->m_btnAddFiles.Click();
    testing_support::PumpUntil([&] { return !ui::WorkerThread::HasJobs(add); });
    // Search takes its folder from the front of folderAnswers.
    service.folderAnswers.push_back(home + "/Damaged reports/2024");
    add->m_btnSearchFiles.Click();
    testing_support::PumpUntil([&] { return !ui::WorkerThread::HasJobs(add); });
    ok = Save(*add, out + "/flow_9_list_built.png") && ok;
    add->m_btnNext.Click();
    save = add->m_pSaveFilesDlg;
    save->m_editDestination.SetWindowText(home + "/Recovered");
    save->m_btnSave.Click();
    ok = RunJobDrawing(*save, [&] { return save->m_progress.GetPos() > 0; },
                       out + "/flow_10_list_save_running.png") && ok;
    ok = Save(*save, out + "/flow_11_list_saved_partly.png") && ok;
    return ok;
}

// std::ofstream takes the path's bytes as they are, so names with bytes that are not UTF-8 reach
// the file system unconverted.
void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Names that are not UTF-8 (Latin-1, from an old disk): on the main page and
// in the list of the add-files page (picked and found).
bool SaveLatin1NameShots(testing_support::ScriptedDialogService& service, CPelmarkToolsRavelinDlg& main,
                         ui::Dialog& owner, const QString& out)
{
    QTemporaryDir files;
    // The folder and file names are built as raw bytes in std::string and made with
    // std::filesystem, so no QString conversion touches them.
    const std::string folder = files.path().toStdString() + "/Alte Disketten \xC4rger";
    std::filesystem::create_directories(folder + "/Sitzungen \xFC" "ber 2019");
    std::vector<std::string> picked;
    // Three picked files, one with a plain name for contrast.
    for (const char* name : {"caf\xE9 r\xE9sum\xE9.docm", "Quarterly report.docm", "Preisliste \xA7 4.docm"}) {
        picked.push_back(folder + "/" + name);
        WriteBytes(picked.back(), "PK\x03\x04");
    }
    // One file sits in the subfolder for the search to find. A file with another extension lies
    // beside the picked ones.
    WriteBytes(folder + "/Sitzungen \xFC" "ber 2019/r\xE9union.docm", "PK\x03\x04");
    WriteBytes(folder + "/notes.txt", "notes");

    // Main's path box is set to the first picked name, then set back later to the path main() gave
    // it. Later pictures of main are unchanged.
    main.m_editFilePath.SetWindowText(picked.front());
    bool ok = Save(main, out + "/main_page_latin1_name.png");

    CPelmarkAddMultipleFilesDlg page(&owner);
    page.Create(IDD_ADD_MULTIPLE_FILES, &owner);
    service.openFileAnswers.push_back(picked);
    page.m_btnAddFiles.Click();
    testing_support::PumpUntil([&] { return !ui::WorkerThread::HasJobs(&page); });
    service.folderAnswers.push_back(folder + "/Sitzungen \xFC" "ber 2019");
    page.m_btnSearchFiles.Click();
    testing_support::PumpUntil([&] { return !ui::WorkerThread::HasJobs(&page); });
    ok = Save(page, out + "/add_files_page_latin1_names.png") && ok;
    main.m_editFilePath.SetWindowText("/home/user/Documents/Quarterly report.docm");
    // Qt's own folder removal does not see names that are not UTF-8.
    std::error_code error;
    // The error_code overload keeps a failed removal from throwing; the error is not checked.
    std::filesystem::remove_all(folder, error);
    return ok;
}

// Grabs the file dialog the next call opens, once it lists folder with
// select picked, and cancels it.
bool GrabFileDialog(const std::string& folder, const QStringList& select, const QString& path,
                    const std::function<void()>& open)
{
    // ok stays false unless the driver's callback saves a picture. If open() never brings up a
    // dialog, FAILED is printed.
    bool ok = false;
    // The callback gets the dialog the call opens. It points the dialog at folder and waits until
    // every name in select is listed. It clicks each with Ctrl held so several stay selected, then
    // grabs it.
    testing_support::FileDialogDriver driver([&](QFileDialog& dialog) {
        dialog.setDirectory(QString::fromStdString(folder));
        testing_support::WaitUntilListed(dialog, select);
        for (const QString& name : select)
            testing_support::ClickEntry(dialog, name, Qt::ControlModifier);
        QCoreApplication::processEvents();
        ok = dialog.grab().save(path, "PNG");
    });
    // The driver's callback runs while open() has the dialog up.
    open();
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

// The desktop's file dialogs in the application's look (Qt's own here): the
// main page's open dialog through Browse, the list's multiple selection and
// the save page's folder browser. Names that are not UTF-8 lie beside the
// others, and the dialog leaves them out.
bool SaveFileDialogShots(testing_support::ScriptedDialogService& service, CPelmarkToolsRavelinDlg& main,
                         const QString& out)
{
    QTemporaryDir files;
    const std::string folder = files.path().toStdString() + "/Documents";
    // Three subfolders, one with a multibyte UTF-8 name.
    for (const char* sub : {"Archive 2019", "Recovered", "\xD0\x90\xD1\x80\xD1\x85\xD0\xB8\xD0\xB2"})
        std::filesystem::create_directories(folder + "/" + sub);
    // Eight files: mixed-case .docm extensions, multibyte UTF-8 names, one name with raw non-UTF-8
    // bytes, and .txt and .docx files. All get the same four bytes.
    for (const char* name : {"Quarterly report.docm", "BOARD MINUTES.DOCM", "Preisliste \xC2\xA7 4.Docm",
                             "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.docm", "\xE5\xB9\xB4\xE5\xBA\xA6\xE6\x8A\xA5\xE5\x91\x8A.docm",
                             "caf\xE9 r\xE9sum\xE9.docm", "notes.txt", "memo.docx"})
        WriteBytes(folder + "/" + name, "PK\x03\x04");

    // While this handler is set, Browse goes to the desktop's own dialog service with the request
    // the scripted service last recorded. It is cleared right after the grab.
    service.onOpenFileNames = [&](std::vector<std::string>& chosen) {
        ui::QtDialogService desktop;
        return desktop.GetOpenFileNames(service.fileRequests.back(), chosen);
    };
    bool ok = GrabFileDialog(folder, {"Quarterly report.docm"}, out + "/file_dialog_open.png",
                             [&] { main.m_btnBrowse.Click(); });
    service.onOpenFileNames = nullptr;

    // A request built by hand for a multiple-selection open dialog filtered on "*.Docm".
    ui::FileDialogRequest list;
    list.owner = &main;
    list.multiSelect = true;
    list.filterDescription = "Docm File(s) (*.Docm)";
    list.filterPattern = "*.Docm";
    list.defaultExtension = "Docm";
    ok = GrabFileDialog(folder, {"BOARD MINUTES.DOCM", "Quarterly report.docm"}, out + "/file_dialog_list.png", [&] {
        std::vector<std::string> chosen;
        ui::QtDialogService().GetOpenFileNames(list, chosen);
    }) && ok;

    // A folder request with the save page's browse title and a new-folder button.
    ui::FolderDialogRequest destination;
    destination.owner = &main;
    destination.title = CPelmarkSaveFilesDlg::kBrowseTitle;
    destination.newFolderButton = true;
    ok = GrabFileDialog(folder, {"Recovered"}, out + "/folder_dialog.png", [&] {
        std::string chosen;
        ui::QtDialogService().BrowseForFolder(destination, chosen);
    }) && ok;
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return ok;
}

// Help where the desktop has no program to show the help page (here: none
// at all), through the desktop's own services and message box.
bool SaveHelpNotOpenedShot(testing_support::ScriptedDialogService& service, CPelmarkToolsRavelinApp& app,
                           const QString& out)
{
    // The temporary program folder holds a help file with minimal content. The app is pointed
    // there, and the folder is reset to "" afterwards.
    QTemporaryDir program;
    std::ofstream(program.path().toStdString() + "/" + CPelmarkToolsRavelinApp::kHelpFileName) << "<!DOCTYPE html>";
    CPelmarkToolsRavelinApp::SetProgramFolderForTesting(program.path().toStdString());
    // The scripted service is taken out so ShowHelpFile runs on the desktop's own services. It is
    // installed again right after.
    ui::DialogService::Install(nullptr);
    const QString path = out + "/help_not_opened_box.png";
    bool ok = false;
    // The single shot is tied to guard, so Qt drops it if it has not fired when guard is destroyed
    // at return.
    QObject guard; // no timer outlives this function
    // After 300 ms, the active modal widget is grabbed if it is a QDialog, then accepted. That
    // closes the box and lets ShowHelpFile return. If no modal dialog is up, ok stays false.
    QTimer::singleShot(300, &guard, [&] {
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            ok = box->grab().save(path, "PNG");
            box->accept();
        }
    });
    // Returns once the box has been accepted.
    app.ShowHelpFile();
    ui::DialogService::Install(&service);
    CPelmarkToolsRavelinApp::SetProgramFolderForTesting("");
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

// The help page as the desktop's viewer shows it.
bool SaveHelpPageShot(const QString& out)
{
    // The view is 900x1400. The page comes from the path in TRELVANE_HELP_SOURCE.
    QWebEngineView view;
    view.resize(900, 1400);
    bool loaded = false;
    // The bool argument is ignored, so loaded is set when loading ends either way.
    QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool) { loaded = true; });
    view.load(QUrl::fromLocalFile(QStringLiteral(TRELVANE_HELP_SOURCE)));
    view.show();
    QElapsedTimer clock;
    clock.start();
    // Waits up to 10 s for the load. The second loop uses the same clock, so it waits only until
    // 1.5 s have passed in total. After a 2 s load it adds nothing.
    while (!loaded && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    while (clock.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    bool ok = loaded && view.grab().save(out + "/help_page.png", "PNG");
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(out + "/help_page.png"));
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    // Set before QApplication is built, because the platform plugin is chosen at construction.
    // This overrides any value in the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    // The output folder is argv[1] in the local 8-bit encoding, or "screenshots" under the current
    // folder.
    QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(out);
    testing_support::ScriptedDialogService service;
    CPelmarkToolsRavelinApp app;
    // The theme is applied before any page is created.
    ui::Theme::Apply();

    CPelmarkToolsRavelinDlg main(nullptr);
    main.Create(IDD_MAIN_PAGE, nullptr);
    main.m_editFilePath.SetWindowText("/home/user/Documents/Quarterly report.docm");
    // Each later step is written Save(...) && ok, so the save runs first. One failure does not
    // skip the remaining pictures.
    bool ok = Save(main, out + "/main_page.png");
    main.m_radioMultipleFiles.Click();
    ok = Save(main, out + "/main_page_multiple_files.png") && ok;
    // Set back to single file, so the pages below start from the default choice.
    main.m_radioSingleFile.Click();

    // A job page in the middle of a run: status and progress shown, Stop in
    // place of Next, a log and thumbnails.
    testing_support::TestFramePage job(IDD_FILE_PREVIEW, &main);
    // A frame page on the preview template, filled by hand with a running state: status, 42%
    // progress, Stop shown and Next hidden.
    job.Create(IDD_FILE_PREVIEW, &main);
    job.m_staticStatus.SetWindowText("Scanning....(1/6)");
    job.m_progress.SetRange32(0, 1000);
    job.m_progress.SetPos(420);
    job.m_btnNext.ShowWindow(ui::SW_HIDE);
    job.m_btnStop.ShowWindow(ui::SW_SHOW);
    // The cast relies on IDC_LIST_LOG being a list control in this template.
    auto* log = static_cast<ui::ListCtrl*>(job.GetDlgItem(IDC_LIST_LOG));
    log->InsertColumn(0, " ", ui::LVCFMT_LEFT, 1500);
    for (const char* line : {"Recovery process starts...", "Recovering images from file...", "Image1 recovered...",
                             "Image2 recovered..."})
        log->InsertItem(log->GetItemCount(), line);
    ui::ImageList thumbnails;
    thumbnails.Create(200, 200, ui::ILC_COLOR32 | ui::ILC_MASK, 1, 0);
    // Two 200x200 coloured squares with a 1 px black border drawn from 0 to 199.
    for (QColor colour : {QColor(0x4a, 0x9b, 0xe8), QColor(0x5c, 0xc0, 0x63)}) {
        QImage picture(200, 200, QImage::Format_ARGB32);
        picture.fill(colour);
        QPainter p(&picture);
        p.setPen(Qt::black);
        p.drawRect(0, 0, 199, 199);
        p.end();
        // White is passed as the mask colour.
        thumbnails.Add(picture, qRgb(255, 255, 255));
    }
    auto* images = static_cast<ui::ListCtrl*>(job.GetDlgItem(IDC_LIST_IMAGES));
    images->SetImageList(&thumbnails, ui::LVSIL_NORMAL);
    // The third argument picks the image: Image1 uses the first square and Image2 the second.
    images->InsertItem(0, "Image1", 0);
    images->InsertItem(1, "Image2", 1);
    ok = Save(job, out + "/page_frame_running.png") && ok;

    CPelmarkRecoveryModeDlg mode(&main);
    mode.Create(IDD_RECOVERY_MODE, &main);
    ok = Save(mode, out + "/recovery_mode_page.png") && ok;

    // The wait page in the preview pane, where the preview page puts it, as
    // a Standard preview starts.
    QTemporaryDir work;
    testing_support::ScopedTemporaryBase tmp(work.path().toStdString());
    // A real preview page with a hand-made waiting state. A SimpleBrowser pane at 8,100 to 510,420
    // shows the wait page app extracts. The loop gives it 2 s to draw.
    CPelmarkFilePreviewDlg preview(&mode);
    preview.Create(IDD_FILE_PREVIEW, &mode);
    preview.GetDlgItem(IDC_LIST_LOG)->ShowWindow(ui::SW_HIDE);
    preview.m_staticStatus.ShowWindow(ui::SW_SHOW);
    preview.m_staticStatus.SetWindowText("Please wait while process is running....");
    preview.m_btnNext.ShowWindow(ui::SW_HIDE);
    preview.m_btnStop.ShowWindow(ui::SW_SHOW);
    preview.ShowWindow(ui::SW_SHOW);
    SimpleBrowser pane;
    pane.Create(ui::Rect{8, 100, 510, 420}, &preview);
    std::string waitPage;
    app.ExtractWaitPage(waitPage);
    pane.Navigate(waitPage);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ok = Save(preview, out + "/wait_page_in_pane.png") && ok;
    // The app's temp work folder is cleaned while tmp still holds its scoped base.
    app.CleanTempWorkFolder();

    testing_support::TestFramePage save(IDD_SAVE_FILES, &main);
    save.Create(IDD_SAVE_FILES, &main);
    ok = Save(save, out + "/page_frame_save_template.png") && ok;

    ok = SaveFilesPageShots(main, out) && ok;

    testing_support::TestFramePage add(IDD_ADD_MULTIPLE_FILES, &main);
    add.Create(IDD_ADD_MULTIPLE_FILES, &main);
    ok = Save(add, out + "/page_frame_add_files_template.png") && ok;

    // Pages in the later functions get mode as owner, like the wait-page preview above.
    ok = SaveAddFilesPageShots(service, mode, out) && ok;

    CPelmarkAboutDlg about;
    about.Create(IDD_ABOUTBOX, nullptr);
    ok = Save(about, out + "/about_box.png") && ok;

    // The desktop's message box in the application's look, with the check box.
    QMessageBox box(QMessageBox::Information, QString::fromUtf8(CPelmarkToolsRavelinApp::kCaption),
                    QStringLiteral("/home/user/Documents/Quarterly report.docmalready exist in the list."),
                    QMessageBox::Ok, main.GetSafeHwnd());
    // The box owns the check box once it is set.
    box.setCheckBox(new QCheckBox(QStringLiteral("Do not show again")));
    box.show();
    QCoreApplication::processEvents();
    ok = box.grab().save(out + "/message_box.png", "PNG") && ok;
    box.hide();

    // Order matters: the Latin-1 and file dialog shots use main and restore it. The preview
    // functions set app state and reset its mode. The flow comes last and makes its own main page.
    ok = SaveLatin1NameShots(service, main, mode, out) && ok;
    ok = SaveFileDialogShots(service, main, out) && ok;
    ok = SaveHelpPageShot(out) && ok;
    ok = SaveHelpNotOpenedShot(service, app, out) && ok;
    ok = SavePreviewPages(app, mode, out) && ok;
    ok = SaveAbortedPreviewShots(app, mode, out) && ok;
    ok = SaveLongPreviewShot(app, mode, out) && ok;
    ok = SaveFlowShots(service, out) && ok;
    // Exits with 0 only if every picture was saved.
    return ok ? 0 : 1;
}
