#pragma once

#include <atomic>

namespace platform {

// What the engine libraries see of the application object. The wizard's
// application class derives from it; the engine's long loops reach the one
// instance through Current() and stop early once m_bRunning reads 0.
class Application {
public:
    Application();
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // 1 while a recovery job runs. Written by the UI thread (Stop, page
    // construction) and by the jobs, polled by the engine loops: atomic so
    // that every poll sees the latest write.
    std::atomic<int> m_bRunning{0};

    // The most recently constructed live application, or a process-wide
    // default one when none exists (engine code used on its own, tests).
    static Application& Current();
};

} // namespace platform
