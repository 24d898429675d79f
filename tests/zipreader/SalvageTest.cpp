// Salvage beyond the local headers: the central directory as a second
// witness, and decoding past damage in the deflate data.
#include "tests/support/OrderedRecall.h"
#include "tests/support/ProgressRecorder.h"
#include "tests/support/TempDir.h"
#include "tests/zipreader/PackageBuilder.h"
#include "tests/zipreader/SalvageCorpus.h"
#include "zip/DeflateSalvage.h"
#include "zip/Zip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <zlib.h>

using testing_support::ProgressRecorder;
using testing_support::ReadFileBytes;
using testing_support::RunningApplication;
using testing_support::TempDir;
using testing_support::WriteFileBytes;
namespace fs = std::filesystem;
namespace corpus = salvage_corpus;

namespace salvage_corpus {

// Names a script in the test's listing.
void PrintTo(Script script, std::ostream* out)
{
    *out << ScriptName(script);
}

} // namespace salvage_corpus

namespace {

std::set<std::string> Files(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_directory())
            names.insert(fs::relative(entry.path(), folder).string());
    return names;
}

// Unpacks package bytes with Zip::ExtractAll into a fresh folder.
class Unpacker {
protected:
    Unpacker()
    {
        zip.m_hNotifyWnd = &progress;
        fs::create_directory(out);
    }

    void Extract(const std::string& bytes)
    {
        fs::remove_all(out);
        fs::create_directory(out);
        WriteFileBytes(package, bytes);
        ASSERT_TRUE(zip.ExtractAll(package, out));
    }

    std::string Output(const std::string& name) const
    {
        return fs::exists(out / name) ? ReadFileBytes(out / name) : std::string("<missing>");
    }

    RunningApplication app;
    TempDir dir;
    fs::path package = dir / "package.docm";
    fs::path out = dir / "out";
    ProgressRecorder progress;
    Zip zip;
};

class Salvage : public ::testing::Test, protected Unpacker {};

std::size_t CommonPrefix(const std::string& a, const std::string& b)
{
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n])
        ++n;
    return n;
}

// What plain decoding (zlib to the end of the stream or its first error)
// keeps of an entry, where the undamaged package had its data, moved by junk
// put in front; ended tells whether it reached the stream's end.
std::string PlainDecoding(const corpus::Package& original, const std::string& damaged, const std::string& entry,
                          std::size_t moved = 0, bool* ended = nullptr)
{
    const corpus::PackedEntry& target = original.Entry(entry);
    return corpus::PlainDecode(damaged, target.dataOffset + moved, target.compressedSize, ended);
}

// The share of the original's words the salvaged part holds in order, and
// the share of those plain decoding holds at their place.
struct Kept {
    double recall;
    double ofPlain;
};

Kept Measure(const std::string& original, const std::string& plain, const std::string& salvaged)
{
    if (salvaged == original)
        return {1.0, 1.0};
    const std::vector<std::string> words = corpus::TextWords(salvaged);
    return {testing_support::OrderedRecall(corpus::TextWords(original), words),
            testing_support::OrderedRecall(corpus::HeldWords(original, plain), words)};
}

// Packages with their text in each script, damaged in every kind, among
// them damage that plain decoding reads through to the end of the stream
// without an error (where plain decoding then holds all it decoded, text
// after the declared size too). However little survives, the salvaged part
// keeps at least 99 % of the words that plain decoding keeps at their place,
// on every package; and the share of its text recovered, per kind, stays
// above a floor a little under what the reader achieves (the kinds that
// lose nothing stay whole).
class DamagedPackages : public ::testing::TestWithParam<corpus::Script>, protected Unpacker {};

