#pragma once

#include <atomic>
#include <chrono>
#include <string>

// The jobs of the file-preview page (CPelmarkFilePreviewDlg, the parameter):
// a trial recovery of the selected file in the work folder, shown on the page.
//
// StandardPreviewThreadProc shows the wait page in the browser pane, unpacks
// the package and the template, shows a thumbnail of every picture, writes
// the HTML preview of the recovered text and shows it in the pane.
// AdvancedPreviewThreadProc logs its steps, shows the thumbnails and rebuilds
// a repaired package, which it discards. Both keep nothing: the work folder
// is emptied at their end, unless the pane shows the message page of a
// failed Standard run, which leaving the page empties. The Standard job ends
// once the pane shows the preview (at most kPreviewShowLimit): the preview
// alone stays in the work folder while the pane still loads it, and the page
// deletes it once the pane has let go of it. Exit code 1
// after a normal end, also a stopped one; 0 after an early exit: nothing to
// recover from (also no folder to unpack into), a preview or rebuild that
// could not be written in full (a cut preview is still shown, its run ends
// as aborted), or an exception (a file error, exhausted memory), which ends
// the run as aborted with the page usable again.
//
// The jobs drive the page from their thread through calls the UI thread
// carries out; the pictures are decoded on a pool of threads of their own.
unsigned StandardPreviewThreadProc(void* page);
unsigned AdvancedPreviewThreadProc(void* page);

// How long the Standard job waits at most for the pane to show the preview.
constexpr std::chrono::milliseconds kPreviewShowLimit{20000};

namespace previewjobs {

// Tests make a run fail the way a file error or exhausted memory would: when
// set, it is called with the selected file once the run's engine has opened
// the salvaged document, and may throw.
using RunFault = void (*)(const std::string& selectedFile);
extern std::atomic<RunFault> g_runFaultForTesting;

} // namespace previewjobs
