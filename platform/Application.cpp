#include "platform/Application.h"

namespace platform {

namespace {
std::atomic<Application*> g_current{nullptr};
}

Application::Application()
{
    g_current.store(this);
}

Application::~Application()
{
    Application* self = this;
    g_current.compare_exchange_strong(self, nullptr);
}

Application& Application::Current()
{
    if (Application* app = g_current.load())
        return *app;
    // Built once and never registered, so a later real application wins.
    static Application* fallback = [] {
        auto* app = new Application;
        Application* self = app;
        g_current.compare_exchange_strong(self, nullptr);
        return app;
    }();
    return *fallback;
}

} // namespace platform