TEST_P(DamagedPackages, KeepTheirTextAndAllThatPlainDecodingKeeps)
{
    using Kind = corpus::DamageKind;
    using Script = corpus::Script;
    // Zeroed head, garbage run, three bit flips, truncation, then the damage
    // plain decoding reads through to the stream's end: bit flips, garbage,
    // garbage that lengthens the part. The other kinds must come out whole.
    struct Floors {
        double zeroedHead, garbageRun, bitFlips, truncated, decodableFlips, decodableGarbage, lengthening;
    };
    const std::map<Script, Floors> floors = {
        {Script::Latin, {0.0095, 0.53, 0.94, 0.545, 0.965, 0.465, 0.56}},
        {Script::Lepcha, {0.0095, 0.47, 0.755, 0.605, 0.855, 0.61, 0.67}},
        {Script::Devanagari, {0.010, 0.45, 0.88, 0.605, 0.965, 0.705, 0.69}},
        {Script::Cjk, {0.085, 0.47, 0.55, 0.55, 0.825, 0.575, 0.76}},
        {Script::Arabic, {0.018, 0.395, 0.74, 0.605, 0.735, 0.645, 0.575}},
        {Script::Figures, {0.092, 0.38, 0.40, 0.56, 0.69, 0.675, 0.485}},
    };
    const Floors& floor = floors.at(GetParam());
    const std::map<Kind, double> floorOf = {
        {Kind::ZeroedHead, floor.zeroedHead},         {Kind::GarbageRun, floor.garbageRun},
        {Kind::BitFlips, floor.bitFlips},             {Kind::Truncated, floor.truncated},
        {Kind::DecodableFlips, floor.decodableFlips}, {Kind::DecodableGarbage, floor.decodableGarbage},
        {Kind::Lengthening, floor.lengthening},
    };
    const std::size_t documentSizes[] = {90000, 220000, 420000};
    std::vector<corpus::Package> packages;
    for (unsigned seed = 1; seed <= 6; ++seed)
        packages.push_back(corpus::MakePackage(seed, documentSizes[(seed - 1) % 3], GetParam()));
    for (const Kind kind : corpus::AllDamageKinds()) {
        double sum = 0;
        for (unsigned seed = 1; seed <= packages.size(); ++seed) {
            const corpus::Package& original = packages[seed - 1];
            const std::string damaged = corpus::Damage(original, kind, seed);
            Extract(damaged);
            const std::string target = corpus::TargetEntry(kind);
            const std::size_t moved = kind == Kind::JunkInFront ? damaged.size() - original.bytes.size() : 0;
            bool ended = false;
            const std::string plain = PlainDecoding(original, damaged, target, moved, &ended);
            const Kept kept = Measure(original.Entry(target).content, plain, Output(target));
            EXPECT_GE(kept.ofPlain, 0.99) << corpus::KindName(kind) << ", package " << seed;
            if (kind == Kind::DecodableFlips || kind == Kind::DecodableGarbage || kind == Kind::Lengthening) {
                EXPECT_TRUE(ended) << corpus::KindName(kind) << ", package " << seed;
            }
            sum += kept.recall;
        }
        const double recall = sum / static_cast<double>(packages.size());
        const auto own = floorOf.find(kind);
        EXPECT_GE(recall + 1e-9, own != floorOf.end() ? own->second : 1.0) << corpus::KindName(kind);
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, DamagedPackages, ::testing::ValuesIn(corpus::AllScripts()),
                         [](const ::testing::TestParamInfo<corpus::Script>& info) {
                             std::string name;
                             for (const char c : std::string(corpus::ScriptName(info.param)))
                                 if (std::isalnum(static_cast<unsigned char>(c)))
                                     name += c;
                             return name;
                         });

// Copies that stop fitting where the text changes script (an English front
// matter before the body, numbers after prose) raise a false alarm; damage
// that then comes within the span the alarm watches used to have the text
// decoded cleanly in between replaced, up to the rest of the part turning to
// placeholders. Cases that did, in three kinds of text: the salvaged part
// keeps byte for byte what plain decoding decoded before the damage, and
// about as much of the text at the least.
TEST_F(Salvage, DamageSoonAfterAFalseAlarmCostsNothingPlainDecodingKeeps)
{
    struct Case {
        corpus::Script script;
        unsigned seed;
        std::size_t size;
        std::size_t dataAt;
        bool flipOneBit;
    };
    const Case cases[] = {
        {corpus::Script::Lepcha, 7, 90000, 9500, false},
        {corpus::Script::Lepcha, 2, 220000, 4500, true},
        {corpus::Script::Cjk, 12, 420000, 10500, true},
        {corpus::Script::Figures, 1, 90000, 4500, true},
    };
    for (const Case& c : cases) {
        const corpus::Package original = corpus::MakePackage(c.seed, c.size, c.script);
        const std::string damaged = corpus::DamageAt(original, c.dataAt, c.flipOneBit, c.seed);
        const std::string plain = PlainDecoding(original, damaged, "word/document.xml");
        Extract(damaged);
        const std::string& text = original.Entry("word/document.xml").content;
        const std::string salvaged = Output("word/document.xml");
        const std::string what = std::string(corpus::ScriptName(c.script)) + " " + std::to_string(c.seed);
        // A literal or two before the damage may be given up with it.
        EXPECT_GE(CommonPrefix(salvaged, text) + 16, CommonPrefix(plain, text)) << what;
        const Kept kept = Measure(text, plain, salvaged);
        EXPECT_GE(kept.ofPlain, 0.99) << what;
        EXPECT_GE(kept.recall, 0.99 * testing_support::OrderedRecall(corpus::TextWords(text), corpus::TextWords(plain))) << what;
    }
}

// Bit flips that plain decoding reads through to the stream's end, only the
// CRC-32 failing: the repair of one flip used to give up text decoded
// cleanly around it to placeholders (placed at a false alarm's start, or
// taking text that copies reaching back across had put out of step for
// junk), and later copies passed the placeholders on; or it moved the start
// of a repair back before the flip, across text decoded in step, which then
// went out of step with all its later copies; or it placed the start of the
// damage a few hundred bytes before the flip; or, where the flip added a
// few bytes, it wrote placeholders over text decoded right before the
// damage. Cases that did, in tables of figures, in CJK and in Arabic, flips
// that decode and random flips that happen to: the salvaged part keeps 99 %
// of the words plain decoding holds, and about as much of the text at the
// least.
TEST_F(Salvage, FlipsThatPlainDecodingReadsThroughCostNothingItKeeps)
{
    using Kind = corpus::DamageKind;
    struct Case {
        corpus::Script script;
        unsigned seed;
        std::size_t size;
        Kind kind;
    };
    const Case cases[] = {
        {corpus::Script::Figures, 11, 220000, Kind::DecodableFlips}, {corpus::Script::Figures, 38, 220000, Kind::DecodableFlips},
        {corpus::Script::Cjk, 21, 420000, Kind::DecodableFlips},     {corpus::Script::Arabic, 49, 90000, Kind::DecodableFlips},
        {corpus::Script::Cjk, 42, 420000, Kind::DecodableFlips},     {corpus::Script::Figures, 79, 90000, Kind::DecodableFlips},
        {corpus::Script::Figures, 40, 90000, Kind::BitFlips},        {corpus::Script::Figures, 25, 90000, Kind::BitFlips},
    };
    for (const Case& c : cases) {
        const corpus::Package original = corpus::MakePackage(c.seed, c.size, c.script);
        const std::string damaged = corpus::Damage(original, c.kind, c.seed);
        const corpus::PackedEntry& document = original.Entry("word/document.xml");
        bool ended = false;
        const std::string plain = PlainDecoding(original, damaged, document.name, 0, &ended);
        ASSERT_TRUE(ended);
        Extract(damaged);
        const std::string what = std::string(corpus::ScriptName(c.script)) + " " + std::to_string(c.seed);
        const Kept kept = Measure(document.content, plain, Output("word/document.xml"));
        EXPECT_GE(kept.ofPlain, 0.99) << what;
        EXPECT_GE(kept.recall, 0.99 * testing_support::OrderedRecall(corpus::TextWords(document.content), corpus::TextWords(plain)))
            << what;
    }
}

// A flipped bit that lengthened a copy by eight bytes in a table of figures,
// the alarm thousands of bytes after it, the stream read to its end: the
// repair wrote placeholders over the text decoded between where it placed
// the damage and the symbol in step, and the tables' later copies passed
// them on, down to half the words plain decoding holds. The text there is
// what plain decoding has, only out of step: the salvaged part holds no
// placeholder the document lacks, more of the document's text than plain
// decoding, and nearly all the words plain decoding holds.
TEST_F(Salvage, TextThatAFlipLengthenedIsKeptNotReplacedByPlaceholders)
{
    const corpus::Package original = corpus::MakePackage(38, 220000, corpus::Script::Figures);
    const std::string damaged = corpus::Damage(original, corpus::DamageKind::BitFlips, 38);
    const corpus::PackedEntry& document = original.Entry("word/document.xml");
    bool ended = false;
    const std::string plain = PlainDecoding(original, damaged, document.name, 0, &ended);
    ASSERT_TRUE(ended);
    Extract(damaged);
    const std::string salvaged = Output("word/document.xml");
    EXPECT_LE(std::count(salvaged.begin(), salvaged.end(), '?'), std::count(document.content.begin(), document.content.end(), '?'));
    const Kept kept = Measure(document.content, plain, salvaged);
    EXPECT_GT(kept.recall, testing_support::OrderedRecall(corpus::TextWords(document.content), corpus::TextWords(plain)));
    EXPECT_GE(kept.ofPlain, 0.97);
}

// Damage may make an entry longer than its header says (garbage that
// decodes to more text than it replaced, a damaged size field). Decoding
// goes on to the end of the stream, within what deflate can make of the
// data, on the plain road as in the salvage, and the text after the
// declared size stays: the header understates the size, with the right
// CRC-32 or a wrong one (which sends the entry to the salvage).
TEST_F(Salvage, TextAfterTheDeclaredSizeIsKept)
{
    const corpus::Package original = corpus::MakePackage(5, 420000);
    const corpus::PackedEntry& document = original.Entry("word/document.xml");
    const std::string& text = document.content;
    const auto withHeader = [&](std::uint32_t crc, std::uint32_t size) {
        std::string bytes = original.bytes;
        bytes.replace(document.headerOffset + 14, 4, zipreader_test::Le32(crc));
        bytes.replace(document.headerOffset + 22, 4, zipreader_test::Le32(size));
        return bytes;
    };
    const std::uint32_t crc = zipreader_test::Crc32(text);
    const std::uint32_t quarter = static_cast<std::uint32_t>(text.size() / 4);
    struct Case {
        const char* what;
        std::uint32_t crc, size;
    };
    const Case cases[] = {
        {"a quarter of the size", crc, quarter},
        {"a quarter of the size, CRC-32 wrong", crc ^ 1, quarter},
        {"1000 bytes, CRC-32 wrong", crc ^ 1, 1000},
    };
    for (const Case& c : cases) {
        Extract(withHeader(c.crc, c.size));
        const std::string salvaged = Output("word/document.xml");
        EXPECT_EQ(salvaged.size(), text.size()) << c.what;
        EXPECT_TRUE(salvaged == text) << c.what;
    }
}

TEST_F(Salvage, EntriesOnlyTheCentralDirectoryStillNamesComeOutWhole)
{
    // A damaged signature, a whole local header lost, and the same behind
    // junk that shifts every recorded offset: every entry comes out exact,
    // among them the one before, whose sizes are in a descriptor that the
    // next entry's offset finds.
    const corpus::Package original = corpus::MakePackage(3, 60000);
    const corpus::PackedEntry& document = original.Entry("word/document.xml");
    const corpus::PackedEntry& footnotes = original.Entry("word/footnotes.xml");
    std::string lostHeader = original.bytes;
    std::fill_n(lostHeader.begin() + static_cast<std::ptrdiff_t>(document.headerOffset), 30 + document.name.size(), '\0');
    std::string twoSignatures = original.bytes;
    twoSignatures.replace(document.headerOffset, 4, "XXXX");
    twoSignatures.replace(footnotes.headerOffset, 4, "YYYY");
    std::string junk(2500, 'j');
    const std::string cases[] = {lostHeader, twoSignatures, junk + twoSignatures};
    for (const std::string& bytes : cases) {
        ProgressRecorder recorder;
        zip.m_hNotifyWnd = &recorder;
        Extract(bytes);
        for (const corpus::PackedEntry& entry : original.entries)
            EXPECT_EQ(Output(entry.name), entry.content) << entry.name << " of " << bytes.size();
        // The extraction's positions, after its first (0), only grow.
        const auto positions = recorder.Positions();
        const auto lastZero = std::find(positions.rbegin(), positions.rend(), 0u).base();
        EXPECT_TRUE(std::is_sorted(lastZero, positions.end()));
        EXPECT_GT(positions.end() - lastZero, static_cast<std::ptrdiff_t>(original.entries.size()) - 2);
        EXPECT_EQ(positions.back(), 1000u);
    }
}

// Central-directory records are outside input: a record that the file does
// not bear out is refused, whatever it claims.
TEST_F(Salvage, CentralDirectoryLiesAreRefused)
{
    const std::string aText = "<a>" + zipreader_test::SampleText(3000, 4);
    const std::string bText = zipreader_test::SampleText(20000, 5);
    corpus::PackedEntry a{"a.xml", aText, false, false};
    corpus::PackedEntry b{"b.xml", bText, true, false};
    corpus::PackedEntry c{"c.xml", "<c/>", false, false};
    const corpus::Package original = corpus::Pack({a, b, c});
    const corpus::PackedEntry& bEntry = original.Entry("b.xml");

    struct Record {
        std::string name;
        std::uint16_t method;
        std::uint32_t compressedSize;
        std::uint32_t uncompressedSize;
        std::uint32_t offset;
        std::string extra;
    };
    const auto truthOf = [&](const corpus::PackedEntry& e) {
        return Record{e.name, static_cast<std::uint16_t>(e.deflated ? 8 : 0), static_cast<std::uint32_t>(e.compressedSize),
                      static_cast<std::uint32_t>(e.content.size()), static_cast<std::uint32_t>(e.headerOffset), ""};
    };
    const Record truthA = truthOf(original.Entry("a.xml"));
    const Record truthB = truthOf(bEntry);
    const Record truthC = truthOf(original.Entry("c.xml"));
    // The local headers with b's signature damaged, then the given records.
    const auto withDirectory = [&](const std::vector<Record>& records, bool loseHeader) {
        std::string bytes = original.bytes.substr(0, original.centralOffset);
        bytes.replace(bEntry.headerOffset, 4, "BAD!");
        if (loseHeader)
            std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(bEntry.headerOffset), 30, '\0');
        std::string directory;
        for (const Record& r : records) {
            using zipreader_test::Le16;
            using zipreader_test::Le32;
            directory += std::string("PK\x01\x02", 4) + Le16(20) + Le16(20) + Le16(0) + Le16(r.method) + Le32(0) +
                         Le32(1) + Le32(r.compressedSize) + Le32(r.uncompressedSize) +
                         Le16(static_cast<std::uint16_t>(r.name.size())) + Le16(static_cast<std::uint16_t>(r.extra.size())) +
                         Le16(0) + Le16(0) + Le16(0) + Le32(0) + Le32(r.offset) + r.name + r.extra;
        }
        const std::uint32_t start = static_cast<std::uint32_t>(bytes.size());
        bytes += directory + std::string("PK\x05\x06", 4) + zipreader_test::Le16(0) + zipreader_test::Le16(0) +
                 zipreader_test::Le16(static_cast<std::uint16_t>(records.size())) +
                 zipreader_test::Le16(static_cast<std::uint16_t>(records.size())) +
                 zipreader_test::Le32(static_cast<std::uint32_t>(directory.size())) + zipreader_test::Le32(start) +
                 zipreader_test::Le16(0);
        return bytes;
    };
    const auto lie = [&](auto change) {
        Record record = truthB;
        change(record);
        return record;
    };
    const std::string zip64Offset = zipreader_test::Le16(1) + zipreader_test::Le16(8) + std::string("\0\0\0\0\0\0\0\x10", 8);
    struct Case {
        const char* what;
        std::vector<Record> records;
        bool loseHeader;
        std::set<std::string> expected;
    };
    const std::set<std::string> withoutB = {"a.xml", "c.xml"};
    const Case cases[] = {
        {"the truth", {truthA, truthB, truthC}, false, {"a.xml", "b.xml", "c.xml"}},
        {"the truth, header lost", {truthA, truthB, truthC}, true, {"a.xml", "b.xml", "c.xml"}},
        {"offset past the end", {truthA, lie([](Record& r) { r.offset = 0x7FFFFF00; }), truthC}, false, withoutB},
        {"name mismatch", {truthA, lie([](Record& r) { r.name = "z.xml"; }), truthC}, false, withoutB},
        {"compressed size past the directory", {truthA, lie([](Record& r) { r.compressedSize = 0xFFFFFF00; }), truthC}, false, withoutB},
        {"more than deflate can make", {truthA, lie([](Record& r) { r.uncompressedSize = 0xFFFFFFF0; }), truthC}, false, withoutB},
        {"stored with two sizes", {truthA, lie([](Record& r) { r.method = 0; }), truthC}, false, withoutB},
        {"unknown method", {truthA, lie([](Record& r) { r.method = 12; }), truthC}, false, withoutB},
        {"two records, one offset", {truthA, truthB, lie([](Record& r) { r.name = "d.xml"; }), truthC}, false, withoutB},
        {"a path outside the folder", {truthA, lie([](Record& r) { r.name = "../evil.xml"; }), truthC}, true, withoutB},
        {"an absolute path", {truthA, lie([](Record& r) { r.name = (fs::path("/tmp") / "evil.xml").string(); }), truthC}, true, withoutB},
        {"inside another entry's data",
         {truthA, truthB, truthC, Record{"e.xml", 0, 100, 100, static_cast<std::uint32_t>(original.Entry("a.xml").dataOffset + 40), ""}},
         false, {"a.xml", "b.xml", "c.xml"}},
        {"zip64 offset far away", {truthA, lie([&](Record& r) { r.offset = 0xFFFFFFFF; r.extra = zip64Offset; }), truthC}, false, withoutB},
    };
    for (const Case& c : cases) {
        Extract(withDirectory(c.records, c.loseHeader));
        EXPECT_EQ(Files(out), c.expected) << c.what;
        if (c.expected.count("b.xml")) {
            EXPECT_EQ(Output("b.xml"), bText) << c.what;
        }
        EXPECT_EQ(Output("a.xml"), aText) << c.what;
        for (const std::string& name : Files(dir.Path()))
            EXPECT_TRUE(name == "package.docm" || name.rfind("out/", 0) == 0) << c.what << ": " << name;
    }
}

