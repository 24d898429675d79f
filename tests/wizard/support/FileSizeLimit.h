#pragma once

#include "platform/File.h"

#include <csignal>
#include <cstdint>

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

// A disk that fills up for the files the program writes itself (a preview
// page, for instance), and for those only. A process-wide limit reaches the
// browser engine in the same process too: its shared memory cannot grow
// under it, and an engine process started meanwhile keeps the limit and
// crashes at its next page. Where a pane shows a page, this one is used.
class OwnFilesSizeLimit {
public:
    OwnFilesSizeLimit() = default;
    ~OwnFilesSizeLimit() { Lift(); }
    OwnFilesSizeLimit(const OwnFilesSizeLimit&) = delete;
    OwnFilesSizeLimit& operator=(const OwnFilesSizeLimit&) = delete;

    void Set(std::int64_t bytes) { platform::File::SetSizeLimitForTesting(bytes); }
    void Lift() { platform::File::SetSizeLimitForTesting(-1); }
};

} // namespace testing_support
