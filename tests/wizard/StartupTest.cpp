// Start-up as separate processes: one instance per machine, refused with a
// message while another runs, free again as soon as that one ends however
// it ends; nothing stored under the settings name.
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <filesystem>

namespace {

class Probe {
public:
    explicit Probe(const QString& home)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QStringLiteral(TRELVANE_STARTUP_PROBE), {});
        m_process.waitForStarted(10000);
    }
    ~Probe()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Waits until a line starting with prefix arrives; returns it ("" on time-out).
    std::string WaitForLine(const std::string& prefix, int limitMs = 20000)
    {
        for (int waited = 0; waited < limitMs; waited += 50) {
            while (m_process.canReadLine()) {
                std::string line = m_process.readLine().trimmed().toStdString();
                m_lines.push_back(line);
                if (line.rfind(prefix, 0) == 0)
                    return line;
            }
            if (m_process.state() == QProcess::NotRunning && !m_process.canReadLine())
                return {};
            m_process.waitForReadyRead(50);
        }
        return {};
    }
    bool Finish(int limitMs = 15000) { return m_process.waitForFinished(limitMs); }
    void CloseInput() { m_process.closeWriteChannel(); }
    void Kill()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    int ExitCode() const { return m_process.exitCode(); }
    const std::vector<std::string>& Lines() const { return m_lines; }

private:
    QProcess m_process;
    std::vector<std::string> m_lines;
};

const char* const kReady = "READY|Pelmark Trelvane(Full) v2.0";

} // namespace

// One case on purpose: the instance name is machine-wide, so the steps must
// not run beside each other.
TEST(Startup, OneInstancePerMachineReleasedWhenItsProcessEndsHoweverItEnds)
{
    testing_support::TempDir home;
    QString homePath = QString::fromStdString(home.Path().string());

    auto first = std::make_unique<Probe>(homePath);
    ASSERT_EQ(first->WaitForLine("READY"), kReady);

    {
        Probe second(homePath);
        EXPECT_EQ(second.WaitForLine("BOX"),
                  "BOX|Pelmark Trelvane(Full) v2.0|Another instance of application is already running|64");
        EXPECT_EQ(second.WaitForLine("EXIT"), "EXIT|0");
        ASSERT_TRUE(second.Finish());
        EXPECT_EQ(second.ExitCode(), 0);
        for (const std::string& line : second.Lines())
            EXPECT_EQ(line.rfind("READY", 0), std::string::npos) << "the refused start shows no page";
    }

    first->Kill(); // ends without any clean-up of its own
    first.reset();

    {
        Probe third(homePath);
        ASSERT_EQ(third.WaitForLine("READY"), kReady);
        third.CloseInput(); // the page's Close posts the quit the same way
        EXPECT_EQ(third.WaitForLine("EXIT"), "EXIT|0");
        ASSERT_TRUE(third.Finish());
        EXPECT_EQ(third.ExitCode(), 0);
    }
    {
        Probe fourth(homePath);
        EXPECT_EQ(fourth.WaitForLine("READY"), kReady) << "free again after a normal end";
        fourth.CloseInput();
        fourth.Finish();
    }
    // The settings name is only a name: nothing was stored under it.
    std::error_code ec;
    for (auto& entry : std::filesystem::recursive_directory_iterator(home.Path(), ec))
        ADD_FAILURE() << "stored: " << entry.path();
}
