#include "wizard/UnpackPackages.h"

#include "zip/Zip.h"

int UnpackPackages(platform::MessageTarget* progressWindow, std::string damagedPath, std::string templatePackagePath,
                   std::string packageFolder, std::string templateFolder)
{
    Zip zip;
    zip.m_hNotifyWnd = progressWindow;
    const bool extracted = zip.ExtractAll(damagedPath, packageFolder);
    // Every call starts afresh, so one reader serves both packages.
    zip.ExtractAll(templatePackagePath, templateFolder);
    return extracted ? 1 : 0;
}
