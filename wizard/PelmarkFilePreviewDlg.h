#pragma once

#include "platform/ui/ImageList.h"
#include "platform/ui/ListCtrl.h"
#include "wizard/PelmarkWizardPage.h"
#include "wizard/SimpleBrowser.h"

#include <QImage>
#include <QString>
#include <QWebEngineView> // SimpleBrowser holds one, and this page destroys it

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

class CPelmarkSaveFilesDlg;
class DocumentXml;

// The file-preview page, third page for one file. As it opens it starts the
// preview job of the chosen recovery mode (FilePreviewJobs.h), which runs a
// trial recovery of the selected file in the work folder: in Standard mode
// the page shows the wait page and then the recovered text in the browser
// pane, in Advanced mode a log of the job's steps. Both show the package's
// pictures as thumbnails on the right. Next leads to the save page.
class CPelmarkFilePreviewDlg : public CPelmarkWizardPage {
public:
    explicit CPelmarkFilePreviewDlg(ui::Dialog* pParent);
    // Waits for the page's job to end first: it works on the members.
    ~CPelmarkFilePreviewDlg() override;

    // Where the browser pane sits in Standard mode (pixels of the client
    // area), over the log list's place.
    static constexpr ui::Rect kBrowserRect{8, 100, 510, 420};

    CPelmarkSaveFilesDlg* m_pSaveFilesDlg = nullptr;
    SimpleBrowser m_browser;
    ui::ListCtrl m_listImages;
    ui::ImageList m_imageList;
    // The engine of the running preview job; used by the job alone.
    std::unique_ptr<DocumentXml> m_pEngine;
    ui::ListCtrl m_listLog;

    void OnNext();
    void OnContextMenu(ui::Wnd* window, ui::Point point);

    // For the preview jobs, from their thread; each change is made on the UI
    // thread while the job waits.
    //
    // Adds thumbnail to the image list and an item for it at the end of the
    // thumbnail list ("Image1", "Image2", ...: its 1-based number, its image
    // index its item index); returns the item's text.
    std::string AddThumbnail(const QImage& thumbnail);
    // Appends a line to the log list.
    void AppendLogLine(const std::string& text);
    // The pane is about to be sent to the local file at path, a page in the
    // work folder: from now on what the pane does with it is followed, and
    // emptying the work folder leaves it until the pane has let go of it
    // (its load has ended, or the pane is gone), when it is deleted. False
    // when there is no pane to load it.
    bool ExpectDocument(const std::string& path);
    // Waits until the pane shows the expected document (its first part is
    // laid out, or its load has ended), at most limit, and less when the
    // page's jobs are told to stop. True when it shows.
    bool WaitForDocumentShown(std::chrono::milliseconds limit);
    // The job is done with the work folder: a page the pane still loads is
    // now the page's to delete, with the rest of the work folder, once the
    // pane has let go of it.
    void HandOverDocument();

protected:
    void DoDataExchange(ui::DataExchange* dx) override;
    bool OnInitDialog() override;
    const ui::MessageMap* GetMessageMap() const override;
    void OnJobsAbandoned() override;
    // Back, Home and Close: a pane still loading the preview goes first.
    void LetGoOfWorkFolder() override;

    // What the pane does with a document.
    void OnPaneEvent(ui::NMHDR* header, ui::LResult* result);

private:
    // The pane has let go of the expected document: it is deleted, and with
    // it the rest of the work folder when no job uses the folder any more.
    void ReleaseDocument();

    std::mutex m_documentLock;
    std::condition_variable m_documentChanged;
    QString m_expectedDocument;      // local path; empty when none is expected
    std::string m_keptDocument;      // the page kept in the work folder for the pane; "" when none
    bool m_bDocumentTaken = false;   // the pane has taken the expected document
    bool m_bDocumentShown = false;
    bool m_bDocumentLoaded = false;  // its load has ended, or a document has replaced it
    bool m_bHandedOver = false;      // the job has left the kept page to the page
    bool m_bStopWaiting = false;
};
