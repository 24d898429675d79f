#include "platform/ui/InstanceLock.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace ui {

int InstanceLock::Create(const std::string& name, unsigned long& error)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // Leading zero byte: the abstract namespace, no file on disk.
    std::size_t length = std::min(name.size(), sizeof(address.sun_path) - 1);
    std::memcpy(address.sun_path + 1, name.data(), length);
    // Not inherited: a program we start (the help viewer) must not keep it.
    int handle = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0) {
        error = static_cast<unsigned long>(errno);
        return -1;
    }
    auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    if (::bind(handle, reinterpret_cast<sockaddr*>(&address), size) != 0) {
        int code = errno;
        ::close(handle);
        error = code == EADDRINUSE ? kAlreadyExists : static_cast<unsigned long>(code);
        return -1;
    }
    error = 0;
    return handle;
}

void InstanceLock::Close(int handle)
{
    if (handle >= 0)
        ::close(handle);
}

} // namespace ui
