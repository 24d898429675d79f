#pragma once

#include <chrono>

// The jobs of the file-preview page (CPelmarkFilePreviewDlg, the parameter):
// a trial recovery of the selected file in the work folder, shown on the page.
//
// StandardPreviewThreadProc shows the wait page in the browser pane, unpacks
// the package and the template, shows a thumbnail of every picture, writes
// the HTML preview of the recovered text and shows it in the pane.
// AdvancedPreviewThreadProc logs its steps, shows the thumbnails and rebuilds
// a repaired package, which it discards. Both keep nothing: the work folder
// is emptied at their end (the Standard job's once the pane has loaded the
// preview, or after kPreviewLoadLimit). Exit code 1 after a normal end, also
// a stopped one; 0 after an early exit.
//
// The jobs drive the page from their thread through calls the UI thread
// carries out; the pictures are decoded on a pool of threads of their own.
unsigned StandardPreviewThreadProc(void* page);
unsigned AdvancedPreviewThreadProc(void* page);

// How long the Standard job's clean-up waits for the pane to load the preview.
constexpr std::chrono::milliseconds kPreviewLoadLimit{20000};
