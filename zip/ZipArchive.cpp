/*
 * A small handle-based front for ZipArchiveWriter. ZipArchiveCreate builds and opens a writer and
 * wraps it in a handle, ZipArchiveAddFile passes each entry to it after checking the handle, and
 * ZipArchiveClose finishes the archive and frees both. The calls run in that order: one create,
 * any number of adds, then one close, after which the handle is gone.
 */
#include "zip/ZipArchive.h"

#include "zip/ZipArchiveWriter.h"

#include <ctime>
#include <new>

ZipArchiveHandle* ZipArchiveCreate(const std::filesystem::path& archivePath)
{
    ::tzset();
    auto* writer = new (std::nothrow) ZipArchiveWriter;
    if (!writer)
        return nullptr;
    // Any result other than ZIPWRITE_OK frees the writer, so a caller gets either a usable handle
    // or null, never a half-built one.
    if (writer->Create(archivePath) != ZIPWRITE_OK) {
        delete writer;
        return nullptr;
    }
    auto* handle = new (std::nothrow) ZipArchiveHandle;
    if (!handle) {
        delete writer;
        return nullptr;
    }
    handle->mode = ZipArchiveHandle::kModeWrite;
    handle->writer = writer;
    return handle;
}

ZipWriteResult ZipArchiveAddFile(ZipArchiveHandle* handle, std::string_view name,
                                 const std::filesystem::path& sourcePath)
{
    if (!handle)
        return ZIPWRITE_BAD_ARGS;
    if (handle->mode != ZipArchiveHandle::kModeWrite)
        return ZIPWRITE_WRONG_HANDLE;
    // Names are kept byte for byte (UTF-8 here); the writer refuses the
    // empty name and names too long for its 259-byte field.
    return handle->writer->Add(name, sourcePath);
}

ZipWriteResult ZipArchiveClose(ZipArchiveHandle* handle)
{
    if (!handle)
        return ZIPWRITE_BAD_ARGS;
    if (handle->mode != ZipArchiveHandle::kModeWrite)
        return ZIPWRITE_WRONG_HANDLE;
    // The writer and handle are freed whatever Close returns, so the handle must not be used again
    // even after a failed close.
    const ZipWriteResult result = handle->writer->Close();
    delete handle->writer;
    delete handle;
    return result;
}
