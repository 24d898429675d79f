/*
 * Builds deterministic test inputs for the zip writer: word-processing XML, style XML, a 24-bit
 * bitmap, random bytes, and a whole folder of package parts. Every generator draws from one Random
 * seeded by its caller, so the same seed and size give the same bytes, and each added, removed or
 * reordered draw changes everything after it. DocumentXml and StylesXml mix fixed markup, a small
 * set of recurring ids and Zipf-weighted words, so their text compresses well. WritePackageFolder
 * chains the generators and seeds each part from one parent generator, which makes the part order
 * part of the output.
 */
#include "tests/zipwriter/SampleData.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace sample_data {

namespace {

// xorshift64*: small, fast and the same everywhere.
class Random {
public:
    // The seed is multiplied and offset before use, so seed 0 still starts from a nonzero state; a
    // zero xorshift state would stay zero forever.
    explicit Random(std::uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
    // Three shift-xor steps move the state, and the output multiply scrambles it without being
    // stored back into m_state.
    std::uint64_t Next()
    {
        m_state ^= m_state >> 12;
        m_state ^= m_state << 25;
        m_state ^= m_state >> 27;
        return m_state * 0x2545F4914F6CDD1Dull;
    }
    // Uses the high 32 bits of Next, reduced modulo n; n must be above zero, since % 0 is
    // undefined. Below(4) gives 0 to 3.
    unsigned Below(unsigned n) { return static_cast<unsigned>((Next() >> 32) % n); }
    // Keeps the top 53 bits and divides by 2^53, so the result lies in [0, 1) and is never 1.0.
    double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }
    // True with probability p; because Unit is below 1, any p of 1 or more is always true and p of
    // 0 is never true.
    bool Chance(double p) { return Unit() < p; }

private:
    std::uint64_t m_state;
};

// Made-up words with a Zipf-like frequency: a few very common, a long tail.
class Vocabulary {
public:
    // The constructor draws from random, so building a Vocabulary moves its caller's generator
    // forward.
    explicit Vocabulary(Random& random)
    {
        static const char* const kSyllables[] = {
            "an", "re", "con", "tion", "ing", "er", "ed", "in", "ter", "com", "pro", "de", "ly", "ment", "al",
            "ex", "ver", "ous", "ble", "ca", "sta", "tu", "mi", "lo", "port", "na", "per", "ti", "vi", "se",
            "ra", "ge", "di", "to", "ma", "po", "si", "ri", "ho", "ben", "for", "mar", "sol", "quen", "ward"};
        static const char* const kShort[] = {"the", "of", "and", "to", "a", "in", "is", "that", "for", "it",
                                             "as", "with", "on", "be", "by", "this", "are", "or", "from", "at"};
        // The short words come first, so they get the top ranks and the largest weights in
        // m_cumulative.
        for (const char* w : kShort)
            m_words.emplace_back(w);
        // Each made-up word joins one to four syllables; duplicates are kept, so there can be
        // fewer than 4000 distinct words.
        while (m_words.size() < 4000) {
            std::string w;
            const unsigned n = 1 + random.Below(4);
            for (unsigned i = 0; i < n; i++)
                w += kSyllables[random.Below(std::size(kSyllables))];
            m_words.push_back(std::move(w));
        }
        // Rank r weighs 1/(r+1)^1.05, so rank 0 weighs 1 and rank 1 about 0.48, making the first
        // word about twice as likely as the second.
        double sum = 0;
        for (std::size_t r = 0; r < m_words.size(); r++) {
            sum += 1.0 / std::pow(static_cast<double>(r) + 1.0, 1.05);
            m_cumulative.push_back(sum);
        }
    }
    const std::string& Pick(Random& random) const
    {
        // x falls in [0, total weight), and lower_bound finds the first rank whose running sum
        // reaches x, which picks each rank in proportion to its weight.
        const double x = random.Unit() * m_cumulative.back();
        const auto it = std::lower_bound(m_cumulative.begin(), m_cumulative.end(), x);
        // The clamp keeps the index on the last word if rounding ever pushes x past the final sum
        // and lower_bound returns end.
        return m_words[static_cast<std::size_t>(std::min<std::ptrdiff_t>(it - m_cumulative.begin(),
                                                                          static_cast<std::ptrdiff_t>(m_words.size()) - 1))];
    }

private:
    // Words by rank, with the most frequent first.
    std::vector<std::string> m_words;
    // Running sums of the rank weights, the same length as m_words and rising.
    std::vector<double> m_cumulative;
};

// Fills from the last digit leftwards, one nibble each, so only the low 4*digits bits appear:
// Hex(0x1234ABCD, 8) is "1234ABCD" and Hex(0x1234ABCD, 6) is "34ABCD".
std::string Hex(std::uint64_t v, int digits)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; i--, v >>= 4)
        s[static_cast<std::size_t>(i)] = kDigits[v & 15];
    return s;
}

