/*
 * Examines an open source file with statx and turns its mode, size and times into what a zip entry
 * records. Each time is shifted onto the local wall clock by the current UTC offset and then
 * broken down with gmtime_r, so the UTC fields read as local calendar fields. FileTimeToUnixTime
 * rebuilds Unix seconds from those fields with mktime, and FileTimeToDosDateTime packs them into
 * DOS fields. GetSourceFileInfo calls the other functions and fills a ZipSourceInfo.
 */
#include "zip/ZipSourceInfo.h"

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// The low byte of externalAttributes takes these DOS bits; the kUnix constants are mode bits
// shifted 16 into the high half, e.g. S_IRUSR 0400 gives 0x01000000.
constexpr std::uint32_t kAttrReadOnly = 0x01;
constexpr std::uint32_t kAttrDirectory = 0x10;
constexpr std::uint32_t kAttrArchive = 0x20;
constexpr std::uint32_t kUnixDirectory = 0x40000000; // S_IFDIR << 16
constexpr std::uint32_t kUnixFile = 0x80000000;      // S_IFREG << 16
constexpr std::uint32_t kUnixOwnerRead = 0x01000000;
constexpr std::uint32_t kUnixOwnerWrite = 0x00800000;

bool BreakDown(std::int64_t fileTime, std::tm& fields)
{
    const std::time_t t = static_cast<std::time_t>(fileTime);
    // Uses gmtime_r rather than localtime_r because the file time already carries the local
    // offset.
    return gmtime_r(&t, &fields) != nullptr;
}

std::int64_t Seconds(const struct statx_timestamp& ts)
{
    return ts.tv_sec;
}

} // namespace

std::int64_t LocalClockOffsetNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local))
        return 0;
    // Seconds east of UTC, e.g. 3600 for UTC+1.
    return local.tm_gmtoff;
}

std::int64_t FileTimeToUnixTime(std::int64_t fileTime)
{
    std::tm fields{};
    // When the breakdown fails, the date becomes 1 January 1970.
    if (!BreakDown(fileTime, fields))
        fields.tm_year = 1970 - 1900, fields.tm_mon = 0, fields.tm_mday = 1;
    if (fields.tm_year < 1970 - 1900) {
        fields.tm_year = 1970 - 1900;
        fields.tm_mon = 0;
        fields.tm_mday = 1;
    } else if (fields.tm_year >= 2038 - 1900) {
        fields.tm_year = 2037 - 1900;
        fields.tm_mon = 11;
        fields.tm_mday = 31;
    }
    // mktime reads the fields as local time, and a zero tm_isdst makes it use standard time.
    fields.tm_isdst = 0;
    return static_cast<std::int64_t>(std::mktime(&fields));
}

std::uint32_t FileTimeToDosDateTime(std::int64_t fileTime)
{
    std::tm f{};
    const bool ok = BreakDown(fileTime, f);
    if (!ok || f.tm_year < 1980 - 1900)
        return (std::uint32_t{(0 << 9) | (1 << 5) | 1} << 16); // 1980-01-01 00:00:00
    if (f.tm_year > 2107 - 1900)
        return (std::uint32_t{(127 << 9) | (12 << 5) | 31} << 16) | ((23 << 11) | (59 << 5) | (58 / 2));
    // Example: 2024-03-05 14:30:41 gives date (44<<9)|(3<<5)|5 = 22629 and time
    // (14<<11)|(30<<5)|20 = 29652, so 41 seconds are stored as 40.
    const std::uint32_t date = static_cast<std::uint32_t>(((f.tm_year - 80) << 9) | ((f.tm_mon + 1) << 5) | f.tm_mday);
    const std::uint32_t time = static_cast<std::uint32_t>((f.tm_hour << 11) | (f.tm_min << 5) | (f.tm_sec / 2));
    return (date << 16) | time;
}

ZipWriteResult GetSourceFileInfo(int fd, ZipSourceInfo& info)
{
    struct statx st {};
    // With an empty path and AT_EMPTY_PATH, statx examines fd itself; the birth time is only
    // present when stx_mask reports STATX_BTIME.
    if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return ZIPWRITE_OPEN_FAILED;

    // Onto the local clock with today's offset.
    const std::int64_t shift = LocalClockOffsetNow();
    const std::int64_t modified = Seconds(st.stx_mtime) + shift;
    const std::int64_t accessed = Seconds(st.stx_atime) + shift;
    // Not every file system keeps a birth time; the status change is the
    // nearest stand-in (it is when a copied or extracted file came to be).
    const std::int64_t created = ((st.stx_mask & STATX_BTIME) ? Seconds(st.stx_btime) : Seconds(st.stx_ctime)) + shift;

    // Linux has no archive bit; like any file freshly written on the
    // original platform, every source is marked for backup.
    const bool folder = S_ISDIR(st.stx_mode);
    // Only the owner's write bit decides read-only.
    const bool readOnly = (st.stx_mode & S_IWUSR) == 0;
    // A folder gets the directory bit instead of the archive bit.
    std::uint32_t attributes = (readOnly ? kAttrReadOnly : 0) | (folder ? kAttrDirectory : kAttrArchive);
    attributes |= folder ? kUnixDirectory : kUnixFile;
    attributes |= kUnixOwnerRead;
    if (!readOnly)
        attributes |= kUnixOwnerWrite;

    info.externalAttributes = attributes;
    info.size = st.stx_size;
    info.accessTime = FileTimeToUnixTime(accessed);
    info.modificationTime = FileTimeToUnixTime(modified);
    info.creationTime = FileTimeToUnixTime(created);
    info.dosDateTime = FileTimeToDosDateTime(modified);
    return ZIPWRITE_OK;
}
