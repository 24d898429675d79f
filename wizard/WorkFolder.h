#pragma once

#include "platform/DeviceInode.h"

#include <cstddef>
#include <string>
#include <vector>

// Where the jobs unpack and rebuild packages, and how that place is made and
// emptied. The work folder keeps its name "sRecDocmTmp" but lies in a folder
// of the user's own that nobody else can create, enter or write: a link or a
// folder planted there by someone else is never used, and emptying it never
// follows a link out of it.
class WorkFolder {
public:
    static constexpr const char* kName = "sRecDocmTmp";

    // What the jobs and the application's services put into the work folder
    // next to the damaged package's folder.
    static constexpr const char* kWaitPage = "temp.mht";
    static constexpr const char* kTemplatePackage = "Sample.Docm";
    static constexpr const char* kPreviewTemplateFolder = "Sample docm";
    static constexpr const char* kSaveTemplateFolder = "Sample Docm";
    static constexpr const char* kMessagePage = "tmpWord.htm";
    static constexpr const char* kRebuildFolder = "Rec_Docm";
    static constexpr const char* kRebuiltPackage = "RepFile.docm"; // in kRebuildFolder

    // The name of the folder in the work folder that the damaged file named
    // fileName is unpacked into: fileName itself, unless that is one of the
    // names above (compared ignoring ASCII case, as a file system may) or
    // names no folder of its own ("", ".", ".."); then fileName followed by
    // kPackageSuffix, which none of them is. Either is shortened to fit
    // nameLimit bytes (the work folder's file system's limit). Only the work
    // folder sees this name: output folders and rebuilt packages keep fileName.
    static constexpr const char* kPackageSuffix = " (package)";
    static std::string PackageFolderName(const std::string& fileName, std::size_t nameLimit = 255);

    // The user's private folder for the work folder: "trelvane-<uid>" under
    // $XDG_RUNTIME_DIR when that is the user's private folder, else under
    // $TMPDIR or /tmp (each with its links resolved, and used only where no
    // other user can rename or replace what is made in it: every folder on
    // the way is ours or root's, and sticky where others may write it);
    // made with mode 0700 and accepted only when it is a
    // real folder owned by the user that nobody else may use. When that name
    // is taken by something else, a fresh private folder of a random name is
    // made and kept for the process. Empty when none can be had.
    static std::string PrivateRoot();

    // The work folder with a trailing "/", created when missing. When no
    // private folder can be had, a path under which nothing can be created,
    // so that the jobs' file operations fail and report.
    static std::string Ensure();

    // Deletes everything inside folder, depth first; the folder itself stays.
    // A link is removed as a link, never entered; entries that cannot be
    // deleted stay, with the folders that hold them, and so do the files of
    // keep. folder itself must not be a link.
    static void DeleteContent(const std::string& folder, const std::vector<platform::DeviceInode>& keep = {});

    // A name whose extension (the text after its last ".") is one of jpg,
    // bmp, png, gif, emf, jpeg, wmf in any letter case.
    static bool IsPictureName(const std::string& name);
};
