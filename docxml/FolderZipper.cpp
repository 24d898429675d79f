#include "docxml/DocumentXml.h"

#include "docxml/FolderListing.h"
#include "docxml/PackageXml.h"
#include "zip/ZipArchive.h"

#include <string>
#include <vector>

using docxml::ListedEntry;
using docxml::ListFolder;
using docxml::Listing;

namespace {

// The folder is a package: a file whose name is no part name (damage to an
// entry's header made it) stays out, as readers would take it for another
// part or refuse the package.
bool Packaged(const std::string& name)
{
    return name == docxml::kContentTypesName || docxml::IsValidPartName(name);
}

} // namespace

int DocumentXml::ZipFolder(std::filesystem::path archivePath, std::filesystem::path folder)
{
    std::vector<ListedEntry> entries;
    const Listing listing = ListFolder(folder, entries);
    // Nothing to zip: no archive either.
    if (listing == Listing::Missing)
        return 1;

    ZipArchiveHandle* handle = ZipArchiveCreate(archivePath);
    if (!handle)
        return 0;
    // Every file must reach the archive, or the package is not a repair.
    bool complete = listing == Listing::Listed;
    for (const ListedEntry& entry : entries) {
        const std::filesystem::path path = folder / entry.name;
        if (entry.folder)
            complete = ZipSubfolder(handle, entry.name, path) == 1 && complete;
        else if (Packaged(entry.name))
            complete = ZipArchiveAddFile(handle, entry.name, path) == ZIPWRITE_OK && complete;
    }
    complete = ZipArchiveClose(handle) == ZIPWRITE_OK && complete;
    return complete ? 1 : 0;
}

int DocumentXml::ZipSubfolder(ZipArchiveHandle* handle, std::string prefix, std::filesystem::path path)
{
    std::vector<ListedEntry> entries;
    bool complete = ListFolder(path, entries) == Listing::Listed;
    for (const ListedEntry& entry : entries) {
        const std::string name = prefix + "/" + entry.name;
        if (entry.folder)
            complete = ZipSubfolder(handle, name, path / entry.name) == 1 && complete;
        else if (Packaged(name))
            complete = ZipArchiveAddFile(handle, name, path / entry.name) == ZIPWRITE_OK && complete;
    }
    return complete ? 1 : 0;
}