std::string Sentence(Random& random, const Vocabulary& words)
{
    std::string s;
    // A sentence has 4 to 21 words.
    const unsigned n = 4 + random.Below(18);
    for (unsigned i = 0; i < n; i++) {
        std::string w = words.Pick(random);
        // Every vocabulary word starts with a lowercase letter, so shifting by 'A' - 'a'
        // capitalizes it.
        if (i == 0)
            w[0] = static_cast<char>(w[0] - 'a' + 'A');
        if (i)
            s += ' ';
        s += w;
        if (i + 1 < n && random.Chance(0.07))
            s += ',';
    }
    // Every sentence ends in a space, which Paragraph relies on to choose xml:space="preserve".
    s += random.Chance(0.9) ? ". " : "? ";
    return s;
}

// The fixed prolog every generated document starts with; Build appends body content after it.
const char kDocumentHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<w:document "
    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:body>";

// Writes one document body from its own generator, vocabulary and id pool, so two writers with one
// seed produce the same text.
class DocumentWriter {
public:
    // m_random is declared before m_words, so it is built first and the Vocabulary draws from a
    // seeded generator; swapping those fields would break this.
    DocumentWriter(std::uint64_t seed) : m_random(seed), m_words(m_random)
    {
        // Draws 48 fixed 8-digit ids that the markup reuses, so the same attribute strings recur
        // throughout the document.
        for (int i = 0; i < 48; i++)
            m_rsids.push_back(Hex(m_random.Next(), 8));
    }

    // The size is a target, not a limit: the loop stops within 200 bytes of approxBytes, but a
    // table or the closing section can run past it, and a target below the prolog still yields the
    // prolog and section end.
    std::string Build(std::size_t approxBytes)
    {
        std::string out = kDocumentHead;
        unsigned paragraph = 0;
        while (out.size() + 200 < approxBytes) {
            // Every 37th item is a table; otherwise every 23rd is a heading and every 11th a list
            // item, with the heading check first, so item 0 and item 253 are headings.
            if (paragraph % 37 == 36)
                Table(out);
            else
                Paragraph(out, paragraph % 23 == 0 ? "Heading1" : paragraph % 11 == 0 ? "ListParagraph" : nullptr);
            paragraph++;
        }
        out += "<w:sectPr w:rsidR=\"" + m_rsids[0] +
               "\"><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
               "w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/>"
               "<w:cols w:space=\"720\"/><w:docGrid w:linePitch=\"360\"/></w:sectPr></w:body></w:document>";
        return out;
    }

private:
    // Picks one of the fixed ids at random.
    const std::string& Rsid() { return m_rsids[m_random.Below(static_cast<unsigned>(m_rsids.size()))]; }

    void RunProperties(std::string& out)
    {
        static const char* const kFonts[] = {"Calibri", "Times New Roman", "Arial", "Cambria", "Georgia"};
        static const char* const kColors[] = {"1F497D", "C0504D", "000000", "4F81BD", "9BBB59", "8064A2"};
        static const unsigned kSizes[] = {18, 20, 22, 24, 28, 32};
        // 15% of runs have no property block; the rest always get a size and randomly the other
        // properties.
        if (m_random.Chance(0.15))
            return;
        out += "<w:rPr>";
        if (m_random.Chance(0.5)) {
            const char* f = kFonts[m_random.Below(std::size(kFonts))];
            out += std::string("<w:rFonts w:ascii=\"") + f + "\" w:hAnsi=\"" + f + "\" w:cs=\"" + f + "\"/>";
        }
        if (m_random.Chance(0.2))
            out += "<w:b/><w:bCs/>";
        if (m_random.Chance(0.15))
            out += "<w:i/><w:iCs/>";
        if (m_random.Chance(0.08))
            out += "<w:u w:val=\"single\"/>";
        if (m_random.Chance(0.3))
            out += std::string("<w:color w:val=\"") + kColors[m_random.Below(std::size(kColors))] + "\"/>";
        if (m_random.Chance(0.03))
            out += "<w:highlight w:val=\"yellow\"/>";
        const unsigned size = kSizes[m_random.Below(std::size(kSizes))];
        out += "<w:sz w:val=\"" + std::to_string(size) + "\"/><w:szCs w:val=\"" + std::to_string(size) + "\"/>";
        if (m_random.Chance(0.4))
            out += "<w:lang w:val=\"en-US\"/>";
        out += "</w:rPr>";
    }

