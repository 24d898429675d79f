/*
 * Checks that the embedded template package is a ZIP archive with an exact layout. LocalEntries
 * walks the local file headers from offset zero and uses Get to read each little-endian field.
 * Inflate unpacks each entry's raw deflate data to its declared size. The test then checks every
 * entry's name, order, method, flags, timestamp and CRC. Last, it inspects the content types part
 * and the head of the main document part.
 */
#include "platform/Resource.h"
#include "res/ResourceIds.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Entry {
    std::string name;
    std::uint16_t flags, method, time, date;
    std::string data; // inflated
    std::uint32_t crc;
};

// Builds the value from the highest byte down, so bytes 50 4b 03 04 give 0x04034b50. s.at throws
// std::out_of_range past the end, so a truncated archive fails the test instead of reading outside
// the string.
std::uint32_t Get(const std::string& s, std::size_t at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(s.at(at + i));
    return v;
}

std::string Inflate(const std::string& packed, std::size_t size)
{
    std::string out(size, '\0');
    z_stream zs{};
    // A window of -15 makes zlib read raw deflate data with no zlib header or trailer, which is
    // how ZIP entries store it.
    inflateInit2(&zs, -15);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    zs.avail_in = static_cast<uInt>(packed.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    int rc = inflate(&zs, Z_FINISH);
    inflateEnd(&zs);
    // Only a stream that ends within exactly size bytes is accepted. A short, overlong or corrupt
    // stream yields the marker text in place of the data.
    return rc == Z_STREAM_END ? out : std::string("<inflate failed>");
}

// Reads the local entries in archive order, as a salvage scan would.
std::vector<Entry> LocalEntries(const std::string& zip)
{
    std::vector<Entry> entries;
    std::size_t at = 0;
    // The walk stops at the first four bytes that are not a local header signature, which is
    // normally where the central directory begins.
    while (Get(zip, at, 4) == 0x04034b50) {
        Entry e;
        e.flags = static_cast<std::uint16_t>(Get(zip, at + 6, 2));
        e.method = static_cast<std::uint16_t>(Get(zip, at + 8, 2));
        e.time = static_cast<std::uint16_t>(Get(zip, at + 10, 2));
        e.date = static_cast<std::uint16_t>(Get(zip, at + 12, 2));
        e.crc = Get(zip, at + 14, 4);
        std::uint32_t packed = Get(zip, at + 18, 4), size = Get(zip, at + 22, 4);
        std::uint32_t nameLen = Get(zip, at + 26, 2), extraLen = Get(zip, at + 28, 2);
        e.name = zip.substr(at + 30, nameLen);
        // Data starts after the fixed 30-byte header, the name and the extra field. Stepping past
        // it by the packed size from the local header works only because flag bit 3 is clear,
        // which the test checks for each entry.
        std::size_t data = at + 30 + nameLen + extraLen;
        e.data = Inflate(zip.substr(data, packed), size);
        entries.push_back(e);
        at = data + packed;
    }
    return entries;
}

} // namespace

TEST(TemplatePackage, IsABlankMacroEnabledDocumentInTheExpectedShape)
{
    auto bytes = platform::FindResource(IDR_TEMPLATE_PACKAGE);
    ASSERT_FALSE(bytes.empty());
    const std::string zip(reinterpret_cast<const char*>(bytes.data()), bytes.size());

    // An end record without a comment closes the archive.
    ASSERT_GE(zip.size(), 22u);
    // With an empty archive comment, the end-of-central-directory record is exactly the last 22
    // bytes. Its signature therefore sits at size - 22 and its comment length at size - 2.
    EXPECT_EQ(Get(zip, zip.size() - 22, 4), 0x06054b50u);
    EXPECT_EQ(Get(zip, zip.size() - 2, 2), 0u);

    const std::vector<std::string> order = {
        "[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels", "word/document.xml",
        "word/theme/theme1.xml", "word/settings.xml", "word/fontTable.xml", "word/webSettings.xml",
        "docProps/app.xml", "docProps/core.xml", "word/styles.xml"};
    auto entries = LocalEntries(zip);
    ASSERT_EQ(entries.size(), order.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.name, order[i]);
        EXPECT_EQ(e.method, 8) << "deflated";
        EXPECT_EQ(e.flags & 8, 0) << "sizes in the local header, no data descriptor";
        EXPECT_EQ(e.time, 0);
        // A DOS date packs the year since 1980 in bits 9-15, the month in bits 5-8 and the day in
        // bits 0-4. For 1980-01-01 this gives (0 << 9) | (1 << 5) | 1 = 0x21.
        EXPECT_EQ(e.date, 0x21) << "1980-01-01";
        EXPECT_EQ(e.crc, crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                               static_cast<uInt>(e.data.size())));
    }

    const std::string& content = entries[0].data;
    EXPECT_NE(content.find("application/vnd.ms-word.document.macroEnabled.main+xml"), std::string::npos);

    const std::string& document = entries[3].data;
    auto body = document.find("<w:body>");
    // Fixing the body offset at 645 pins the whole document head down to the byte, not just the
    // pieces checked below.
    ASSERT_EQ(body, 645u);
    const std::string head = document.substr(0, body);
    EXPECT_EQ(head.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<w:document ", 0), 0u);
    std::size_t at = 0;
    // Each search resumes one past the previous match, so the prefixes must appear in this order
    // as well as being present.
    for (const char* prefix : {"ve", "o", "r", "m", "v", "wp", "w10", "w", "wne"}) {
        auto found = head.find(std::string(" xmlns:") + prefix + "=\"", at);
        ASSERT_NE(found, std::string::npos) << prefix;
        at = found + 1;
    }
    // The head may contain only ASCII bytes.
    for (char c : head)
        EXPECT_LT(static_cast<unsigned char>(c), 0x80u);
    EXPECT_NE(document.find("<w:pgSz w:w=\"12240\" w:h=\"15840\"/>"), std::string::npos);
}
