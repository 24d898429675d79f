// Measures how much of a damaged package's text the salvage reader recovers:
// realistic packages made here, damaged in each of the kinds the salvage
// tests use, unpacked with Zip::ExtractAll, and the ordered word recall of
// the damaged part's text printed per kind with the mean over the kinds.
// With --peers, the archivers found on the PATH (zip -FF, bsdtar, 7z) get the
// same damaged files and their recall is printed beside ours. Last comes the
// ceiling for a zeroed head: what decoding every intact block after it gives.
// The table is printed for the text in each script the corpus writes (or
// one, with --script and its name), beside plain decoding (zlib to the end
// of the stream or its first error), with the least share of the words
// plain decoding keeps that the salvage keeps on any one fixture, and the
// means per script.
//
// usage: salvage_recall [--peers] [--samples N] [--script NAME]
#include "platform/Application.h"
#include "tests/support/OrderedRecall.h"
#include "tests/support/TempDir.h"
#include "tests/zipreader/SalvageCorpus.h"
#include "zip/Zip.h"

#include <zlib.h>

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

// What any salvager could recover of a document whose first bytes are
// zeroed: the first whole deflate block after the zeroed bytes is found by
// decoding the intact stream, and everything from there is decoded by zlib
// with a window of placeholders for the lost history. Copies reaching into
// that window carry placeholders on, so this is a ceiling, not a guess.
double ZeroedHeadCeiling(const Package& package, std::size_t zeroed)
{
    const PackedEntry& document = package.Entry("word/document.xml");
    const std::string data = package.bytes.substr(document.dataOffset, document.compressedSize);
    const std::size_t lost = zeroed > document.dataOffset ? zeroed - document.dataOffset : 0;
    std::string out(document.content.size(), '\0');
    z_stream intact{};
    inflateInit2(&intact, -MAX_WBITS);
    intact.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    intact.avail_in = static_cast<uInt>(data.size());
    intact.next_out = reinterpret_cast<Bytef*>(out.data());
    intact.avail_out = static_cast<uInt>(out.size());
    std::size_t blockByte = 0;
    int blockBits = -1; // bits of the byte before blockByte that belong to the block
    while (inflate(&intact, Z_BLOCK) == Z_OK) {
        const bool atBlockStart = (intact.data_type & 128) && !(intact.data_type & 64);
        if (atBlockStart && intact.total_in > lost) {
            blockByte = intact.total_in;
            blockBits = intact.data_type & 7;
            break;
        }
    }
    inflateEnd(&intact);
    std::string recovered;
    if (blockBits >= 0) {
        z_stream tail{};
        inflateInit2(&tail, -MAX_WBITS);
        const std::string unknown(32768, '?');
        inflateSetDictionary(&tail, reinterpret_cast<const Bytef*>(unknown.data()), static_cast<uInt>(unknown.size()));
        if (blockBits > 0)
            inflatePrime(&tail, blockBits, static_cast<unsigned char>(data[blockByte - 1]) >> (8 - blockBits));
        recovered.assign(document.content.size(), '\0');
        tail.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + blockByte));
        tail.avail_in = static_cast<uInt>(data.size() - blockByte);
        tail.next_out = reinterpret_cast<Bytef*>(recovered.data());
        tail.avail_out = static_cast<uInt>(recovered.size());
        inflate(&tail, Z_FINISH);
        recovered.resize(tail.total_out);
        inflateEnd(&tail);
    }
    return testing_support::OrderedRecall(TextWords(document.content), TextWords(recovered));
}

} // namespace