    // A null style gives a plain paragraph of one to six runs, each one to three sentences; any
    // style gives one sentence per run.
    void Paragraph(std::string& out, const char* style)
    {
        out += "<w:p w:rsidR=\"" + Rsid() + "\" w:rsidRDefault=\"" + Rsid() + "\"";
        if (m_random.Chance(0.5))
            out += " w:rsidP=\"" + Rsid() + "\"";
        out += "><w:pPr>";
        if (style)
            out += std::string("<w:pStyle w:val=\"") + style + "\"/>";
        // Only list paragraphs get numbering, with a list id of 1 to 4.
        if (style && std::string(style) == "ListParagraph")
            out += "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"" + std::to_string(1 + m_random.Below(4)) +
                   "\"/></w:numPr>";
        if (m_random.Chance(0.4))
            out += "<w:spacing w:after=\"" + std::to_string(60 * (1 + m_random.Below(4))) +
                   "\" w:line=\"276\" w:lineRule=\"auto\"/>";
        if (m_random.Chance(0.3))
            out += m_random.Chance(0.5) ? "<w:jc w:val=\"both\"/>" : "<w:jc w:val=\"center\"/>";
        out += "</w:pPr>";
        // A bookmark start reuses the current m_bookmark; the counter only advances when a
        // bookmark end is written.
        if (m_random.Chance(0.05))
            out += "<w:bookmarkStart w:id=\"" + std::to_string(m_bookmark) + "\" w:name=\"_Toc" +
                   std::to_string(300000000 + m_random.Below(99999999)) + "\"/>";
        // Headings get exactly one run.
        const unsigned runs = style && std::string(style) == "Heading1" ? 1 : 1 + m_random.Below(6);
        for (unsigned r = 0; r < runs; r++) {
            if (m_random.Chance(0.05))
                out += "<w:proofErr w:type=\"spellStart\"/>";
            out += "<w:r";
            if (m_random.Chance(0.6))
                out += " w:rsidRPr=\"" + Rsid() + "\"";
            out += ">";
            RunProperties(out);
            std::string text;
            const unsigned sentences = style ? 1 : 1 + m_random.Below(3);
            for (unsigned s = 0; s < sentences; s++)
                text += Sentence(m_random, m_words);
            // Headings are cut to 60 characters, which can drop the trailing space.
            if (style && std::string(style) == "Heading1")
                text.resize(std::min<std::size_t>(text.size(), 60));
            // Text that ends in a space is marked to preserve whitespace; since sentences end in a
            // space, only a cut heading takes the plain form.
            if (!text.empty() && text.back() == ' ')
                out += "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
            else
                out += "<w:t>" + text + "</w:t></w:r>";
            if (m_random.Chance(0.05))
                out += "<w:proofErr w:type=\"spellEnd\"/>";
        }
        if (m_random.Chance(0.05))
            out += "<w:bookmarkEnd w:id=\"" + std::to_string(m_bookmark++) + "\"/>";
        out += "</w:p>";
    }

    // A table has 2 to 5 columns and 2 to 8 rows, and each cell holds one plain paragraph.
    void Table(std::string& out)
    {
        const unsigned columns = 2 + m_random.Below(4);
        const unsigned rows = 2 + m_random.Below(7);
        // Splits a fixed total width evenly: 4 columns give 2394 each, while 5 give 1915 and lose
        // the remainder.
        const unsigned width = 9576 / columns;
        out += "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"0\" w:type=\"auto\"/>"
               "<w:tblLook w:val=\"04A0\" w:firstRow=\"1\" w:lastRow=\"0\" w:firstColumn=\"1\" w:lastColumn=\"0\" "
               "w:noHBand=\"0\" w:noVBand=\"1\"/></w:tblPr><w:tblGrid>";
        for (unsigned c = 0; c < columns; c++)
            out += "<w:gridCol w:w=\"" + std::to_string(width) + "\"/>";
        out += "</w:tblGrid>";
        for (unsigned r = 0; r < rows; r++) {
            out += "<w:tr w:rsidR=\"" + Rsid() + "\" w:rsidTr=\"" + Rsid() + "\">";
            for (unsigned c = 0; c < columns; c++) {
                out += "<w:tc><w:tcPr><w:tcW w:w=\"" + std::to_string(width) + "\" w:type=\"dxa\"/></w:tcPr>";
                Paragraph(out, nullptr);
                out += "</w:tc>";
            }
            out += "</w:tr>";
        }
        out += "</w:tbl>";
    }

