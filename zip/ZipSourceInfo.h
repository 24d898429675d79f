#pragma once

#include "zip/ZipWriteResult.h"

#include <cstdint>

// What an archive entry records about its source file.
struct ZipSourceInfo {
    // Low byte: the DOS attribute bits (read-only 0x01, folder 0x10, archive
    // 0x20); high half: a Unix mode (file type, owner read, owner write).
    std::uint32_t externalAttributes = 0;
    std::uint64_t size = 0;
    // Unix seconds, as the extended-timestamp field records them.
    std::int64_t accessTime = 0;
    std::int64_t modificationTime = 0;
    std::int64_t creationTime = 0;
    // Last write as DOS date (high half) and time (low half), 2-second steps.
    std::uint32_t dosDateTime = 0;
};

// A "file time" here is a time read off the local wall clock: seconds since
// 1970-01-01 00:00 of that clock, so that its UTC breakdown gives the local
// calendar fields. Sources' times are shifted onto it with the offset of the
// time zone in force now (not at the file's date), as the archive's readers
// on the original platform expect.
std::int64_t LocalClockOffsetNow();

// Examines an open regular file. ZIPWRITE_OPEN_FAILED when it cannot be.
ZipWriteResult GetSourceFileInfo(int fd, ZipSourceInfo& info);

// Unix time of a local file time: the calendar fields taken as local standard
// time (mktime with no daylight saving), the year kept within 1970 to 2037
// (the day becomes 1 January 1970 or 31 December 2037, the time of day stays).
std::int64_t FileTimeToUnixTime(std::int64_t fileTime);

// DOS date-time of a local file time. Times outside the DOS range (1980 to
// 2107) become its nearest end: 1980-01-01 00:00:00 or 2107-12-31 23:59:58.
std::uint32_t FileTimeToDosDateTime(std::int64_t fileTime);
