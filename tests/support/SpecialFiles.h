#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// A listening Unix socket bound at a path (a socket file named like a
// document), closed and removed when the object goes. Bound() is false when
// the path is too long for a socket or cannot be bound.
class UnixSocket {
public:
    explicit UnixSocket(const std::string& path);
    ~UnixSocket();
    UnixSocket(const UnixSocket&) = delete;
    UnixSocket& operator=(const UnixSocket&) = delete;

    bool Bound() const { return m_bound; }

private:
    std::string m_path;
    int m_fd = -1;
    bool m_bound = false;
};

// True while this process holds the file at path open (a writer that has
// not closed it yet).
bool IsOpenInThisProcess(const std::filesystem::path& path);

} // namespace testing_support