    Random m_random;
    Vocabulary m_words;
    std::vector<std::string> m_rsids;
    unsigned m_bookmark = 0;
};

// Style names reused in a cycle by StylesXml, both for latent entries and for full style
// definitions.
const char* const kLatentNames[] = {
    "Normal", "heading 1", "heading 2", "heading 3", "heading 4", "heading 5", "heading 6", "heading 7",
    "heading 8", "heading 9", "index 1", "index 2", "toc 1", "toc 2", "toc 3", "toc 4", "Normal Indent",
    "footnote text", "annotation text", "header", "footer", "caption", "table of figures", "envelope address",
    "footnote reference", "line number", "page number", "endnote reference", "List", "List Bullet",
    "List Number", "Title", "Closing", "Signature", "Default Paragraph Font", "Body Text", "Subtitle",
    "Salutation", "Date", "Hyperlink", "Strong", "Emphasis", "Plain Text", "Table Grid", "Light Shading",
    "Light List", "Light Grid", "Medium Shading 1", "Medium Shading 2", "Medium List 1", "Medium Grid 1",
    "Dark List", "Colorful Shading", "Colorful List", "Colorful Grid", "Quote", "Intense Quote",
    "Subtle Emphasis", "Intense Emphasis", "Subtle Reference", "Intense Reference", "Book Title",
    "Bibliography", "TOC Heading", "List Paragraph", "No Spacing", "Revision"};

} // namespace

// Each call builds a fresh writer, so equal arguments give equal documents.
std::string DocumentXml(std::size_t approxBytes, std::uint64_t seed)
{
    return DocumentWriter(seed).Build(approxBytes);
}

// Writes 267 latent entries first whatever approxBytes is, so small targets such as 400 give
// output well past the target; full style entries then follow until within 400 bytes of it.
std::string StylesXml(std::size_t approxBytes, std::uint64_t seed)
{
    Random random(seed);
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<w:styles xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
        "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:asciiTheme=\"minorHAnsi\" w:eastAsiaTheme=\"minorHAnsi\" "
        "w:hAnsiTheme=\"minorHAnsi\" w:cstheme=\"minorBidi\"/><w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/>"
        "<w:lang w:val=\"en-US\" w:eastAsia=\"en-US\" w:bidi=\"ar-SA\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr>"
        "<w:spacing w:after=\"200\" w:line=\"276\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults>"
        "<w:latentStyles w:defLockedState=\"0\" w:defUIPriority=\"99\" w:defSemiHidden=\"1\" "
        "w:defUnhideWhenUsed=\"1\" w:defQFormat=\"0\" w:count=\"267\">";
    for (std::size_t i = 0; i < 267; i++) {
        const char* name = kLatentNames[i % std::size(kLatentNames)];
        // After the first pass through the names, each entry gets " Accent " and the pass number,
        // so later entries read as new names.
        out += "<w:lsdException w:name=\"" + std::string(name) + (i >= std::size(kLatentNames) ? " Accent " + std::to_string(i / std::size(kLatentNames)) : "") + "\"";
        if (random.Chance(0.6))
            out += " w:uiPriority=\"" + std::to_string(random.Below(72)) + "\"";
        if (random.Chance(0.5))
            out += " w:semiHidden=\"0\" w:unhideWhenUsed=\"0\"";
        if (random.Chance(0.2))
            out += " w:qFormat=\"1\"";
        out += "/>";
    }
    out += "</w:latentStyles>";
    unsigned n = 0;
    // The 400-byte margin leaves room for roughly one more style and the closing tag, so the end
    // size stays near approxBytes.
    while (out.size() + 400 < approxBytes) {
        const std::string name = kLatentNames[n % std::size(kLatentNames)];
        std::string id = name;
        // Spaces are removed for the style id, so "heading 1" becomes "heading1".
        id.erase(std::remove(id.begin(), id.end(), ' '), id.end());
        // After the first cycle the counter is appended, so ids stay distinct, such as "Normal"
        // then "Normal" followed by n.
        if (n >= std::size(kLatentNames))
            id += std::to_string(n);
        // About 30% of styles are character styles, which skip the paragraph-property block below.
        const bool character = random.Chance(0.3);
        out += std::string("<w:style w:type=\"") + (character ? "character" : "paragraph") + "\" w:styleId=\"" +
               id + "\"><w:name w:val=\"" + name + "\"/><w:basedOn w:val=\"Normal\"/>";
        if (random.Chance(0.5))
            out += "<w:next w:val=\"Normal\"/>";
        out += "<w:link w:val=\"" + id + "Char\"/><w:uiPriority w:val=\"" + std::to_string(random.Below(60)) +
               "\"/><w:qFormat/><w:rsid w:val=\"" + Hex(random.Next(), 8) + "\"/>";
        if (!character)
            out += "<w:pPr><w:keepNext/><w:keepLines/><w:spacing w:before=\"" + std::to_string(120 * random.Below(4)) +
                   "\" w:after=\"0\"/><w:outlineLvl w:val=\"" + std::to_string(random.Below(9)) + "\"/></w:pPr>";
        out += "<w:rPr><w:rFonts w:asciiTheme=\"majorHAnsi\" w:eastAsiaTheme=\"majorEastAsia\" "
               "w:hAnsiTheme=\"majorHAnsi\" w:cstheme=\"majorBidi\"/>";
        if (random.Chance(0.5))
            out += "<w:b/><w:bCs/>";
        out += "<w:color w:val=\"" + Hex(random.Next(), 6) + "\" w:themeColor=\"accent1\" w:themeShade=\"BF\"/>"
               "<w:sz w:val=\"" + std::to_string(20 + 2 * random.Below(8)) + "\"/></w:rPr></w:style>";
        n++;
    }
    out += "</w:styles>";
    return out;
}

