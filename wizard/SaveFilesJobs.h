#pragma once

#include "wizard/FolderPaths.h"

#include <atomic>
#include <ctime>
#include <string>

class CPelmarkSaveFilesDlg;

// The save jobs: they write what the wizard recovered into one new output
// folder per source file below the destination chosen on the save page.
// A save step repeats the preview's road (unpack the damaged package and the
// template into the work folder, drive a DocumentXml over the salvaged
// word/document.xml) with the output folder as the target: Standard mode
// writes output.html there, Advanced mode the rebuilt package under the
// source's own name; both copy the package's pictures into "Images" first
// when "Save recovered images" is ticked.
//
// The jobs run on a worker thread with the save page as their parameter and
// change the page only through its controls (carried out on the UI thread).
// The application's running flag is 1 while they work; Stop clears it, and
// the unpacker, the engine's loops and the multiple-file loop end early.

// Worker-thread procedures, started by the save page's Save. The single-file
// job saves the application's selected file and returns 1 after success, 0
// after a failure. The multiple-file job saves every file of the
// add-multiple-files page's list (column 0 holds full paths) in list order,
// goes on past a file that fails (also by an exception in its step) and names
// it at the end, names the file that Stop cut short, counting it neither as
// recovered nor as failed, and returns 1. A file that is not saved leaves
// nothing empty behind: its output folder, and the "Images" folder its step
// made, go again while they are empty.
unsigned SaveSingleFileThreadProc(void* page);
unsigned SaveMultipleFilesThreadProc(void* page);

// One file's save step into outputFolder (which ends with "/"). 1 when the
// output file was written completely; savejobs::kStepCutShort when it was
// written, but Stop had ended the unpacking or the engine's loops early, so
// that it holds only what was gathered until then: it is then named with
// savejobs::kIncompleteMark ("output (incomplete).html", "Report
// (incomplete).docm"); 0 when the package could not be unpacked, its
// word/document.xml not opened, the rebuilt main document (Advanced) or the
// output not written completely. The work folder is emptied when the step
// ends, however it ends, and an "Images" folder the step made in
// outputFolder goes again when the step wrote no output and left it empty.
int SaveStandard(CPelmarkSaveFilesDlg* page, std::string source, std::string outputFolder);
int SaveAdvanced(CPelmarkSaveFilesDlg* page, std::string source, std::string outputFolder);

namespace savejobs {

constexpr int kStepCutShort = 2;
// What the name of an output that Stop cut short carries before its extension.
constexpr const char* kIncompleteMark = " (incomplete)";

// Time stamps of the output folders' names.
constexpr const char* kSingleFileStamp = "(%b-%d-%Y)(%I-%M-%S-%p)";
constexpr const char* kMultipleFilesStamp = "%b-%d-%Y(%I-%M-%S-%p)";

// when in local time, formatted with format in the "C" locale whatever the
// program's locale (English month names, AM and PM); empty when formatting
// fails.
std::string FormatStamp(std::time_t when, const char* format);

// text with a-z made A-Z; every other byte (UTF-8 sequences among them) kept.
std::string UpperCaseAscii(std::string text);

using folder_paths::IsCompletePage;
using folder_paths::IsExistingFolder;
using folder_paths::WithTrailingSlash;

// Makes a new folder for one source below destination (which ends with "/"):
// its name is the source's fileName followed by stamp, upper-cased; when
// that name is taken, " (2)", " (3)", ... is added, so an earlier output is
// never written over. A name too long for the destination's file system
// loses the end of fileName's stem (name_limit::ShortenName), never the
// stamp or the number. Returns the folder with a trailing "/", or empty when
// no folder could be made.
std::string MakeOutputFolder(const std::string& destination, const std::string& fileName, const std::string& stamp);

// Tests make a save step fail the way a file error or exhausted memory
// would: when set, it is called with the source path as each save step
// starts, and may throw.
using StepFault = void (*)(const std::string& source);
extern std::atomic<StepFault> g_stepFaultForTesting;

} // namespace savejobs
