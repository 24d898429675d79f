/*
 * Checks that Application::Current gives a fallback with its running flag down until an
 * Application exists, and gives it back after that Application is destroyed.
 */
#include "platform/Application.h"

#include <gtest/gtest.h>

TEST(Application, FallbackUntilARealOneExistsAndAfterItEnds)
{
    platform::Application& fallback = platform::Application::Current();
    EXPECT_EQ(fallback.m_bRunning.load(), 0);
    {
        platform::Application app;
        app.m_bRunning = 1;
        EXPECT_EQ(&platform::Application::Current(), &app);
        EXPECT_EQ(platform::Application::Current().m_bRunning.load(), 1);
    }
    EXPECT_EQ(&platform::Application::Current(), &fallback);
}