int main(int argc, char** argv)
{
    bool peers = false;
    int samples = 4;
    std::string only;
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--peers") == 0)
            peers = true;
        else if (std::strcmp(argv[k], "--samples") == 0 && k + 1 < argc)
            samples = std::atoi(argv[++k]);
        else if (std::strcmp(argv[k], "--script") == 0 && k + 1 < argc)
            only = argv[++k];
    }
    RunningApplication app;
    testing_support::TempDir work;

    std::vector<Salvager> salvagers;
    salvagers.push_back({"ours", [](const fs::path& package, const fs::path& out) {
                             Zip zip;
                             zip.ExtractAll(package, out);
                         }});
    // Plain decoding of the entry where the original package had its data,
    // to the end of the stream or its first error: what the salvage must
    // never fall below.
    salvagers.push_back({"plain", nullptr});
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
    const std::vector<DamageKind> kinds = AllDamageKinds();
    std::vector<std::pair<std::string, std::vector<double>>> means; // per script, per salvager
    for (const Script script : AllScripts()) {
        if (!only.empty() && only != ScriptName(script))
            continue;
        std::vector<Package> packages;
        for (int s = 0; s < samples; ++s)
            packages.push_back(MakePackage(static_cast<unsigned>(s + 1), documentSizes[s % 3], script));

        std::printf("%s\n%-28s", ScriptName(script), "damage kind");
        for (const Salvager& salvager : salvagers)
            std::printf(" %9s", salvager.name);
        std::printf("\n");
        std::vector<double> totals(salvagers.size(), 0.0);
        int belowPlain = 0; // fixtures where ours keeps less than 99 % of the words plain decoding keeps
        double worst = 1.0;
        for (const DamageKind kind : kinds) {
            std::printf("%-28s", KindName(kind));
            std::vector<std::string> damaged;
            for (int s = 0; s < samples; ++s)
                damaged.push_back(Damage(packages[static_cast<std::size_t>(s)], kind, static_cast<unsigned>(s + 1)));
            for (std::size_t v = 0; v < salvagers.size(); ++v) {
                double sum = 0;
                for (int s = 0; s < samples; ++s) {
                    const Package& package = packages[static_cast<std::size_t>(s)];
                    const PackedEntry& target = package.Entry(TargetEntry(kind));
                    const std::vector<std::string> original = TextWords(target.content);
                    const std::string& bytes = damaged[static_cast<std::size_t>(s)];
                    // Junk in front moves the data; every other kind leaves it in place.
                    const std::size_t moved = kind == DamageKind::JunkInFront ? bytes.size() - package.bytes.size() : 0;
                    const std::string plain = PlainDecode(bytes, target.dataOffset + moved, target.compressedSize);
                    std::string recovered;
                    if (!salvagers[v].unpack) {
                        recovered = plain;
                    } else {
                        const fs::path file = work / "damaged.docm";
                        const fs::path out = work / "out";
                        testing_support::WriteFileBytes(file, bytes);
                        fs::remove_all(out);
                        fs::create_directory(out);
                        salvagers[v].unpack(file, out);
                        recovered = ReadOrEmpty(out / TargetEntry(kind));
                    }
                    const std::vector<std::string> words = TextWords(recovered);
                    sum += testing_support::OrderedRecall(original, words);
                    if (v == 0) {
                        const double kept = testing_support::OrderedRecall(HeldWords(target.content, plain), words);
                        worst = std::min(worst, kept);
                        belowPlain += kept < 0.99;
                    }
                }
                const double recall = sum / samples;
                totals[v] += recall;
                std::printf(" %8.1f%%", recall * 100.0);
            }
            std::printf("\n");
        }
        std::printf("%-28s", "mean");
        for (double& total : totals) {
            total /= static_cast<double>(kinds.size());
            std::printf(" %8.1f%%", total * 100.0);
        }
        std::printf("\n");
        double ceiling = 0;
        for (const Package& package : packages)
            ceiling += ZeroedHeadCeiling(package, 4096);
        std::printf("ceiling for \"%s\" (every block after the damage decoded, lost history as '?'): %.1f%%\n",
                    KindName(DamageKind::ZeroedHead), ceiling / samples * 100.0);
        std::printf("of the words plain decoding keeps, ours keeps at least %.1f%% on every fixture (%d below 99%%)\n\n",
                    worst * 100.0, belowPlain);
        means.emplace_back(ScriptName(script), totals);
    }
    if (means.size() > 1) {
        std::printf("%-28s", "mean per script");
        for (const Salvager& salvager : salvagers)
            std::printf(" %9s", salvager.name);
        std::printf("\n");
        std::vector<double> overall(salvagers.size(), 0.0);
        for (const auto& [name, totals] : means) {
            std::printf("%-28s", name.c_str());
            for (std::size_t v = 0; v < totals.size(); ++v) {
                overall[v] += totals[v] / static_cast<double>(means.size());
                std::printf(" %8.1f%%", totals[v] * 100.0);
            }
            std::printf("\n");
        }
        std::printf("%-28s", "mean");
        for (const double value : overall)
            std::printf(" %8.1f%%", value * 100.0);
        std::printf("\n");
    }
    return 0;
}
