// Entry point of every test program. Tests run without a display, and as root
// in CI, so the Qt platform and the web engine's sandbox get headless defaults
// before anything starts; a value already in the environment wins.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