// The deflate decoder on its own, over data in a file.
class SalvageDecoder : public ::testing::Test {
protected:
    // Decodes the data; work receives the decoder's work count.
    std::string Decode(const std::string& data, std::uint64_t* work = nullptr)
    {
        WriteFileBytes(dir / "data", data);
        platform::File input;
        EXPECT_TRUE(input.Open(dir / "data", platform::File::modeRead));
        platform::File output;
        EXPECT_TRUE(output.Open(dir / "out", platform::File::modeCreate | platform::File::modeReadWrite));
        std::vector<unsigned char> staging(1 << 20);
        {
            zip::BufferedOutput buffered(output, staging.data(), staging.size());
            zip::DeflateSalvage salvage;
            EXPECT_TRUE(salvage.Run(input, 0, data.size(), UINT64_MAX, buffered));
            if (work)
                *work = salvage.WorkDone();
        }
        output.Close();
        return ReadFileBytes(dir / "out");
    }

    // Raw deflate of the parts, each ended with a full flush: every part
    // starts a block of its own with no references into the ones before.
    static std::string Parts(const std::vector<std::string>& parts, std::vector<std::size_t>& starts)
    {
        z_stream s{};
        deflateInit2(&s, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        std::string out(1 << 22, '\0');
        s.next_out = reinterpret_cast<Bytef*>(out.data());
        s.avail_out = static_cast<uInt>(out.size());
        for (std::size_t k = 0; k < parts.size(); ++k) {
            starts.push_back(s.total_out);
            s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(parts[k].data()));
            s.avail_in = static_cast<uInt>(parts[k].size());
            deflate(&s, k + 1 == parts.size() ? Z_FINISH : Z_FULL_FLUSH);
        }
        out.resize(s.total_out);
        deflateEnd(&s);
        return out;
    }

