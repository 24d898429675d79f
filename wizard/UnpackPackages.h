#pragma once

#include <string>

namespace platform {
class MessageTarget;
}

// Unpacks the damaged package into packageFolder and the template package
// into templateFolder (both exist and end with "/"), reporting the scans'
// progress to progressWindow (may be null). Returns 1 when the damaged
// package was extracted, 0 when it could not be opened at all. Shared by the
// preview jobs and the save steps.
int UnpackPackages(platform::MessageTarget* progressWindow, std::string damagedPath, std::string templatePackagePath,
                   std::string packageFolder, std::string templateFolder);
