// Linked into every test program that makes a QApplication with
// EnsureQApplication: that application ends after the last test, as a
// program's does, so that the browser engine shuts down with it instead of
// being torn down by the process's exit while its threads still run.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

namespace {

class QApplicationEnvironment : public ::testing::Environment {
public:
    void TearDown() override
    {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            delete app;
        }
    }
};

::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new QApplicationEnvironment);

} // namespace
