#pragma once

#include <csignal>

#include <sys/resource.h>

namespace testing_support {

// A disk that fills up: while set, a write that would take any file past the
// limit fails (the signal such a write raises is ignored meanwhile). The
// limit is the process's: set it while the job is at the write it is meant
// for (waiting for the page, for instance) and lift it soon after.
class FileSizeLimit {
public:
    FileSizeLimit() : m_previousSignal(std::signal(SIGXFSZ, SIG_IGN)) { ::getrlimit(RLIMIT_FSIZE, &m_previous); }
    ~FileSizeLimit()
    {
        Lift();
        std::signal(SIGXFSZ, m_previousSignal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool Set(rlim_t bytes)
    {
        rlimit limit = m_previous;
        limit.rlim_cur = bytes;
        return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    void Lift() { ::setrlimit(RLIMIT_FSIZE, &m_previous); }

private:
    void (*m_previousSignal)(int);
    rlimit m_previous{};
};

} // namespace testing_support