    // Raw deflate of the text in blocks of blockInput input bytes, the
    // history kept across them, as a compressor ends a block when its buffer
    // fills; starts receives the byte each block begins in.
    static std::string Blocks(const std::string& text, std::size_t blockInput, std::vector<std::size_t>& starts)
    {
        z_stream s{};
        deflateInit2(&s, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        std::string out(text.size() + 65536, '\0');
        s.next_out = reinterpret_cast<Bytef*>(out.data());
        s.avail_out = static_cast<uInt>(out.size());
        for (std::size_t at = 0; at < text.size(); at += blockInput) {
            unsigned pending = 0;
            int bits = 0;
            deflatePending(&s, &pending, &bits);
            starts.push_back(s.total_out + pending);
            const std::size_t count = std::min(blockInput, text.size() - at);
            s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + at));
            s.avail_in = static_cast<uInt>(count);
            deflate(&s, at + count == text.size() ? Z_FINISH : Z_BLOCK);
        }
        out.resize(s.total_out);
        deflateEnd(&s);
        return out;
    }

    // What zlib decodes of the data; ends tells whether its stream ended,
    // without an error, exactly where the data does.
    static std::string ReadToTheEnd(const std::string& data, bool* ends)
    {
        z_stream s{};
        inflateInit2(&s, -MAX_WBITS);
        std::string out(4 * data.size() + (1 << 20), '\0');
        s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        s.avail_in = static_cast<uInt>(data.size());
        s.next_out = reinterpret_cast<Bytef*>(out.data());
        s.avail_out = static_cast<uInt>(out.size());
        *ends = inflate(&s, Z_FINISH) == Z_STREAM_END && s.avail_in == 0;
        out.resize(s.total_out);
        inflateEnd(&s);
        return out;
    }

    // What zlib decodes from the first bytes of the data.
    static std::size_t DecodedFrom(const std::string& data, std::size_t bytes)
    {
        z_stream s{};
        inflateInit2(&s, -MAX_WBITS);
        std::string out(1 << 22, '\0');
        s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        s.avail_in = static_cast<uInt>(bytes);
        s.next_out = reinterpret_cast<Bytef*>(out.data());
        s.avail_out = static_cast<uInt>(out.size());
        inflate(&s, Z_SYNC_FLUSH);
        const std::size_t made = s.total_out;
        inflateEnd(&s);
        return made;
    }

    TempDir dir;
};