// Writes an uncompressed bottom-up 24-bit BMP: a 14-byte file header and 40-byte info header, then
// rows of blue, green and red bytes.
std::string BitmapImage(int width, int height, std::uint64_t seed)
{
    Random random(seed);
    // Each row is padded to a multiple of four bytes: width 5 gives 15 bytes, rounded to 16; width
    // 300 gives 900, which needs no padding.
    const std::uint32_t rowBytes = static_cast<std::uint32_t>((width * 3 + 3) & ~3);
    const std::uint32_t dataSize = rowBytes * static_cast<std::uint32_t>(height);
    // The string starts zeroed, so the header fields not set below, including compression, stay
    // zero.
    std::string bmp(54 + dataSize, '\0');
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; i++)
            bmp[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    // The fields below are total file size, pixel-data offset, info-header size, width, height,
    // one plane, 24 bits per pixel and pixel-data size.
    put32(2, static_cast<std::uint32_t>(bmp.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    put32(22, static_cast<std::uint32_t>(height));
    bmp[26] = 1;
    bmp[28] = 24;
    put32(34, dataSize);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            const std::size_t at = 54 + static_cast<std::size_t>(y) * rowBytes + static_cast<std::size_t>(x) * 3;
            // One noise value from -4 to 4 goes into all three channels of the pixel, so the image
            // stays smooth but not exactly repetitive.
            const int noise = static_cast<int>(random.Below(9)) - 4;
            // Blue rises with x and green with y, so x 150 of 300 gives 127 before noise; red
            // alternates in 40-pixel squares between about 40 and 200.
            bmp[at] = static_cast<char>(std::clamp(x * 255 / width + noise, 0, 255));
            bmp[at + 1] = static_cast<char>(std::clamp(y * 255 / height + noise, 0, 255));
            bmp[at + 2] = static_cast<char>(std::clamp(((x / 40 + y / 40) & 1) * 160 + noise + 40, 0, 255));
        }
    }
    return bmp;
}

// Each byte is the top 8 bits of one Next, so equal count and seed give equal bytes, and a shorter
// run is a prefix of a longer one.
std::string RandomBytes(std::size_t count, std::uint64_t seed)
{
    Random random(seed);
    std::string out(count, '\0');
    for (std::size_t i = 0; i < count; i++)
        out[i] = static_cast<char>(random.Next() >> 56);
    return out;
}

