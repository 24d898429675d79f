#include "tests/zipreader/SalvageCorpus.h"

#include "tests/zipreader/PackageBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <stdexcept>

namespace salvage_corpus {

namespace {

using zipreader_test::Crc32;
using zipreader_test::Le16;
using zipreader_test::Le32;
using zipreader_test::RawDeflate;

// Pseudo-words made of syllables, as varied in their letters as English
// words are, drawn with Zipf's law: a few are common, most are rare.
class Prose {
public:
    explicit Prose(unsigned seed) : m_random(seed)
    {
        static const char* const onsets[] = {"",  "b",  "c",  "d",  "f",  "g",  "h",  "j",  "k",  "l",  "m",
                                             "n", "p",  "r",  "s",  "t",  "v",  "w",  "z",  "br", "ch", "cl",
                                             "dr", "fl", "gr", "pl", "pr", "sh", "st", "str", "th", "tr", "wh"};
        static const char* const vowels[] = {"a", "e", "i", "o", "u", "y", "ai", "ea", "ee", "ou", "oo", "ie"};
        static const char* const codas[] = {"", "", "", "n", "r", "s", "t", "l", "m", "nd", "st", "ng", "ck", "rt", "x", "ght"};
        std::mt19937 vocabulary(12345);
        while (m_words.size() < 8000) {
            std::string word;
            const int parts = 1 + static_cast<int>(vocabulary() % 3) + (vocabulary() % 5 == 0 ? 1 : 0);
            for (int k = 0; k < parts; ++k) {
                word += onsets[vocabulary() % std::size(onsets)];
                word += vowels[vocabulary() % std::size(vowels)];
                word += codas[vocabulary() % std::size(codas)];
            }
            m_words.push_back(word);
        }
    }

    std::string Word()
    {
        const double u = std::uniform_real_distribution<double>(0.0, 1.0)(m_random);
        const double rank = std::exp(u * std::log(static_cast<double>(m_words.size()))) - 1.0;
        return m_words[std::min(m_words.size() - 1, static_cast<std::size_t>(rank))];
    }

    std::string Sentence()
    {
        std::string text;
        const int count = 4 + static_cast<int>(m_random() % 18);
        for (int k = 0; k < count; ++k) {
            std::string word = Word();
            if (k == 0)
                word[0] = static_cast<char>(word[0] - 'a' + 'A');
            text += word;
            text += (k + 1 == count) ? ". " : (m_random() % 9 == 0 ? ", " : " ");
        }
        return text;
    }

