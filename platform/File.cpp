/*
 * Wraps one POSIX descriptor in a movable, non-copyable owner. Open turns the mode flags into
 * open(2) flags, keeps only regular files and then puts the descriptor back into blocking mode.
 * Read and Write loop over partial transfers and retry after EINTR. Close runs before every Open,
 * on move assignment and in the destructor, so a File never holds more than one descriptor. Write
 * also checks a process-wide size limit that tests set to simulate a full disk.
 */
#include "platform/File.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {
// A negative value means no limit. It is read with relaxed ordering on each Write, so a test may
// change it at any time.
std::atomic<std::int64_t> sizeLimitForTesting{-1};
} // namespace

void File::SetSizeLimitForTesting(std::int64_t bytes)
{
    sizeLimitForTesting.store(bytes, std::memory_order_relaxed);
}

File::~File()
{
    Close();
}

// The moved-from File is left holding -1, so its destructor closes nothing.
File::File(File&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

File& File::operator=(File&& other) noexcept
{
    // Without this check, a self-move would close the descriptor it is about to keep.
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

bool File::Open(const std::filesystem::path& path, unsigned flags)
{
    Close();
    // O_NONBLOCK: opening a named pipe or a device in a file's place must
    // not wait for a writer or the hardware; such a file is refused below.
    int oflags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    // modeReadWrite is tested before modeWrite, so flags that hold both open read-write. With
    // neither flag the file opens read-only, because modeRead is 0.
    if (flags & modeReadWrite)
        oflags |= O_RDWR;
    else if (flags & modeWrite)
        oflags |= O_WRONLY;
    else
        oflags |= O_RDONLY;
    if (flags & modeCreate)
        oflags |= O_CREAT | O_TRUNC;
    if (flags & modeNoFollow)
        oflags |= O_NOFOLLOW;
    int fd;
    // An open interrupted by a signal is retried. Any other failure returns false with errno as
    // open left it.
    do {
        fd = ::open(path.c_str(), oflags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    // Only regular files are read or written; a folder or a device is refused.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // Reads and writes of the regular file wait as usual.
    int status = ::fcntl(fd, F_GETFL);
    // If either fcntl call fails, the descriptor is closed and the File stays closed.
    if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void File::Close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

std::int64_t File::GetLength() const
{
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return -1;
    return st.st_size;
}

std::int64_t File::GetPosition() const
{
    if (m_fd < 0)
        return -1;
    // An lseek of 0 from SEEK_CUR only reports the position, and its -1 on failure is passed
    // straight through.
    return ::lseek(m_fd, 0, SEEK_CUR);
}

bool File::Seek(std::int64_t offset)
{
    if (m_fd < 0 || offset < 0)
        return false;
    // Success means the position lseek reports equals the offset asked for.
    return ::lseek(m_fd, offset, SEEK_SET) == offset;
}

std::int64_t File::Read(void* buffer, std::size_t count)
{
    if (m_fd < 0)
        return -1;
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    // Reading continues until count bytes arrive or the file ends, so a short count means end of
    // file or an error after some bytes.
    while (done < count) {
        ssize_t n = ::read(m_fd, out + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // An error after some bytes reports those bytes. -1 comes back only when the very
            // first read fails.
            return done ? static_cast<std::int64_t>(done) : -1;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

bool File::Write(const void* buffer, std::size_t count)
{
    if (m_fd < 0)
        return false;
    std::size_t allowed = count;
    // With a limit set, only the bytes up to the limit from the current position are written. At
    // position 90 with limit 100 and count 30, allowed is 10.
    if (const std::int64_t limit = sizeLimitForTesting.load(std::memory_order_relaxed); limit >= 0) {
        const off_t at = ::lseek(m_fd, 0, SEEK_CUR);
        if (at < 0)
            return false;
        allowed = at >= limit ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(count, static_cast<std::uint64_t>(limit - at)));
    }
    const auto* in = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < allowed) {
        ssize_t n = ::write(m_fd, in + done, allowed - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write that takes no bytes would loop forever, so it counts as a failure.
        if (n == 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    // The bytes up to the limit are already written. The call then fails with ENOSPC, as a full
    // disk would.
    if (allowed < count) {
        errno = ENOSPC;
        return false;
    }
    return true;
}

} // namespace platform
