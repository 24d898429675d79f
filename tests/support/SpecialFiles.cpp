/*
 * Creates a listening Unix socket at a path, for tests that need a file that is not a regular
 * file. Also tells whether this process holds a file open, by comparing each /proc/self/fd link
 * with the path's canonical form.
 */
#include "tests/support/SpecialFiles.h"

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace testing_support {

UnixSocket::UnixSocket(const std::string& path) : m_path(path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path that does not fit in sun_path with its terminating NUL leaves the object unbound,
    // with no descriptor open.
    if (path.size() >= sizeof address.sun_path)
        return;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return;
    m_bound = ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
              && ::listen(m_fd, 1) == 0;
}

UnixSocket::~UnixSocket()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Only a socket file this object bound is unlinked, so a path it failed to bind is left in
    // place.
    if (m_bound)
        ::unlink(m_path.c_str());
}

bool IsOpenInThisProcess(const std::filesystem::path& path)
{
    std::error_code error;
    const std::filesystem::path wanted = std::filesystem::weakly_canonical(path, error);
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(fd.path(), unreadable) == wanted)
            return true;
    }
    return false;
}

} // namespace testing_support
