// Measures how much of a damaged package's text the salvage reader recovers:
// realistic packages made here, damaged in each of the kinds the salvage
// tests use, unpacked with Zip::ExtractAll, and the ordered word recall of
// the damaged part's text printed per kind with the mean over the kinds.
// With --peers, the archivers found on the PATH (zip -FF, bsdtar, 7z) get the
// same damaged files and their recall is printed beside ours.
//
// usage: salvage_recall [--peers] [--samples N]
#include "platform/Application.h"
#include "tests/support/TempDir.h"
#include "tests/zipreader/SalvageCorpus.h"
#include "zip/Zip.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace salvage_corpus;

namespace {

struct RunningApplication : platform::Application {
    RunningApplication() { m_bRunning = 1; }
};

bool OnPath(const char* program)
{
    std::string command = "command -v ";
    command.append(program).append(" >/dev/null 2>&1");
    return std::system(command.c_str()) == 0;
}

std::string ReadOrEmpty(const fs::path& path)
{
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return {};
    return testing_support::ReadFileBytes(path);
}

// One salvager: unpacks the package file into the (empty) folder.
struct Salvager {
    const char* name;
    std::function<void(const fs::path& package, const fs::path& out)> unpack;
};

// Runs the words as one shell command, paths quoted, output dropped.
void Run(std::initializer_list<std::string> words)
{
    std::string command;
    for (const std::string& word : words) {
        command.append(word);
        command.push_back(' ');
    }
    command.append(">/dev/null 2>&1");
    (void)!std::system(command.c_str());
}

std::string Quoted(const fs::path& path)
{
    std::string quoted(1, '\'');
    quoted.append(path.string());
    quoted.push_back('\'');
    return quoted;
}

} // namespace

int main(int argc, char** argv)
{
    bool peers = false;
    int samples = 4;
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--peers") == 0)
            peers = true;
        else if (std::strcmp(argv[k], "--samples") == 0 && k + 1 < argc)
            samples = std::atoi(argv[++k]);
    }
    RunningApplication app;
    testing_support::TempDir work;

    std::vector<Salvager> salvagers;
    salvagers.push_back({"ours", [](const fs::path& package, const fs::path& out) {
                             Zip zip;
                             zip.ExtractAll(package, out);
                         }});
    if (peers && OnPath("zip") && OnPath("unzip"))
        salvagers.push_back({"zip -FF", [&](const fs::path& package, const fs::path& out) {
                                 const fs::path fixed = work / "fixed.zip";
                                 fs::remove(fixed);
                                 Run({"yes | zip -FF", Quoted(package), "--out", Quoted(fixed)});
                                 Run({"unzip -o -qq", Quoted(fixed), "-d", Quoted(out)});
                             }});
    if (peers && OnPath("bsdtar"))
        salvagers.push_back({"bsdtar", [](const fs::path& package, const fs::path& out) {
                                 Run({"bsdtar -xf", Quoted(package), "-C", Quoted(out)});
                             }});
    if (peers && OnPath("7z"))
        salvagers.push_back({"7z", [](const fs::path& package, const fs::path& out) {
                                 Run({"7z x -y", "-o" + Quoted(out), Quoted(package)});
                             }});

    const std::size_t documentSizes[] = {90000, 220000, 420000};
    std::vector<Package> packages;
    for (int s = 0; s < samples; ++s)
        packages.push_back(MakePackage(static_cast<unsigned>(s + 1), documentSizes[s % 3]));

    std::printf("%-28s", "damage kind");
    for (const Salvager& salvager : salvagers)
        std::printf(" %9s", salvager.name);
    std::printf("\n");
    std::vector<double> totals(salvagers.size(), 0.0);
    const std::vector<DamageKind> kinds = AllDamageKinds();
    for (const DamageKind kind : kinds) {
        std::printf("%-28s", KindName(kind));
        for (std::size_t v = 0; v < salvagers.size(); ++v) {
            double sum = 0;
            for (int s = 0; s < samples; ++s) {
                const Package& package = packages[static_cast<std::size_t>(s)];
                const fs::path file = work / "damaged.docm";
                const fs::path out = work / "out";
                testing_support::WriteFileBytes(file, Damage(package, kind, static_cast<unsigned>(s + 1)));
                fs::remove_all(out);
                fs::create_directory(out);
                salvagers[v].unpack(file, out);
                const std::string target = TargetEntry(kind);
                sum += OrderedRecall(TextWords(package.Entry(target).content), TextWords(ReadOrEmpty(out / target)));
            }
            const double recall = sum / samples;
            totals[v] += recall;
            std::printf(" %8.1f%%", recall * 100.0);
        }
        std::printf("\n");
    }
    std::printf("%-28s", "mean");
    for (const double total : totals)
        std::printf(" %8.1f%%", total / static_cast<double>(kinds.size()) * 100.0);
    std::printf("\n");
    return 0;
}