TEST_F(SalvageDecoder, IntactDataDecodesExactly)
{
    const std::string text = corpus::MakePackage(2, 150000).Entry("word/document.xml").content;
    EXPECT_EQ(Decode(zipreader_test::RawDeflate(text)), text);
}

// Damage inside a block: everything before it stays exactly, and the text
// after it comes back in step, at its place, with placeholders where it
// copied from what was lost and no byte decoded from the damaged data.
// Damage that destroys a block's header costs that block, not what follows;
// damage at the end runs on no further than the data.
TEST_F(SalvageDecoder, DamageIsFoundAndTheTextAfterItPutBackInStep)
{
    const std::string text = corpus::MakePackage(4, 200000).Entry("word/document.xml").content;
    std::vector<std::size_t> starts;
    const std::string data = Blocks(text, 16384, starts);
    ASSERT_GT(starts.size(), 8u);
    enum class After { InStep, GoesOn, Ends };
    struct Case {
        const char* what;
        std::size_t at;
        std::size_t length; // random bytes written there
        int flip;           // or a bit flipped there
        After after;
    };
    const Case cases[] = {
        {"a flipped bit that shifts the rest", data.size() * 6 / 10, 0, 0x40, After::InStep},
        {"another flipped bit", data.size() * 3 / 10, 0, 0x02, After::InStep},
        {"16 bytes of garbage", data.size() * 7 / 10, 16, 0, After::InStep},
        {"200 bytes of garbage", data.size() * 6 / 10, 200, 0, After::InStep},
        {"garbage over a block's header", starts[5], 24, 0, After::GoesOn},
        {"garbage across a block's end", starts[5] - 40, 120, 0, After::GoesOn},
        {"garbage at the end", data.size() - 30, 30, 0, After::Ends},
    };
    for (const Case& c : cases) {
        std::string damaged = data;
        damaged[c.at] = static_cast<char>(damaged[c.at] ^ c.flip);
        std::mt19937 random(static_cast<unsigned>(c.at));
        for (std::size_t k = 0; k < c.length; ++k)
            damaged[c.at + k] = static_cast<char>(random());
        const std::string salvaged = Decode(damaged);
        const std::size_t damageAt = DecodedFrom(data, c.at);
        std::size_t exact = 0;
        while (exact < salvaged.size() && exact < text.size() && salvaged[exact] == text[exact])
            ++exact;
        EXPECT_GE(exact + 64, damageAt) << c.what;
        const double recall = testing_support::OrderedRecall(corpus::TextWords(text), corpus::TextWords(salvaged));
        if (c.after == After::InStep) {
            ASSERT_EQ(salvaged.size(), text.size()) << c.what;
            std::size_t wrong = 0;
            for (std::size_t k = 0; k < text.size(); ++k)
                wrong += salvaged[k] != text[k] && salvaged[k] != '?';
            EXPECT_LE(wrong, 16u) << c.what;
            EXPECT_GE(recall, 0.85) << c.what;
        } else if (c.after == After::GoesOn) {
            EXPECT_GE(salvaged.size() + 16384, text.size()) << c.what;
            EXPECT_GE(recall, static_cast<double>(damageAt) / static_cast<double>(text.size())) << c.what;
        } else {
            EXPECT_LE(salvaged.size(), text.size() + 1024) << c.what;
        }
    }
}