    unsigned Next() { return static_cast<unsigned>(m_random()); }

private:
    std::mt19937 m_random;
    std::vector<std::string> m_words;
};

const char* const kNamespaces =
    " xmlns:wpc=\"http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas\""
    " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
    " xmlns:o=\"urn:schemas-microsoft-com:office:office\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:v=\"urn:schemas-microsoft-com:vml\""
    " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
    " xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\""
    " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
    " mc:Ignorable=\"w14 wp14\"";

std::string Hex8(unsigned value)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// One paragraph: a style, a few runs whose sizes and fonts come from run
// properties, now and then a proofing mark or a bookmark.
std::string Paragraph(Prose& prose, const char* style)
{
    std::string xml = "<w:p w14:paraId=\"" + Hex8(prose.Next()) + "\" w14:textId=\"" + Hex8(prose.Next()) +
                      "\" w:rsidR=\"00" + Hex8(prose.Next() % 0xFFFFFF).substr(2) + "\" w:rsidRDefault=\"00C41D2E\">";
    xml += std::string("<w:pPr><w:pStyle w:val=\"") + style + "\"/><w:spacing w:after=\"120\" w:line=\"276\" w:lineRule=\"auto\"/></w:pPr>";
    const int runs = 1 + static_cast<int>(prose.Next() % 4);
    for (int r = 0; r < runs; ++r) {
        xml += "<w:r w:rsidRPr=\"00A51F3B\"><w:rPr>";
        switch (prose.Next() % 5) {
        case 0:
            xml += "<w:b/><w:bCs/>";
            break;
        case 1:
            xml += "<w:i/><w:iCs/>";
            break;
        case 2:
            xml += "<w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\" w:cs=\"Arial\"/><w:sz w:val=\"24\"/><w:szCs w:val=\"24\"/>";
            break;
        default:
            xml += "<w:lang w:val=\"en-GB\"/>";
        }
        xml += "</w:rPr><w:t xml:space=\"preserve\">";
        const int sentences = 1 + static_cast<int>(prose.Next() % 3);
        for (int s = 0; s < sentences; ++s)
            xml += prose.Sentence();
        xml += "</w:t></w:r>";
        if (prose.Next() % 7 == 0)
            xml += "<w:proofErr w:type=\"spellStart\"/><w:r><w:t>" + prose.Word() + "</w:t></w:r><w:proofErr w:type=\"spellEnd\"/>";
        if (prose.Next() % 11 == 0)
            xml += "<w:bookmarkStart w:id=\"" + std::to_string(prose.Next() % 500) + "\" w:name=\"_Toc" +
                   std::to_string(prose.Next() % 100000000) + "\"/><w:bookmarkEnd w:id=\"0\"/>";
    }
    return xml + "</w:p>";
}

std::string Table(Prose& prose)
{
    std::string xml = "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"0\" w:type=\"auto\"/>"
                      "<w:tblLook w:val=\"04A0\" w:firstRow=\"1\" w:lastRow=\"0\" w:firstColumn=\"1\"/></w:tblPr>"
                      "<w:tblGrid><w:gridCol w:w=\"3005\"/><w:gridCol w:w=\"3005\"/><w:gridCol w:w=\"3006\"/></w:tblGrid>";
    const int rows = 2 + static_cast<int>(prose.Next() % 4);
    for (int r = 0; r < rows; ++r) {
        xml += "<w:tr w:rsidR=\"00B71C2A\">";
        for (int c = 0; c < 3; ++c)
            xml += "<w:tc><w:tcPr><w:tcW w:w=\"3005\" w:type=\"dxa\"/></w:tcPr>" + Paragraph(prose, "TableText") + "</w:tc>";
        xml += "</w:tr>";
    }
    return xml + "</w:tbl>";
}

std::string DocumentXml(Prose& prose, std::size_t size)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<w:document";
    xml += kNamespaces;
    xml += "><w:body>";
    while (xml.size() < size) {
        const unsigned pick = prose.Next() % 20;
        if (pick == 0)
            xml += Table(prose);
        else
            xml += Paragraph(prose, pick == 1 ? "Heading1" : (pick == 2 ? "ListParagraph" : "Normal"));
    }
    xml += "<w:sectPr w:rsidR=\"00C41D2E\"><w:headerReference w:type=\"default\" r:id=\"rId8\"/>"
           "<w:footerReference w:type=\"default\" r:id=\"rId9\"/><w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
           "<w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/>"
           "</w:sectPr></w:body></w:document>";
    return xml;
}

std::string Part(Prose& prose, const char* root, int paragraphs)
{
    std::string xml = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<w:") + root + kNamespaces + ">";
    for (int k = 0; k < paragraphs; ++k) {
        if (std::string(root) == "footnotes")
            xml += "<w:footnote w:id=\"" + std::to_string(k + 1) + "\">" + Paragraph(prose, "FootnoteText") + "</w:footnote>";
        else
            xml += Paragraph(prose, root);
    }
    return xml + "</w:" + root + ">";
}

std::string Styles(Prose& prose)
{
    std::string xml = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<w:styles") + kNamespaces +
                      "><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:asciiTheme=\"minorHAnsi\"/><w:sz w:val=\"22\"/>"
                      "</w:rPr></w:rPrDefault></w:docDefaults>";
    for (int k = 0; k < 120; ++k)
        xml += "<w:style w:type=\"paragraph\" w:styleId=\"Style" + std::to_string(k) + "\"><w:name w:val=\"" +
               prose.Word() + " " + std::to_string(k) + "\"/><w:basedOn w:val=\"Normal\"/><w:uiPriority w:val=\"" +
               std::to_string(prose.Next() % 99) + "\"/><w:rPr><w:sz w:val=\"" + std::to_string(16 + prose.Next() % 20) +
               "\"/><w:color w:val=\"" + Hex8(prose.Next()).substr(2) + "\"/></w:rPr></w:style>";
    return xml + "</w:styles>";
}

// Bytes that compress somewhat, like pictures with flat areas or a compiled
// macro project with its compressed module source.
std::string Binary(Prose& prose, std::size_t size, std::string_view magic, int flatness)
{
    std::string bytes(magic);
    while (bytes.size() < size) {
        if (static_cast<int>(prose.Next() % 10) < flatness) {
            bytes += std::string(4 + prose.Next() % 60, static_cast<char>(prose.Next() % 4));
        } else if (prose.Next() % 3 == 0) {
            bytes += "Attribute VB_Name = \"Module" + std::to_string(prose.Next() % 9) + "\"\r\nSub " + prose.Word() + "()\r\n";
        } else {
            for (int k = 0; k < 48; ++k)
                bytes += static_cast<char>(prose.Next());
        }
    }
    bytes.resize(size);
    return bytes;
}

std::string RandomBytes(std::mt19937& random, std::size_t size)
{
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

} // namespace

const PackedEntry& Package::Entry(std::string_view name) const
{
    for (const PackedEntry& e : entries)
        if (e.name == name)
            return e;
    throw std::runtime_error("no entry " + std::string(name));
}

Package Pack(std::vector<PackedEntry> entries)
{
    Package p;
    std::string central;
    for (PackedEntry& e : entries) {
        const std::string data = e.deflated ? RawDeflate(e.content) : e.content;
        const std::uint32_t crc = Crc32(e.content);
        const unsigned flags = e.streamed ? 8 : 0;
        const unsigned method = e.deflated ? 8 : 0;
        e.headerOffset = p.bytes.size();
        e.compressedSize = data.size();
        const std::string sizes = Le32(static_cast<std::uint32_t>(data.size())) + Le32(static_cast<std::uint32_t>(e.content.size()));
        const std::string common = Le16(20) + Le16(static_cast<std::uint16_t>(flags)) + Le16(static_cast<std::uint16_t>(method)) + Le16(0x6A21) + Le16(0x58C2);
        p.bytes += std::string("PK\x03\x04", 4) + common + (e.streamed ? std::string(12, '\0') : Le32(crc) + sizes) +
                   Le16(static_cast<std::uint16_t>(e.name.size())) + Le16(0) + e.name;
        e.dataOffset = p.bytes.size();
        p.bytes += data;
        if (e.streamed)
            p.bytes += std::string("PK\x07\x08", 4) + Le32(crc) + sizes;
        central += std::string("PK\x01\x02", 4) + Le16(0x031E) + common + Le32(crc) + sizes +
                   Le16(static_cast<std::uint16_t>(e.name.size())) + Le16(0) + Le16(0) + Le16(0) + Le16(0) + Le32(0) +
                   Le32(static_cast<std::uint32_t>(e.headerOffset)) + e.name;
    }
    p.centralOffset = p.bytes.size();
    p.bytes += central;
    p.endRecordOffset = p.bytes.size();
    const unsigned count = static_cast<unsigned>(entries.size());
    p.bytes += std::string("PK\x05\x06", 4) + Le16(0) + Le16(0) + Le16(static_cast<std::uint16_t>(count)) + Le16(static_cast<std::uint16_t>(count)) +
               Le32(static_cast<std::uint32_t>(central.size())) + Le32(static_cast<std::uint32_t>(p.centralOffset)) + Le16(0);
    p.entries = std::move(entries);
    return p;
}

Package MakePackage(unsigned seed, std::size_t documentSize)
{
    Prose prose(seed);
    const std::string contentTypes =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"png\" ContentType=\"image/png\"/><Default Extension=\"emf\" ContentType=\"image/x-emf\"/>"
        "<Default Extension=\"bin\" ContentType=\"application/vnd.ms-office.vbaProject\"/>"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd.ms-word.document.macroEnabled.main+xml\"/>"
        "<Override PartName=\"/word/vbaData.xml\" ContentType=\"application/vnd.ms-word.vbaData+xml\"/>"
        "<Override PartName=\"/word/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
        "<Override PartName=\"/word/footnotes.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml\"/>"
        "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/></Types>";
    const std::string rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties\" Target=\"docProps/app.xml\"/>"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>";
    std::vector<PackedEntry> entries;
    const auto add = [&](std::string name, std::string content, bool deflated = true, bool streamed = false) {
        PackedEntry e;
        e.name = std::move(name);
        e.content = std::move(content);
        e.deflated = deflated;
        e.streamed = streamed;
        entries.push_back(std::move(e));
    };
    add("[Content_Types].xml", contentTypes);
    add("_rels/.rels", rels);
    add("word/document.xml", DocumentXml(prose, documentSize));
    add("word/styles.xml", Styles(prose), true, true);
    add("word/settings.xml", Part(prose, "settings", 0) + "<w:zoom w:percent=\"100\"/><w:rsids><w:rsidRoot w:val=\"00C41D2E\"/></w:rsids>");
    add("word/header1.xml", Part(prose, "hdr", 2));
    add("word/footer1.xml", Part(prose, "ftr", 1));
    add("word/footnotes.xml", Part(prose, "footnotes", 12), true, true);
    add("word/_rels/document.xml.rels", rels + "<!-- image1.png image2.emf vbaProject.bin header1 footer1 -->");
    add("word/vbaProject.bin", Binary(prose, 24000, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 4));
    add("word/_rels/vbaProject.bin.rels", rels.substr(0, 200) + "vbaData.xml\"/></Relationships>");
    add("word/vbaData.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<wne:vbaSuppData xmlns:wne=\"http://schemas.microsoft.com/office/word/2006/wordml\"><wne:mcds><wne:mcd wne:macroName=\"PROJECT.MODULE1.MAIN\" wne:name=\"Project.Module1.Main\" wne:bEncrypt=\"00\" wne:cmg=\"56\"/></wne:mcds></wne:vbaSuppData>");
    std::mt19937 pictures(seed * 7 + 1);
    add("word/media/image1.png", "\x89PNG\r\n\x1A\n" + RandomBytes(pictures, 30000), false);
    add("word/media/image2.emf", Binary(prose, 18000, "\x01\x00\x00\x00\x6C\x00\x00\x00", 7), true, true);
    add("docProps/core.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<cp:coreProperties><dc:title>" + prose.Sentence() + "</dc:title></cp:coreProperties>");
    add("docProps/app.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<Properties><Template>Normal.dotm</Template><Pages>7</Pages></Properties>", true, true);
    return Pack(std::move(entries));
}

std::vector<DamageKind> AllDamageKinds()
{
    return {DamageKind::DocumentSignature,   DamageKind::OtherSignature,         DamageKind::ZeroedHead,
            DamageKind::GarbageRun,          DamageKind::BitFlips,               DamageKind::Truncated,
            DamageKind::CentralDirectoryCut, DamageKind::CentralDirectoryGarbled, DamageKind::JunkInFront,
            DamageKind::PictureGarbled};
}

const char* KindName(DamageKind kind)
{
    switch (kind) {
    case DamageKind::DocumentSignature: return "document signature";
    case DamageKind::OtherSignature: return "other entry's signature";
    case DamageKind::ZeroedHead: return "first 4 KiB zeroed";
    case DamageKind::GarbageRun: return "garbage run";
    case DamageKind::BitFlips: return "three bit flips";
    case DamageKind::Truncated: return "truncated";
    case DamageKind::CentralDirectoryCut: return "central directory cut";
    case DamageKind::CentralDirectoryGarbled: return "central directory garbled";
    case DamageKind::JunkInFront: return "junk in front";
    case DamageKind::PictureGarbled: return "picture garbled";
    }
    return "?";
}

std::string TargetEntry(DamageKind kind)
{
    return kind == DamageKind::OtherSignature ? "word/footnotes.xml" : "word/document.xml";
}

std::string Damage(const Package& package, DamageKind kind, unsigned seed)
{
    std::mt19937 random(seed * 2654435761u + static_cast<unsigned>(kind));
    std::string bytes = package.bytes;
    const PackedEntry& document = package.Entry("word/document.xml");
    const auto within = [&](std::size_t from, std::size_t span) {
        return from + static_cast<std::size_t>(random() % std::max<std::size_t>(span, 1));
    };
    switch (kind) {
    case DamageKind::DocumentSignature:
    case DamageKind::OtherSignature: {
        const std::size_t at = package.Entry(TargetEntry(kind)).headerOffset;
        const std::string overwrite = RandomBytes(random, 4);
        bytes.replace(at, 4, overwrite[0] == 'P' ? std::string(4, '\0') : overwrite);
        break;
    }
    case DamageKind::ZeroedHead:
        std::fill(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(4096, bytes.size())), '\0');
        break;
    case DamageKind::GarbageRun: {
        const std::size_t length = 2048 + random() % 4096;
        const std::size_t room = document.compressedSize > length ? document.compressedSize - length : 1;
        bytes.replace(within(document.dataOffset, room), length, RandomBytes(random, length));
        break;
    }
    case DamageKind::BitFlips:
        for (int k = 0; k < 3; ++k)
            bytes[within(document.dataOffset, document.compressedSize)] ^= static_cast<char>(1u << (random() % 8));
        break;
    case DamageKind::Truncated:
        bytes.resize(document.dataOffset + document.compressedSize * (30 + random() % 50) / 100);
        break;
    case DamageKind::CentralDirectoryCut:
        bytes.resize(package.centralOffset);
        break;
    case DamageKind::CentralDirectoryGarbled:
        bytes.replace(package.centralOffset, bytes.size() - package.centralOffset,
                      RandomBytes(random, bytes.size() - package.centralOffset));
        break;
    case DamageKind::JunkInFront: {
        std::string junk = RandomBytes(random, 3000);
        std::replace(junk.begin(), junk.end(), 'P', 'Q');
        bytes = junk + bytes;
        break;
    }
    case DamageKind::PictureGarbled: {
        const PackedEntry& picture = package.Entry("word/media/image1.png");
        bytes.replace(picture.dataOffset + picture.compressedSize / 3, 4000, RandomBytes(random, 4000));
        break;
    }
    }
    return bytes;
}

std::vector<std::string> TextWords(std::string_view xml)
{
    std::vector<std::string> words;
    std::string word;
    bool inTag = false;
    const auto finish = [&] {
        if (!word.empty())
            words.push_back(word);
        word.clear();
    };
    for (const char c : xml) {
        if (c == '<') {
            finish();
            inTag = true;
        } else if (c == '>') {
            inTag = false;
        } else if (!inTag && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
            word += c;
        } else {
            finish();
        }
    }
    finish();
    return words;
}

} // namespace salvage_corpus