// Returns part names relative to folder in the order they were written, with directories created
// as needed.
std::vector<std::string> WritePackageFolder(const std::filesystem::path& folder, std::uint64_t seed)
{
    // One parent generator hands each part its own seed in push order, so inserting or moving a
    // part changes the bytes of every later part.
    Random random(seed);
    struct Part {
        std::string name;
        std::string bytes;
    };
    std::vector<Part> parts;
    // Adds a part made by DocumentXml of about the given size.
    auto xml = [&](const std::string& name, std::size_t size) {
        parts.push_back({name, DocumentXml(size, random.Next())});
    };
    parts.push_back({"[Content_Types].xml", StylesXml(3000, random.Next())});
    parts.push_back({"_rels/.rels", StylesXml(1200, random.Next())});
    xml("docProps/app.xml", 2000);
    xml("docProps/core.xml", 1200);
    xml("docProps/custom.xml", 900);
    xml("word/document.xml", 1'800'000);
    parts.push_back({"word/styles.xml", StylesXml(50'000, random.Next())});
    parts.push_back({"word/stylesWithEffects.xml", StylesXml(45'000, random.Next())});
    parts.push_back({"word/numbering.xml", StylesXml(28'000, random.Next())});
    parts.push_back({"word/settings.xml", StylesXml(14'000, random.Next())});
    parts.push_back({"word/fontTable.xml", StylesXml(4'000, random.Next())});
    parts.push_back({"word/webSettings.xml", StylesXml(1'500, random.Next())});
    parts.push_back({"word/theme/theme1.xml", StylesXml(7'000, random.Next())});
    xml("word/footnotes.xml", 22'000);
    xml("word/endnotes.xml", 5'000);
    xml("word/comments.xml", 9'000);
    for (int i = 1; i <= 3; i++) {
        xml("word/header" + std::to_string(i) + ".xml", 3'000);
        xml("word/footer" + std::to_string(i) + ".xml", 2'500);
    }
    {
        // A macro project: compressible records between random streams.
        std::string vba = RandomBytes(24'000, random.Next());
        // The record is random bytes, styles markup, a run of zeros and more random bytes, so a
        // single part mixes incompressible and highly compressible spans.
        vba += StylesXml(20'000, random.Next());
        vba += std::string(8'000, '\0');
        vba += RandomBytes(10'000, random.Next());
        parts.push_back({"word/vbaProject.bin", vba});
    }
    xml("word/vbaData.xml", 1'000);
    parts.push_back({"word/_rels/document.xml.rels", StylesXml(3'000, random.Next())});
    parts.push_back({"word/_rels/vbaProject.bin.rels", StylesXml(400, random.Next())});
    xml("customXml/item1.xml", 700);
    parts.push_back({"customXml/itemProps1.xml", StylesXml(500, random.Next())});
    parts.push_back({"customXml/_rels/item1.xml.rels", StylesXml(400, random.Next())});
    xml("word/glossary/document.xml", 60'000);
    parts.push_back({"word/glossary/styles.xml", StylesXml(30'000, random.Next())});
    parts.push_back({"word/glossary/settings.xml", StylesXml(3'000, random.Next())});
    parts.push_back({"word/glossary/fontTable.xml", StylesXml(2'000, random.Next())});
    parts.push_back({"word/glossary/_rels/document.xml.rels", StylesXml(800, random.Next())});
    // Pictures: already compressed ones (PNG, JPEG) and one uncompressed.
    parts.push_back({"word/media/image1.png", RandomBytes(610'000, random.Next())});
    // The RandomBytes parts give incompressible data of fixed sizes from 35,000 to 850,000 bytes.
    parts.push_back({"word/media/image2.jpeg", RandomBytes(850'000, random.Next())});
    parts.push_back({"word/media/image3.png", RandomBytes(240'000, random.Next())});
    parts.push_back({"word/media/image4.jpeg", RandomBytes(420'000, random.Next())});
    parts.push_back({"word/media/image5.png", RandomBytes(95'000, random.Next())});
    parts.push_back({"word/media/image6.emf", BitmapImage(300, 200, random.Next())});
    parts.push_back({"word/media/image7.gif", RandomBytes(35'000, random.Next())});

    std::vector<std::string> names;
    for (const Part& part : parts) {
        const std::filesystem::path path = folder / part.name;
        // Directories such as word/_rels are created before writing, so nested part names need no
        // folder to exist yet.
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(part.bytes.data(), static_cast<std::streamsize>(part.bytes.size()));
        names.push_back(part.name);
    }
    return names;
}

} // namespace sample_data