// A bit flipped in a stream that still decodes to its end, only the CRC-32
// telling: the symbols decoded from it are junk and the text after them is
// moved by the bytes the junk added or lost. The decoder finds the bit,
// flips it back and the text comes back byte for byte, not with a gap of
// '?': whether the flip made the text shorter or longer, by a few bytes or
// by hundreds.
TEST_F(SalvageDecoder, ABitFlippedInAStreamThatStillDecodesIsFlippedBack)
{
    const std::string text = corpus::MakePackage(4, 200000).Entry("word/document.xml").content;
    std::vector<std::size_t> starts;
    const std::string data = Blocks(text, 16384, starts);
    struct Case {
        std::size_t at;
        int bit;
    };
    const Case cases[] = {{16099, 6}, {26519, 5}, {38487, 4}, {33516, 7}, {13655, 0}};
    for (const Case& c : cases) {
        std::string damaged = data;
        damaged[c.at] = static_cast<char>(damaged[c.at] ^ (1 << c.bit));
        bool ended = false;
        const std::string plain = corpus::PlainDecode(damaged, 0, damaged.size(), &ended);
        ASSERT_TRUE(ended && plain.size() != text.size()) << c.at;
        EXPECT_TRUE(Decode(damaged) == text) << c.at;
    }
}

// The decoder holds 4 MiB of compressed data at a time, and moves on from
// where a block runs past them; encoders that never end a block write one
// longer than that for a document of some 16 MB. A bit flipped just before
// the end of the data held, the stream still decoding to its end, used to
// be searched for among symbols no longer held, read from memory outside
// the data; now the data is loaded again and the bit comes back as it does
// where it lies well inside. Flips a few hundred bytes before that end, one
// across it, and the same flip with empty stored blocks (as a flush writes
// them) before the block, which move it 200 kB further in without changing
// a byte of the text: the text comes back byte for byte.
TEST_F(SalvageDecoder, AFlipComesBackWhereverTheDataHeldEnds)
{
    const std::string text = corpus::MakePackage(3, 16000000).Entry("word/document.xml").content;
    const std::size_t mark = 4u << 20; // where the first 4 MiB of data end
    struct Case {
        const char* what;
        std::ptrdiff_t fromMark; // where the flip lies in the block
        int bit;
        std::size_t emptyBlocksBefore;
    };
    const Case cases[] = {
        {"949 bytes before the end of the data held", -949, 4, 0},
        {"the same flip 200 kB further in", -949, 4, 40000},
        {"1064 bytes before it", -1064, 1, 0},
        {"789 bytes before it", -789, 6, 0},
        {"across it", -8, 7, 0},
    };
    const std::string block = zipreader_test::OneBlockDeflate(text);
    ASSERT_GT(block.size(), mark + 65536);
    bool intactEnds = false;
    ASSERT_TRUE(ReadToTheEnd(block, &intactEnds) == text && intactEnds);
    for (const Case& c : cases) {
        std::string damaged = c.emptyBlocksBefore == 0 ? block : zipreader_test::OneBlockDeflate(text, c.emptyBlocksBefore);
        const std::size_t at = 5 * c.emptyBlocksBefore + mark + c.fromMark;
        damaged[at] = static_cast<char>(damaged[at] ^ (1 << c.bit));
        bool damagedEnds = false;
        const std::string plain = ReadToTheEnd(damaged, &damagedEnds);
        ASSERT_TRUE(damagedEnds && plain.size() != text.size()) << c.what;
        EXPECT_TRUE(Decode(damaged) == text) << c.what;
    }
}

TEST_F(SalvageDecoder, ABlockWhoseHeaderIsDestroyedCostsThatBlockOnly)
{
    const std::string one = zipreader_test::SampleText(30000, 1);
    const std::string two = zipreader_test::SampleText(30000, 2);
    const std::string three = zipreader_test::SampleText(30000, 3);
    std::vector<std::size_t> starts;
    std::string data = Parts({one, two, three}, starts);
    std::fill_n(data.begin() + static_cast<std::ptrdiff_t>(starts[1]), 24, '\0');
    const std::string salvaged = Decode(data);
    EXPECT_EQ(salvaged, one + three);
}

// Garbage after data that does not end its stream: every bit of it is
// tested as a place where decoding might go on. The decoder's work, counted
// where it is done (symbols decoded, headers read, positions tested while
// searching) and not taken from the budget that bounds it, stays within its
// bound of so many units per input bit and grows with the garbage no faster
// than the garbage does; what came before stays exactly.
TEST_F(SalvageDecoder, GarbageAfterTheDataCostsLinearWorkAndKeepsWhatCameBefore)
{
    const std::string one = zipreader_test::SampleText(30000, 1);
    std::vector<std::size_t> starts;
    std::string data = Parts({one, one}, starts);
    data.resize(starts[1]);
    std::mt19937 random(9);
    std::string garbage(2 << 20, '\0');
    for (char& c : garbage)
        c = static_cast<char>(random());
    std::uint64_t work[2] = {};
    const std::size_t sizes[2] = {garbage.size() / 4, garbage.size()};
    for (int k = 0; k < 2; ++k) {
        const std::string bytes = data + garbage.substr(0, sizes[k]);
        const std::string salvaged = Decode(bytes, &work[k]);
        EXPECT_EQ(salvaged.substr(0, one.size()), one);
        EXPECT_LE(work[k], zip::DeflateSalvage::kWorkPerBit * bytes.size() * 8 + zip::DeflateSalvage::kWorkBase);
    }
    EXPECT_GT(work[0], sizes[0]); // the garbage was searched
    EXPECT_LE(static_cast<double>(work[1]), 4.4 * static_cast<double>(work[0]));
}

} // namespace
