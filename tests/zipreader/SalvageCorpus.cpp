/*
 * Builds zip packages of a macro-enabled word-processing document from seeded pseudo-random text,
 * breaks them in named ways, and measures how much of the text a damaged copy still yields. Prose
 * and ScriptText draw words and sentences, the XML writers turn them into paragraphs, tables and
 * code lines, MakePackage gathers the parts and Pack lays them out, noting each entry's offsets.
 * Damage and DamageAt corrupt a copy of the bytes at those offsets, PlainDecode inflates an
 * entry's raw deflate data, and TextWords and HeldWords compare decoded XML with the original.
 * Each output rests on the exact order of draws from each generator, so moving, adding or removing
 * a draw changes every package a seed makes.
 */
#include "tests/zipreader/SalvageCorpus.h"

#include "tests/zipreader/PackageBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <zlib.h>

namespace salvage_corpus {

namespace {

using zipreader_test::Crc32;
using zipreader_test::Le16;
using zipreader_test::Le32;
using zipreader_test::RawDeflate;

// A word of a vocabulary drawn with Zipf's law: a few are common, most are rare.
const std::string& ZipfWord(const std::vector<std::string>& words, std::mt19937& random)
{
    // u is uniform in [0, 1), so rank = N^u - 1 lies in [0, N - 1) and is log-uniform: index k
    // comes up with probability ln((k + 2) / (k + 1)) / ln N, so the first words dominate. With N
    // = 8000 and u = 0.5, rank = 89.4 - 1 = 88.4, which truncates to index 88. words must not be
    // empty.
    const double u = std::uniform_real_distribution<double>(0.0, 1.0)(random);
    const double rank = std::exp(u * std::log(static_cast<double>(words.size()))) - 1.0;
    return words[std::min(words.size() - 1, static_cast<std::size_t>(rank))];
}

// Pseudo-words made of syllables, as varied in their letters as English
// words are, drawn with Zipf's law.
class Prose {
public:
    // The vocabulary generator has a fixed seed, so every Prose shares the same 8000 words; the
    // seed only changes which words, sentence lengths and markup are drawn through m_random.
    explicit Prose(unsigned seed) : m_random(seed)
    {
        // The empty onset lets a syllable start with its vowel. Every syllable part is lowercase
        // ASCII, which Sentence relies on when it capitalises a word's first letter.
        static const char* const onsets[] = {"",  "b",  "c",  "d",  "f",  "g",  "h",  "j",  "k",  "l",  "m",
                                             "n", "p",  "r",  "s",  "t",  "v",  "w",  "z",  "br", "ch", "cl",
                                             "dr", "fl", "gr", "pl", "pr", "sh", "st", "str", "th", "tr", "wh"};
        static const char* const vowels[] = {"a", "e", "i", "o", "u", "y", "ai", "ea", "ee", "ou", "oo", "ie"};
        // Three of the sixteen codas are empty, so about 3 syllables in 16 end on their vowel.
        static const char* const codas[] = {"", "", "", "n", "r", "s", "t", "l", "m", "nd", "st", "ng", "ck", "rt", "x", "ght"};
        std::mt19937 vocabulary(12345);
        // Nothing checks that a new word is unique, so the same spelling can hold several ranks.
        while (m_words.size() < 8000) {
            std::string word;
            // One to three syllables, plus one more one time in five: lengths 1 to 4.
            const int parts = 1 + static_cast<int>(vocabulary() % 3) + (vocabulary() % 5 == 0 ? 1 : 0);
            for (int k = 0; k < parts; ++k) {
                word += onsets[vocabulary() % std::size(onsets)];
                word += vowels[vocabulary() % std::size(vowels)];
                word += codas[vocabulary() % std::size(codas)];
            }
            m_words.push_back(word);
        }
    }

    // Returns a copy, so Sentence can capitalise the word without touching the vocabulary.
    std::string Word() { return ZipfWord(m_words, m_random); }

    std::string Sentence()
    {
        std::string text;
        // 4 to 21 words; every word but the last takes one more draw to choose between a comma and
        // a space.
        const int count = 4 + static_cast<int>(m_random() % 18);
        for (int k = 0; k < count; ++k) {
            std::string word = Word();
            if (k == 0)
                word[0] = static_cast<char>(word[0] - 'a' + 'A');
            text += word;
            // The last word ends with ". ", so a sentence, and any text joined from several, ends
            // with a space.
            text += (k + 1 == count) ? ". " : (m_random() % 9 == 0 ? ", " : " ");
        }
        return text;
    }

    // Shares m_random with Word and Sentence, so structure and words come from one interleaved
    // stream.
    unsigned Next() { return static_cast<unsigned>(m_random()); }

private:
    // Seeded from the constructor's seed; all variation between packages of one script comes from
    // here.
    std::mt19937 m_random;
    // The 8000 words in Zipf rank order: earlier entries are drawn far more often.
    std::vector<std::string> m_words;
};

// PartStart puts these on every part's root element, so any part may use any of these prefixes.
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

// The XML declaration and the start tag of a part whose root is w:root,
// with every namespace the parts use declared.
std::string PartStart(const char* root)
{
    // For root "hdr" this opens "<w:hdr" with the namespaces; the caller must close it with the
    // matching "</w:hdr>".
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<w:") + root + kNamespaces + ">";
}

// The body's last section properties, begun by sectionStart (the start tag
// and anything that goes before the references), and the document's end.
std::string DocumentEnd(const std::string& sectionStart)
{
    // sectionStart has to open w:sectPr, which this closes together with w:body and w:document, so
    // the result ends the whole part.
    return sectionStart +
           "<w:headerReference w:type=\"default\" r:id=\"rId8\"/>"
           "<w:footerReference w:type=\"default\" r:id=\"rId9\"/><w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
           "<w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/>"
           "</w:sectPr></w:body></w:document>";
}

// The style of a body paragraph, from the pick that chose a paragraph.
const char* BodyStyle(unsigned pick)
{
    // Callers draw pick in 0..19; 1 gives a heading and 2 a list paragraph, and every other value,
    // 0 included, gives Normal.
    return pick == 1 ? "Heading1" : (pick == 2 ? "ListParagraph" : "Normal");
}

// Eight uppercase hex digits, zero-padded: 0xABC becomes "00000ABC"; the ninth char holds
// snprintf's terminator.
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
    // Drawn one by one, last first: the order these bytes were first made
    // in, which no compiler may change (an expression's operands have none).
    const unsigned rsid = prose.Next() % 0xFFFFFF;
    const unsigned textId = prose.Next();
    const unsigned paraId = prose.Next();
    // rsid is below 0xFFFFFF, so its Hex8 starts "00" and substr(2) keeps six digits; prefixing
    // "00" again gives eight, as 0x12AB34 becomes "0012AB34".
    std::string xml = "<w:p w14:paraId=\"" + Hex8(paraId) + "\" w14:textId=\"" + Hex8(textId) + "\" w:rsidR=\"00" +
                      Hex8(rsid).substr(2) + "\" w:rsidRDefault=\"00C41D2E\">";
    xml += std::string("<w:pPr><w:pStyle w:val=\"") + style + "\"/><w:spacing w:after=\"120\" w:line=\"276\" w:lineRule=\"auto\"/></w:pPr>";
    // One to four runs, each with its own formatting draw.
    const int runs = 1 + static_cast<int>(prose.Next() % 4);
    for (int r = 0; r < runs; ++r) {
        xml += "<w:r w:rsidRPr=\"00A51F3B\"><w:rPr>";
        // Values 3 and 4 both fall to default, so a language tag comes up two times in five, and
        // bold, italic and the font change one time each.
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
        // Each run holds one to three sentences.
        const int sentences = 1 + static_cast<int>(prose.Next() % 3);
        for (int s = 0; s < sentences; ++s)
            xml += prose.Sentence();
        xml += "</w:t></w:r>";
        // About one run in seven is followed by a spell-check-marked word, which costs an extra
        // Word draw.
        if (prose.Next() % 7 == 0)
            xml += "<w:proofErr w:type=\"spellStart\"/><w:r><w:t>" + prose.Word() + "</w:t></w:r><w:proofErr w:type=\"spellEnd\"/>";
        // About one run in eleven gets a bookmark; toc and id take their draws only then.
        if (prose.Next() % 11 == 0) {
            const unsigned toc = prose.Next() % 100000000;
            const unsigned id = prose.Next() % 500;
            xml += "<w:bookmarkStart w:id=\"" + std::to_string(id) + "\" w:name=\"_Toc" + std::to_string(toc) +
                   "\"/><w:bookmarkEnd w:id=\"0\"/>";
        }
    }
    return xml + "</w:p>";
}

// Two to five rows of three cells; each cell is a full Paragraph, so a table takes many more draws
// than a body paragraph.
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

// Grows by whole items until size is reached, so the body overshoots size by up to one item and
// the closing section adds more; pick 0, one time in twenty, writes a table.
std::string DocumentXml(Prose& prose, std::size_t size)
{
    std::string xml = PartStart("document") + "<w:body>";
    while (xml.size() < size) {
        const unsigned pick = prose.Next() % 20;
        if (pick == 0)
            xml += Table(prose);
        else
            xml += Paragraph(prose, BodyStyle(pick));
    }
    return xml + DocumentEnd("<w:sectPr w:rsidR=\"00C41D2E\">");
}

// A part of paragraphs whose root is w:root (footnotes: each paragraph in a
// footnote of its own); paragraph(style) writes one, in the package's script.
template <class MakeParagraph>
std::string Part(const char* root, int paragraphs, MakeParagraph&& paragraph)
{
    // With zero paragraphs this yields only the start and end tags; for roots other than footnotes
    // the root name doubles as the paragraph style, so a header's paragraphs carry style "hdr".
    std::string xml = PartStart(root);
    for (int k = 0; k < paragraphs; ++k) {
        // Footnote ids count from 1 and are compared against the root on every pass.
        if (std::string(root) == "footnotes")
            xml += "<w:footnote w:id=\"" + std::to_string(k + 1) + "\">" + paragraph("FootnoteText") + "</w:footnote>";
        else
            xml += paragraph(root);
    }
    return xml + "</w:" + root + ">";
}

// 120 paragraph styles, each based on Normal with its own size, priority and colour.
std::string Styles(Prose& prose)
{
    std::string xml = PartStart("styles") +
                      "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:asciiTheme=\"minorHAnsi\"/><w:sz w:val=\"22\"/>"
                      "</w:rPr></w:rPrDefault></w:docDefaults>";
    for (int k = 0; k < 120; ++k) {
        // Drawn last first, the order the corpus was first made in.
        const unsigned color = prose.Next();
        // Sizes 16 to 35 and priorities 0 to 98.
        const unsigned size = 16 + prose.Next() % 20;
        const unsigned priority = prose.Next() % 99;
        const std::string name = prose.Word();
        // Hex8(color).substr(2) drops the top byte of the 32-bit draw: 0x1234ABCD gives colour
        // "34ABCD". Appending k keeps display names distinct when the drawn word repeats.
        xml += "<w:style w:type=\"paragraph\" w:styleId=\"Style" + std::to_string(k) + "\"><w:name w:val=\"" + name +
               " " + std::to_string(k) + "\"/><w:basedOn w:val=\"Normal\"/><w:uiPriority w:val=\"" +
               std::to_string(priority) + "\"/><w:rPr><w:sz w:val=\"" + std::to_string(size) + "\"/><w:color w:val=\"" +
               Hex8(color).substr(2) + "\"/></w:rPr></w:style>";
    }
    return xml + "</w:styles>";
}

// Bytes that compress somewhat, like pictures with flat areas or a compiled
// macro project with its compressed module source.
std::string Binary(Prose& prose, std::size_t size, std::string_view magic, int flatness)
{
    // The output begins with magic and is trimmed to exactly size bytes at the end, so a magic
    // longer than size would itself be cut.
    std::string bytes(magic);
    while (bytes.size() < size) {
        // With flatness f a chunk is a flat run f times in ten; of the rest, one in three is a
        // line of macro-like text and the others are 48 random bytes. For f = 4 that is 40% flat,
        // 20% text, 40% random; for f = 7, 70%, 10% and 20%.
        if (static_cast<int>(prose.Next() % 10) < flatness) {
            const char fill = static_cast<char>(prose.Next() % 4); // drawn first, as the corpus was first made
            // Fill bytes 0 to 3, runs of 4 to 63 bytes.
            bytes += std::string(4 + prose.Next() % 60, fill);
        } else if (prose.Next() % 3 == 0) {
            const std::string sub = prose.Word(); // drawn first, as the corpus was first made
            bytes += "Attribute VB_Name = \"Module" + std::to_string(prose.Next() % 9) + "\"\r\nSub " + sub + "()\r\n";
        } else {
            for (int k = 0; k < 48; ++k)
                bytes += static_cast<char>(prose.Next());
        }
    }
    // The last chunk usually overshoots; resize cuts it back.
    bytes.resize(size);
    return bytes;
}

std::string RandomBytes(std::mt19937& random, std::size_t size)
{
    // One 32-bit draw per byte, narrowed to char.
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}


// Writes c as one to four UTF-8 bytes chosen by its range: U+0964 becomes E0 A5 A4, its 0x964
// split into 0x0, 0x25 and 0x24 and tagged with the lead and continuation markers.
void AppendUtf8(std::string& text, char32_t c)
{
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (c >> 18));
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string Utf8(char32_t c)
{
    std::string text;
    AppendUtf8(text, c);
    return text;
}

// Text in one of the other scripts, drawn as Prose draws its words: a
// vocabulary made of the script's syllables, used with Zipf's law. The
// runs of a paragraph are short, as editing sessions split them, and each
// carries the session ids (rsids) a word processor writes.
class ScriptText {
public:
    // m_random takes seed * 31 + 7 and m_latin takes seed itself, so script text and Latin text
    // come from two generators advanced independently.
    ScriptText(Script script, unsigned seed) : m_script(script), m_random(seed * 31 + 7), m_latin(seed)
    {
        // This generator depends only on the script, so words, ideographs and session ids are the
        // same for every seed of a script; only the Latin and Figures vocabularies, taken from
        // m_latin, vary with seed.
        std::mt19937 vocabulary(54321 + static_cast<unsigned>(script));
        // Inclusive range: pick(0x1C26, 0x1C2C) chooses among 7 code points.
        const auto pick = [&](char32_t first, char32_t last) {
            return static_cast<char32_t>(first + vocabulary() % (last - first + 1));
        };
        std::vector<char32_t> ideographs;
        // A fixed pool of 2500 ideographs, drawn with repetition, from which CJK words are built.
        for (int k = 0; k < 2500; ++k)
            ideographs.push_back(pick(0x4E00, 0x9FA5));
        static const char32_t arabicLetters[] = {0x0627, 0x0628, 0x062A, 0x062B, 0x062C, 0x062D, 0x062E, 0x062F, 0x0630, 0x0631,
                                                 0x0632, 0x0633, 0x0634, 0x0635, 0x0636, 0x0637, 0x0638, 0x0639, 0x063A, 0x0641,
                                                 0x0642, 0x0643, 0x0644, 0x0645, 0x0646, 0x0647, 0x0648, 0x064A, 0x0629, 0x0649};
        static const char32_t devanagariSigns[] = {0x093E, 0x093F, 0x0940, 0x0941, 0x0942, 0x0943, 0x0947, 0x0948, 0x094B, 0x094C};
        // 6000 words per script, in Zipf rank order as Prose's are.
        while (m_words.size() < 6000) {
            std::string word;
            // 1 to 3 syllables, plus one more one time in six.
            const int syllables = 1 + static_cast<int>(vocabulary() % 3) + (vocabulary() % 6 == 0 ? 1 : 0);
            switch (script) {
            case Script::Lepcha:
                for (int k = 0; k < syllables; ++k) {
                    AppendUtf8(word, pick(0x1C00, 0x1C23)); // consonant
                    if (vocabulary() % 10 == 0)
                        AppendUtf8(word, pick(0x1C24, 0x1C25)); // subjoined ya, ra
                    // About 65% of syllables get a vowel sign and 30% a final.
                    if (vocabulary() % 100 < 65)
                        AppendUtf8(word, pick(0x1C26, 0x1C2C)); // vowel sign
                    if (vocabulary() % 100 < 30)
                        AppendUtf8(word, pick(0x1C2D, 0x1C35)); // final consonant
                }
                break;
            case Script::Devanagari:
                // One word in seven opens with an independent vowel.
                if (vocabulary() % 7 == 0)
                    AppendUtf8(word, pick(0x0905, 0x090C)); // independent vowel
                for (int k = 0; k < syllables; ++k) {
                    AppendUtf8(word, pick(0x0915, 0x0939));
                    if (vocabulary() % 10 == 0) {
                        AppendUtf8(word, 0x094D); // virama: a conjunct
                        AppendUtf8(word, pick(0x0915, 0x0939));
                    }
                    if (vocabulary() % 100 < 65)
                        AppendUtf8(word, devanagariSigns[vocabulary() % std::size(devanagariSigns)]);
                    if (vocabulary() % 12 == 0)
                        AppendUtf8(word, 0x0902); // anusvara
                }
                break;
            case Script::Arabic: {
                if (vocabulary() % 4 == 0)
                    word = Utf8(0x0627) + Utf8(0x0644); // the article
                // Two to seven letters; every letter but the last comes from the table's first 28
                // entries, so its last two entries can only end a word.
                const int letters = 2 + static_cast<int>(vocabulary() % 6);
                for (int k = 0; k < letters; ++k)
                    AppendUtf8(word, arabicLetters[vocabulary() % (k + 1 < letters ? 28 : std::size(arabicLetters))]);
                break;
            }
            case Script::Cjk:
                // The loop bound is evaluated on every pass and draws from vocabulary each time,
                // so the ideograph count is settled only as the loop runs.
                for (int k = 0; k < (syllables + 1) / 2 + (vocabulary() % 3 == 0 ? 1 : 0); ++k)
                    AppendUtf8(word, ideographs[vocabulary() % ideographs.size()]);
                break;
            case Script::Latin:
            case Script::Figures:
                // These words come from m_latin's generator, so building a Latin or Figures
                // vocabulary advances m_latin through 6000 words before any text is written.
                word = m_latin.Word();
                break;
            }
            m_words.push_back(word);
        }
        // 24 session ids, each "00" plus six hex digits; every rsid attribute picks one, so they
        // repeat as a real document's do.
        for (int k = 0; k < 24; ++k) // the editing sessions of the document
            m_sessions.push_back("00" + Hex8(static_cast<unsigned>(vocabulary()) % 0xFFFFFF).substr(2));
    }

    // Draws from m_random, the same stream Word and Session use.
    unsigned Next() { return static_cast<unsigned>(m_random()); }

    std::string Word() { return ZipfWord(m_words, m_random); }

    // Each call takes one draw.
    std::string Session() { return m_sessions[Next() % m_sessions.size()]; }

    // A sentence as a list of pieces, each ending where a run may end.
    std::vector<std::string> Sentence()
    {
        std::vector<std::string> pieces;
        // Three to sixteen pieces, each one word and its trailing punctuation.
        const int count = 3 + static_cast<int>(Next() % 14);
        for (int k = 0; k < count; ++k) {
            std::string piece = Word();
            const bool last = k + 1 == count;
            // The && skips the comma draw for the last piece.
            const bool comma = !last && Next() % 8 == 0;
            switch (m_script) {
            case Script::Lepcha:
                // Lepcha sentences end with a space on each side of U+1C3B; KindOf counts U+1C3B
                // to U+1C3F as separators, so these split words.
                piece += last ? " " + Utf8(0x1C3B) + " " : (comma ? Utf8(0x1C3C) + " " : " ");
                break;
            case Script::Devanagari:
                piece += last ? Utf8(0x0964) + " " : (comma ? ", " : " ");
                break;
            case Script::Arabic:
                // The tens digit starts at U+0661, so a figure never begins with zero; it goes
                // before the word, as a word of its own because a space follows.
                if (Next() % 25 == 0) { // a figure in Arabic-Indic digits, its units drawn first
                    const char32_t units = static_cast<char32_t>(0x0660 + Next() % 10);
                    const char32_t tens = static_cast<char32_t>(0x0661 + Next() % 9);
                    piece = Utf8(tens) + Utf8(units) + " " + piece;
                }
                piece += last ? ". " : (comma ? Utf8(0x060C) + " " : " ");
                break;
            case Script::Cjk:
                if (Next() % 30 == 0)
                    piece = std::to_string(1990 + Next() % 35) + Utf8(0x5E74) + piece; // a year
                // CJK pieces carry no spaces: words run together, and TextWordSpans splits them
                // ideograph by ideograph.
                piece += last ? Utf8(0x3002) : (comma ? Utf8(0xFF0C) : "");
                break;
            // Latin and Figures pieces end with ". " or a space; comma was still drawn, so the
            // stream advances the same way.
            default:
                piece += last ? ". " : " ";
            }
            pieces.push_back(piece);
        }
        return pieces;
    }

    // Joins one sentence's pieces into a string, used for the title in core.xml.
    std::string SentenceText()
    {
        std::string text;
        for (const std::string& piece : Sentence())
            text += piece;
        return text;
    }

    // Hands the Latin stream to writers of English passages, captions and identifiers.
    Prose& Latin() { return m_latin; }
    Script Kind() const { return m_script; }

private:
    Script m_script;
    std::mt19937 m_random;
    Prose m_latin; // figures' captions, code identifiers
    // The script's vocabulary in Zipf rank order.
    std::vector<std::string> m_words;
    std::vector<std::string> m_sessions;
};

// The font and language tags for a run in this script; Latin and Figures share the default.
std::string RunProperties(ScriptText& text)
{
    switch (text.Kind()) {
    case Script::Lepcha:
        return "<w:rFonts w:ascii=\"Mingzat\" w:hAnsi=\"Mingzat\" w:cs=\"Mingzat\"/><w:lang w:val=\"en-IN\" w:bidi=\"lep-IN\"/>";
    case Script::Devanagari:
        return "<w:rFonts w:ascii=\"Mangal\" w:hAnsi=\"Mangal\" w:cs=\"Mangal\"/><w:cs/><w:lang w:bidi=\"hi-IN\"/>";
    case Script::Arabic:
        return "<w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\" w:cs=\"Traditional Arabic\"/><w:rtl/><w:lang w:bidi=\"ar-SA\"/>";
    case Script::Cjk:
        return "<w:rFonts w:hint=\"eastAsia\" w:ascii=\"SimSun\" w:eastAsia=\"SimSun\" w:hAnsi=\"SimSun\"/><w:lang w:eastAsia=\"zh-CN\"/>";
    default:
        return "<w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\"/>";
    }
}

// Opens a paragraph and its properties only: the caller appends runs and "</w:p>". properties goes
// inside w:pPr, ahead of the paragraph mark's run properties.
std::string ParagraphOpen(ScriptText& text, const char* style, const std::string& properties)
{
    // Drawn last first, the order the corpus was first made in.
    const std::string rsidP = text.Session();
    const std::string rsidRDefault = text.Session();
    const std::string rsidR = text.Session();
    const unsigned textId = text.Next();
    // Masking the top bit keeps paraId's first hex digit in 0 to 7.
    const unsigned paraId = text.Next() & 0x7FFFFFFF;
    std::string xml = "<w:p w14:paraId=\"" + Hex8(paraId) + "\" w14:textId=\"" + Hex8(textId) + "\" w:rsidR=\"" + rsidR +
                      "\" w:rsidRDefault=\"" + rsidRDefault + "\" w:rsidP=\"" + rsidP + "\"><w:pPr><w:pStyle w:val=\"" +
                      style + "\"/>";
    // Arabic paragraphs are marked right-to-left and right-aligned.
    if (text.Kind() == Script::Arabic)
        xml += "<w:bidi/><w:jc w:val=\"right\"/>";
    return xml + properties + "<w:rPr>" + RunProperties(text) + "</w:rPr></w:pPr>";
}

// A paragraph of prose in the script: its words spread over short runs,
// each with its session ids and properties, now and then a proofing mark
// (spell checkers know few of these scripts) or a bookmark.
std::string ScriptParagraph(ScriptText& text, const char* style)
{
    // All sentences' pieces are pooled first, so runs can cut across sentence ends.
    std::string xml = ParagraphOpen(text, style, "<w:spacing w:after=\"120\" w:line=\"276\" w:lineRule=\"auto\"/>");
    std::vector<std::string> pieces;
    const int sentences = 1 + static_cast<int>(text.Next() % 4);
    for (int s = 0; s < sentences; ++s)
        for (std::string& piece : text.Sentence())
            pieces.push_back(std::move(piece));
    for (std::size_t at = 0; at < pieces.size();) {
        // Each run takes 1 to 4 pieces, cut short at the end: 10 pieces with draws giving 4, 4 and
        // 3 become runs of 4, 4 and 2.
        const std::size_t count = std::min<std::size_t>(pieces.size() - at, 1 + text.Next() % 4);
        std::string words;
        for (std::size_t k = 0; k < count; ++k)
            words += pieces[at + k];
        at += count;
        // One run in five is wrapped in spell-check marks.
        const bool proofing = text.Next() % 5 == 0;
        if (proofing)
            xml += "<w:proofErr w:type=\"spellStart\"/>";
        const std::string rsidRPr = text.Session(); // drawn first, as the corpus was first made
        const std::string rsidR = text.Session();
        xml += "<w:r w:rsidR=\"" + rsidR + "\" w:rsidRPr=\"" + rsidRPr + "\"><w:rPr>" + RunProperties(text);
        // About one run in six is bold and one in three sized; each test draws whether or not it
        // fires.
        if (text.Next() % 6 == 0)
            xml += "<w:b/><w:bCs/>";
        if (text.Next() % 3 == 0)
            xml += "<w:sz w:val=\"24\"/><w:szCs w:val=\"24\"/>";
        xml += "</w:rPr><w:t xml:space=\"preserve\">" + words + "</w:t></w:r>";
        if (proofing)
            xml += "<w:proofErr w:type=\"spellEnd\"/>";
        // One run in forty gets a bookmark, with three further draws.
        if (text.Next() % 40 == 0) {
            const unsigned endId = text.Next() % 500; // drawn last first, as the corpus was first made
            const unsigned toc = text.Next() % 100000000;
            const unsigned startId = text.Next() % 500;
            xml += "<w:bookmarkStart w:id=\"" + std::to_string(startId) + "\" w:name=\"_Toc" + std::to_string(toc) +
                   "\"/><w:bookmarkEnd w:id=\"" + std::to_string(endId) + "\"/>";
        }
    }
    return xml + "</w:p>";
}

// kind picks a format; whole is below 1,000,000 for kinds 0 and 1 and below 10,000 for the rest,
// and cents below 100.
std::string Figure(ScriptText& text)
{
    const unsigned kind = text.Next() % 6;
    const unsigned whole = text.Next() % (kind < 2 ? 1000000 : 10000);
    const unsigned cents = text.Next() % 100;
    char figure[64];
    switch (kind) {
    case 0:
        // whole 123456 and cents 7 give "123,456.07"; a whole below 1000 keeps a zero group, as 45
        // gives "0,045.07".
        std::snprintf(figure, sizeof figure, "%u,%03u.%02u", whole / 1000, whole % 1000, cents);
        break;
    case 1:
        std::snprintf(figure, sizeof figure, "%u", whole);
        break;
    case 2:
        // whole 1237 and cents 5 give "-37.05".
        std::snprintf(figure, sizeof figure, "-%u.%02u", whole % 100, cents);
        break;
    case 3:
        // For example "56.7%"; the doubled percent prints one sign.
        std::snprintf(figure, sizeof figure, "%u.%u%%", whole % 100, cents % 10);
        break;
    case 4:
        // Years 1995 to 2024, months 1 to 12, days 1 to 28, so every date exists.
        std::snprintf(figure, sizeof figure, "%u-%02u-%02u", 1995 + whole % 30, 1 + cents % 12, 1 + whole % 28);
        break;
    default:
        // whole is below 10,000 here, so at most 0x270F.
        std::snprintf(figure, sizeof figure, "0x%04X", whole);
    }
    return figure;
}

// The cell width matches FigureTable's grid columns; right is set for figure cells.
std::string Cell(ScriptText& text, const std::string& content, bool right)
{
    const std::string rsidR = text.Session(); // drawn before the paragraph's, as the corpus was first made
    return "<w:tc><w:tcPr><w:tcW w:w=\"1502\" w:type=\"dxa\"/></w:tcPr>" +
           ParagraphOpen(text, "TableText", right ? "<w:jc w:val=\"right\"/>" : "") + "<w:r w:rsidR=\"" + rsidR +
           "\"><w:rPr>" + RunProperties(text) + "</w:rPr><w:t>" + content + "</w:t></w:r></w:p></w:tc>";
}

// A table of figures under a heading row, some cells empty.
std::string FigureTable(ScriptText& text)
{
    // Three to six columns and three to twelve rows.
    const int columns = 3 + static_cast<int>(text.Next() % 4);
    const int rows = 3 + static_cast<int>(text.Next() % 10);
    std::string xml = "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"0\" w:type=\"auto\"/>"
                      "<w:tblLook w:val=\"04A0\" w:firstRow=\"1\" w:lastRow=\"0\" w:firstColumn=\"1\"/></w:tblPr><w:tblGrid>";
    for (int c = 0; c < columns; ++c)
        xml += "<w:gridCol w:w=\"1502\"/>";
    xml += "</w:tblGrid>";
    for (int r = 0; r < rows; ++r) {
        const std::string rsidTr = text.Session(); // drawn first, as the corpus was first made
        const std::string rsidR = text.Session();
        xml += "<w:tr w:rsidR=\"" + rsidR + "\" w:rsidTr=\"" + rsidTr + "\">";
        for (int c = 0; c < columns; ++c) {
            // The first row and column are headings of Latin words; other cells hold right-aligned
            // figures, one in fifteen left empty without drawing a figure.
            if (r == 0 || c == 0)
                xml += Cell(text, text.Latin().Word(), false);
            else
                xml += Cell(text, text.Next() % 15 == 0 ? "" : Figure(text), true);
        }
        xml += "</w:tr>";
    }
    return xml + "</w:tbl>";
}

// A code listing, a line a paragraph, as pasted from an editor.
std::string CodeListing(ScriptText& text)
{
    // A camel-case identifier from two Latin words, the second capitalised; each call takes two
    // word draws.
    const auto name = [&] {
        std::string id = text.Latin().Word();
        std::string second = text.Latin().Word();
        second[0] = static_cast<char>(second[0] - 'a' + 'A');
        return id + second;
    };
    std::string xml;
    // Three to fourteen lines; depth counts the braces still open.
    const int lines = 3 + static_cast<int>(text.Next() % 12);
    int depth = 0;
    for (int k = 0; k < lines; ++k) {
        std::string line;
        // Where a line draws more than once, the draws go last first, the
        // order the corpus was first made in.
        switch (text.Next() % 7) {
        case 0:
            // The comparison is escaped because it sits inside w:t.
            line = "for (int i = 0; i &lt; " + name() + ".size(); ++i) {";
            break;
        case 1: {
            const std::string added = name();
            const std::string factor = Figure(text);
            const std::string source = name();
            line = name() + "[i] = " + source + "[i] * " + factor + " + " + added + ";";
            break;
        }
        case 2: {
            const std::string result = name();
            const std::string limit = Figure(text);
            line = "if (" + name() + " &gt; " + limit + ") return " + result + ";";
            break;
        }
        case 3:
            line = "Dim " + name() + " As Long";
            break;
        case 4: {
            const std::string word = text.Latin().Word();
            const std::string argument = name();
            const std::string function = name();
            line = name() + " = " + function + "(" + argument + ", \"" + word + "\")";
            break;
        }
        case 5:
            // A line starting with an apostrophe, as a macro comment.
            line = "' " + text.Latin().Sentence();
            break;
        default:
            // "}" is written only while a brace is open, so depth cannot fall below zero.
            line = depth > 0 ? "}" : "End Sub";
        }
        // Only case 0 ends with '{'. depth changes before the tab test, so a "for" line (depth 0
        // to 1) is indented and its "}" (1 to 0) is not.
        depth += line.back() == '{' ? 1 : (line == "}" ? -1 : 0);
        const std::string rsidR = text.Session(); // drawn before the paragraph's, as the corpus was first made
        xml += ParagraphOpen(text, "Code", "<w:spacing w:after=\"0\"/>") + "<w:r w:rsidR=\"" + rsidR +
               "\"><w:rPr><w:rFonts w:ascii=\"Consolas\" w:hAnsi=\"Consolas\"/><w:sz w:val=\"18\"/></w:rPr>";
        if (depth > 0)
            xml += "<w:tab/>";
        xml += "<w:t xml:space=\"preserve\">" + line + "</w:t></w:r></w:p>";
    }
    return xml;
}

// A Latin sentence, then "See" and a figure: since Sentence ends ". ", this reads "... word. See
// 12.5%.".
std::string FiguresParagraph(ScriptText& text, const char* style)
{
    std::string caption = text.Latin().Sentence();
    caption += "See " + Figure(text) + ".";
    const std::string rsidR = text.Session(); // drawn before the paragraph's, as the corpus was first made
    return ParagraphOpen(text, style, "") + "<w:r w:rsidR=\"" + rsidR + "\"><w:t xml:space=\"preserve\">" + caption +
           "</w:t></w:r></w:p>";
}

// Figures packages fill headers, footers, footnotes and plain body items with captions, the others
// with prose in the script.
std::string ScriptBodyItem(ScriptText& text, const char* style)
{
    return text.Kind() == Script::Figures ? FiguresParagraph(text, style) : ScriptParagraph(text, style);
}

std::string ScriptDocumentXml(ScriptText& text, std::size_t size)
{
    std::string xml = PartStart("document") + "<w:body>";
    // Front matter in English, as reports, theses and translations in these
    // scripts often have, and English passages (quotations, references,
    // names of works) here and there in the body.
    if (text.Kind() != Script::Figures) {
        xml += Paragraph(text.Latin(), "Title");
        // Front matter runs to a random length below a sixth of size, plus the paragraph that
        // crosses it: size 60000 allows up to 9999 bytes of abstract. The max keeps the modulus at
        // least 1 when size is under 6.
        const std::size_t frontMatter = xml.size() + text.Next() % std::max<std::size_t>(size / 6, 1);
        while (xml.size() < frontMatter)
            xml += Paragraph(text.Latin(), "Abstract");
    }
    while (xml.size() < size) {
        // pick is drawn on every pass, even when a quotation is chosen and it goes unused.
        const unsigned pick = text.Next() % 20;
        // For scripts other than Figures, one pass in sixteen writes one to three Latin quotation
        // paragraphs.
        if (text.Kind() != Script::Figures && text.Next() % 16 == 0) {
            for (int k = 1 + static_cast<int>(text.Next() % 3); k > 0; --k)
                xml += Paragraph(text.Latin(), "Quote");
        } else if (text.Kind() == Script::Figures && pick < 8)
            xml += pick < 5 ? FigureTable(text) : CodeListing(text);
        else
            xml += ScriptBodyItem(text, BodyStyle(pick));
    }
    // Arabic section properties add rsidSect and a right-to-left section mark.
    return xml + DocumentEnd("<w:sectPr w:rsidR=\"" + text.Session() + "\"" +
                             (text.Kind() == Script::Arabic ? " w:rsidSect=\"00C41D2E\"><w:bidi/>" : ">"));
}

} // namespace

// Linear search returning the first entry with the name; an absent name throws runtime_error
// naming it.
const PackedEntry& Package::Entry(std::string_view name) const
{
    for (const PackedEntry& e : entries)
        if (e.name == name)
            return e;
    throw std::runtime_error("no entry " + std::string(name));
}

// Lays entries out in the given order and fills each one's headerOffset, dataOffset and
// compressedSize, which Damage and DamageAt rely on; the offsets describe the returned bytes only.
Package Pack(std::vector<PackedEntry> entries)
{
    Package p;
    std::string central;
    for (PackedEntry& e : entries) {
        // Deflated entries hold raw deflate (method 8); the rest are stored (method 0), their data
        // equal to their content.
        const std::string data = e.deflated ? RawDeflate(e.content) : e.content;
        const std::uint32_t crc = Crc32(e.content);
        // Flag bit 3 (value 8) marks a streamed entry: its local header carries zero CRC and
        // sizes, and the true values follow the data in a data descriptor.
        const unsigned flags = e.streamed ? 8 : 0;
        const unsigned method = e.deflated ? 8 : 0;
        e.headerOffset = p.bytes.size();
        e.compressedSize = data.size();
        // Compressed size first, then uncompressed, the order zip headers hold them in.
        const std::string sizes = Le32(static_cast<std::uint32_t>(data.size())) + Le32(static_cast<std::uint32_t>(e.content.size()));
        // Version needed, flags, method, then fixed modification time and date fields, shared by
        // the local and central headers.
        const std::string common = Le16(20) + Le16(static_cast<std::uint16_t>(flags)) + Le16(static_cast<std::uint16_t>(method)) + Le16(0x6A21) + Le16(0x58C2);
        // A 30-byte fixed header: signature, the ten common bytes, CRC and sizes (twelve zero
        // bytes when streamed), name length, a zero extra length, then the name. The first entry,
        // "[Content_Types].xml" with 19 name bytes, gets headerOffset 0 and dataOffset 49.
        p.bytes += std::string("PK\x03\x04", 4) + common + (e.streamed ? std::string(12, '\0') : Le32(crc) + sizes) +
                   Le16(static_cast<std::uint16_t>(e.name.size())) + Le16(0) + e.name;
        e.dataOffset = p.bytes.size();
        p.bytes += data;
        if (e.streamed)
            p.bytes += std::string("PK\x07\x08", 4) + Le32(crc) + sizes;
        // The central header repeats the common fields with the true CRC and sizes even for
        // streamed entries, then zero comment, disk and attribute fields, and the local header's
        // offset.
        central += std::string("PK\x01\x02", 4) + Le16(0x031E) + common + Le32(crc) + sizes +
                   Le16(static_cast<std::uint16_t>(e.name.size())) + Le16(0) + Le16(0) + Le16(0) + Le16(0) + Le32(0) +
                   Le32(static_cast<std::uint32_t>(e.headerOffset)) + e.name;
    }
    // centralOffset marks where the directory starts; CentralDirectoryCut cuts here and
    // CentralDirectoryGarbled overwrites from here.
    p.centralOffset = p.bytes.size();
    p.bytes += central;
    p.endRecordOffset = p.bytes.size();
    const unsigned count = static_cast<unsigned>(entries.size());
    // The end record: zero disk numbers, the entry count twice, the directory's size and offset,
    // and no comment; its fields are 16 or 32 bits wide.
    p.bytes += std::string("PK\x05\x06", 4) + Le16(0) + Le16(0) + Le16(static_cast<std::uint16_t>(count)) + Le16(static_cast<std::uint16_t>(count)) +
               Le32(static_cast<std::uint32_t>(central.size())) + Le32(static_cast<std::uint32_t>(p.centralOffset)) + Le16(0);
    // Moved in only after the loop has filled in their offsets.
    p.entries = std::move(entries);
    return p;
}

// The default script is Latin.
Package MakePackage(unsigned seed, std::size_t documentSize)
{
    return MakePackage(seed, documentSize, Script::Latin);
}

std::vector<Script> AllScripts()
{
    return {Script::Latin, Script::Lepcha, Script::Devanagari, Script::Cjk, Script::Arabic, Script::Figures};
}

// Returns "?" for a value outside the listed scripts.
const char* ScriptName(Script script)
{
    switch (script) {
    case Script::Latin: return "Latin prose";
    case Script::Lepcha: return "Lepcha";
    case Script::Devanagari: return "Devanagari";
    case Script::Cjk: return "CJK";
    case Script::Arabic: return "Arabic";
    case Script::Figures: return "figures and code";
    }
    return "?";
}

Package MakePackage(unsigned seed, std::size_t documentSize, Script script)
{
    // prose is always made: in a Latin package it writes everything, in the others only the styles
    // and the two binary parts.
    Prose prose(seed);
    // Latin draws its text from prose alone, so its packages stay as they were.
    std::unique_ptr<ScriptText> text;
    if (script != Script::Latin)
        text = std::make_unique<ScriptText>(script, seed);
    // The lambdas run as add is called below, so the order of the add calls is the order of draws:
    // document, styles, the small parts, the binaries, then the title.
    const auto document = [&] { return text ? ScriptDocumentXml(*text, documentSize) : DocumentXml(prose, documentSize); };
    const auto paragraph = [&](const char* style) { return text ? ScriptBodyItem(*text, style) : Paragraph(prose, style); };
    // part hands the paragraph lambda to Part, so headers, footers and footnotes are written in
    // the package's script.
    const auto part = [&](const char* root, int paragraphs) { return Part(root, paragraphs, paragraph); };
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
    // By default an entry is deflated and has its sizes in its local header.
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
    add("word/document.xml", document());
    // In a Latin package the document has already used prose, so its styles differ from those of
    // other scripts with the same seed.
    add("word/styles.xml", Styles(prose), true, true);
    add("word/settings.xml", part("settings", 0) + "<w:zoom w:percent=\"100\"/><w:rsids><w:rsidRoot w:val=\"00C41D2E\"/></w:rsids>");
    add("word/header1.xml", part("hdr", 2));
    add("word/footer1.xml", part("ftr", 1));
    // Streamed entries (styles, footnotes, image2.emf and app.xml) get data descriptors.
    add("word/footnotes.xml", part("footnotes", 12), true, true);
    add("word/_rels/document.xml.rels", rels + "<!-- image1.png image2.emf vbaProject.bin header1 footer1 -->");
    add("word/vbaProject.bin", Binary(prose, 24000, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 4));
    add("word/_rels/vbaProject.bin.rels", rels.substr(0, 200) + "vbaData.xml\"/></Relationships>");
    add("word/vbaData.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<wne:vbaSuppData xmlns:wne=\"http://schemas.microsoft.com/office/word/2006/wordml\"><wne:mcds><wne:mcd wne:macroName=\"PROJECT.MODULE1.MAIN\" wne:name=\"Project.Module1.Main\" wne:bEncrypt=\"00\" wne:cmg=\"56\"/></wne:mcds></wne:vbaSuppData>");
    // The picture has its own generator, so its bytes shift no other part's draws.
    std::mt19937 pictures(seed * 7 + 1);
    // Stored uncompressed, so its data equals its content byte for byte; PictureGarbled overwrites
    // part of it.
    add("word/media/image1.png", "\x89PNG\r\n\x1A\n" + RandomBytes(pictures, 30000), false);
    add("word/media/image2.emf", Binary(prose, 18000, "\x01\x00\x00\x00\x6C\x00\x00\x00", 7), true, true);
    // In a Latin package the title is prose's last draw, after both binaries.
    add("docProps/core.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<cp:coreProperties><dc:title>" + (text ? text->SentenceText() : prose.Sentence()) + "</dc:title></cp:coreProperties>");
    add("docProps/app.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<Properties><Template>Normal.dotm</Template><Pages>7</Pages></Properties>", true, true);
    return Pack(std::move(entries));
}

// Thirteen kinds in a fixed order.
std::vector<DamageKind> AllDamageKinds()
{
    return {DamageKind::DocumentSignature,   DamageKind::OtherSignature,         DamageKind::ZeroedHead,
            DamageKind::GarbageRun,          DamageKind::BitFlips,               DamageKind::Truncated,
            DamageKind::CentralDirectoryCut, DamageKind::CentralDirectoryGarbled, DamageKind::JunkInFront,
            DamageKind::PictureGarbled,      DamageKind::DecodableFlips,         DamageKind::DecodableGarbage,
            DamageKind::Lengthening};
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
    case DamageKind::DecodableFlips: return "bit flips that decode";
    case DamageKind::DecodableGarbage: return "garbage that decodes";
    case DamageKind::Lengthening: return "garbage lengthening it";
    }
    return "?";
}

// Only OtherSignature aims at footnotes.xml; every other kind works on document.xml.
std::string TargetEntry(DamageKind kind)
{
    return kind == DamageKind::OtherSignature ? "word/footnotes.xml" : "word/document.xml";
}

namespace {

// Damage that plain decoding reads through to the end of the stream without
// an error: places (and the bit, or the bytes) are tried until zlib decodes
// the damaged data cleanly into something other than it did before; for
// Lengthening, into text longer than the part was by 2 KiB or more. After many
// failed tries the damage stays as the last try left it.
void DecodableDamage(std::string& bytes, const PackedEntry& document, DamageKind kind, std::mt19937& random)
{
    // Each round runs up to 4000 attempts, each starting again from bytes as earlier rounds left
    // them.
    constexpr int kTries = 4000;
    constexpr std::size_t kLonger = 2048;
    // DecodableFlips makes three flips in turn, each accepted against the text the previous state
    // decoded to.
    const int rounds = kind == DamageKind::DecodableFlips ? 3 : 1;
    // Starts from the clean text, which the undamaged data decodes to.
    std::string decodedBefore = document.content;
    for (int round = 0; round < rounds; ++round) {
        std::string tried;
        for (int attempt = 0; attempt < kTries; ++attempt) {
            tried = bytes;
            if (kind == DamageKind::DecodableFlips) {
                tried[document.dataOffset + random() % document.compressedSize] ^= static_cast<char>(1u << (random() % 8));
            } else {
                // A run of 256 to 4351 bytes, at most half the compressed data, placed so it ends
                // inside it: with 10000 compressed bytes the length is at most 5000 and it starts
                // within the first 10000 - length bytes.
                const std::size_t length = std::min<std::size_t>(256 + random() % 4096, document.compressedSize / 2);
                const std::size_t at = document.dataOffset + random() % (document.compressedSize - length);
                tried.replace(at, length, RandomBytes(random, length));
            }
            bool ended = false;
            // ended is true only when inflate reached the stream's end marker.
            std::string decoded = PlainDecode(tried, document.dataOffset, document.compressedSize, &ended);
            // An attempt counts only if decoding ended cleanly with text that differs, and for
            // Lengthening only if that text is at least 2048 bytes longer than the part.
            if (ended && decoded != decodedBefore &&
                (kind != DamageKind::Lengthening || decoded.size() >= document.content.size() + kLonger)) {
                decodedBefore = std::move(decoded);
                break;
            }
        }
        // tried holds the accepted attempt or, after 4000 failures, the last one, which is kept
        // either way.
        bytes = std::move(tried);
    }
}

} // namespace

std::string Damage(const Package& package, DamageKind kind, unsigned seed)
{
    // kind is mixed into the seed so each kind gets its own draws for the same seed; all changes
    // go to a copy, leaving package untouched.
    std::mt19937 random(seed * 2654435761u + static_cast<unsigned>(kind));
    std::string bytes = package.bytes;
    const PackedEntry& document = package.Entry("word/document.xml");
    // A place in [from, from + span); a zero span gives from itself.
    const auto within = [&](std::size_t from, std::size_t span) {
        return from + static_cast<std::size_t>(random() % std::max<std::size_t>(span, 1));
    };
    switch (kind) {
    case DamageKind::DocumentSignature:
    case DamageKind::OtherSignature: {
        const std::size_t at = package.Entry(TargetEntry(kind)).headerOffset;
        const std::string overwrite = RandomBytes(random, 4);
        // A first byte of 'P' could leave a signature standing, so that case writes four zeros
        // instead.
        bytes.replace(at, 4, overwrite[0] == 'P' ? std::string(4, '\0') : overwrite);
        break;
    }
    case DamageKind::ZeroedHead:
        // Zeroes the first 4096 bytes, or the whole file if it is shorter, wiping the first
        // entries' headers.
        std::fill(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(4096, bytes.size())), '\0');
        break;
    case DamageKind::GarbageRun: {
        const std::size_t length = 2048 + random() % 4096;
        // The run starts inside the document data and, when room allows, ends in it: length 3000
        // with 20000 compressed bytes starts in the first 17000. With too little room it starts at
        // dataOffset and may run into later entries.
        const std::size_t room = document.compressedSize > length ? document.compressedSize - length : 1;
        const std::string garbage = RandomBytes(random, length); // drawn before the place, as the corpus was first made
        bytes.replace(within(document.dataOffset, room), length, garbage);
        break;
    }
    case DamageKind::BitFlips:
        for (int k = 0; k < 3; ++k)
            bytes[within(document.dataOffset, document.compressedSize)] ^= static_cast<char>(1u << (random() % 8));
        break;
    case DamageKind::Truncated:
        // Keeps 30 to 79 percent of the document data: 10000 compressed bytes and a draw of 20
        // keep 5000, and every later entry, the central directory and the end record go with the
        // rest.
        bytes.resize(document.dataOffset + document.compressedSize * (30 + random() % 50) / 100);
        break;
    case DamageKind::CentralDirectoryCut:
        // Local entries stay whole; the central directory and end record are gone.
        bytes.resize(package.centralOffset);
        break;
    case DamageKind::CentralDirectoryGarbled:
        // The same length as before, so the local entries and their offsets hold while directory
        // and end record become noise.
        bytes.replace(package.centralOffset, bytes.size() - package.centralOffset,
                      RandomBytes(random, bytes.size() - package.centralOffset));
        break;
    case DamageKind::JunkInFront: {
        std::string junk = RandomBytes(random, 3000);
        // Turning every 'P' into 'Q' leaves the junk with no zip signature; every recorded offset
        // now falls 3000 bytes short.
        std::replace(junk.begin(), junk.end(), 'P', 'Q');
        bytes = junk + bytes;
        break;
    }
    case DamageKind::PictureGarbled: {
        const PackedEntry& picture = package.Entry("word/media/image1.png");
        // image1 is stored with 30008 bytes of data, so the 4000 bytes from its third (offset
        // 10002) to 14002 stay inside it.
        bytes.replace(picture.dataOffset + picture.compressedSize / 3, 4000, RandomBytes(random, 4000));
        break;
    }
    case DamageKind::DecodableFlips:
    case DamageKind::DecodableGarbage:
    case DamageKind::Lengthening:
        DecodableDamage(bytes, document, kind, random);
        break;
    }
    return bytes;
}

// Damage at a chosen place, for sweeps over the document: dataAt is an offset into its compressed
// data, and the seed mixes in dataAt so each place gets its own draws.
std::string DamageAt(const Package& package, std::size_t dataAt, bool flipOneBit, unsigned seed)
{
    const PackedEntry& document = package.Entry("word/document.xml");
    std::string bytes = package.bytes;
    std::mt19937 random(seed * 1000 + static_cast<unsigned>(dataAt));
    if (flipOneBit) {
        bytes[document.dataOffset + dataAt] ^= static_cast<char>(1u << (random() % 8));
    } else {
        // Overwrites 256 to 4351 bytes but stops at the end of the document data, so later entries
        // stay intact.
        const std::size_t length = 256 + random() % 4096;
        for (std::size_t k = 0; k < length && dataAt + k < document.compressedSize; ++k)
            bytes[document.dataOffset + dataAt + k] = static_cast<char>(random());
    }
    return bytes;
}

namespace {

// The character whose UTF-8 bytes start at text[at] and their count; 0 for
// bytes that are not a whole, shortest-form character.
std::size_t Utf8At(std::string_view text, std::size_t at, char32_t& c)
{
    // Lead bytes 0x80 to 0xC1 (continuation bytes and two-byte overlong forms) and 0xF5 upward
    // reach the final else and are rejected.
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    std::size_t length;
    if (lead < 0x80) {
        c = lead;
        return 1;
    } else if (lead >= 0xC2 && lead < 0xE0) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF5) {
        length = 4;
        c = lead & 0x07;
    } else {
        return 0;
    }
    // A character cut off by the end of text is rejected.
    if (at + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        // Folds in six bits per continuation byte: E0 A5 A4 gives 0x0, then 0x25, then 0x25 << 6 |
        // 0x24 = 0x964.
        c = (c << 6) | (next & 0x3F);
    }
    // Rejects overlong three- and four-byte forms (E0 80 80 decodes to 0), code points past
    // U+10FFFF and UTF-16 surrogates.
    if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c < 0xE000))
        return 0;
    return length;
}

enum class CharKind { Separator, Letter, Ideograph };

// ASCII letters and digits are letters, kana and Han blocks are ideographs, listed punctuation is
// a separator, and anything else above ASCII counts as a letter, so combining signs stay inside
// their words.
CharKind KindOf(char32_t c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? CharKind::Letter : CharKind::Separator;
    // Kana and plane 2 (U+20000 to U+2FFFF) count as ideographs too; each becomes a word on its
    // own.
    if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
        (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2FFFF))
        return CharKind::Ideograph;
    // Punctuation and spaces: Latin-1's, the general and CJK blocks, the
    // full-width forms, and those of the scripts the corpus writes.
    if (c < 0xC0 || c == 0xD7 || c == 0xF7 || (c >= 0x2000 && c <= 0x2BFF) || (c >= 0x2E00 && c <= 0x303F) ||
        (c >= 0xFE30 && c <= 0xFE6F) || (c >= 0xFF00 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20) ||
        (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFF65) || c == 0x060C || c == 0x061B || c == 0x061F ||
        c == 0x06D4 || c == 0x0964 || c == 0x0965 || (c >= 0x1C3B && c <= 0x1C3F) || c == 0xFFFD)
        return CharKind::Separator;
    // So U+0915 is a letter and U+0964 a separator, and U+FFFD splits words.
    return CharKind::Letter;
}

} // namespace

namespace {

// A word as the byte range [start, end) of the scanned text.
struct WordSpan {
    std::size_t start, end; // bytes of the word in the text
};

// Splits the character data of XML into words, skipping everything from '<' to '>': letter runs
// form a word, each ideograph is a word alone, and separators or invalid UTF-8 end the current
// word. Entities are not decoded, so "&lt;" yields the word "lt".
std::vector<WordSpan> TextWordSpans(std::string_view xml)
{
    std::vector<WordSpan> words;
    std::size_t wordStart = 0;
    bool inWord = false;
    bool inTag = false;
    // Closes the open word, if any, at end.
    const auto finish = [&](std::size_t end) {
        if (inWord)
            words.push_back({wordStart, end});
        inWord = false;
    };
    for (std::size_t at = 0; at < xml.size();) {
        const char byte = xml[at];
        if (byte == '<') {
            finish(at);
            inTag = true;
            ++at;
            continue;
        }
        // Bytes inside a tag, and its closing '>', are skipped; a tag still ends a word, through
        // the '<' branch.
        if (byte == '>' || inTag) {
            inTag = inTag && byte != '>';
            ++at;
            continue;
        }
        char32_t c = 0;
        const std::size_t length = Utf8At(xml, at, c);
        if (length == 0) {
            finish(at); // a byte that is no character: decoded junk
            ++at;
            continue;
        }
        switch (KindOf(c)) {
        case CharKind::Letter:
            if (!inWord)
                wordStart = at;
            inWord = true;
            break;
        case CharKind::Ideograph:
            // Ends any letter run first, so letters followed by an ideograph give two words.
            finish(at);
            words.push_back({at, at + length});
            break;
        case CharKind::Separator:
            finish(at);
            break;
        }
        at += length;
    }
    // A word running to the end of the text is kept.
    finish(xml.size());
    return words;
}

} // namespace

// The same split as TextWordSpans, copied out as strings in document order, duplicates kept.
std::vector<std::string> TextWords(std::string_view xml)
{
    std::vector<std::string> words;
    for (const WordSpan& span : TextWordSpans(xml))
        words.emplace_back(xml.substr(span.start, span.end - span.start));
    return words;
}

// Returns the original's words that survive in decoded at a matching place. It first aligns the
// two greedily into runs of equal bytes, then keeps each original word whose bytes, with one byte
// either side, lie in one run and which decoded also splits as a word there.
std::vector<std::string> HeldWords(std::string_view original, std::string_view decoded)
{
    constexpr std::size_t kAnchor = 32;   // bytes looked up at a time
    constexpr std::size_t kStretch = 300; // longer than any one copy: text in step again, not a copy of old text
    constexpr std::size_t kRun = 8;       // bytes that go on with the text in step where it was
    constexpr std::int64_t kDrift = 8;    // how far a few lost or extra bytes may move it
    constexpr std::size_t kDriftRun = 32; // bytes that go on with it moved so
    struct Run {
        std::size_t original, decoded, length;
    };
    std::vector<Run> runs;       // decoded bytes that equal the original's, in the order of both
    std::size_t originalEnd = 0; // where the last run ends in the original
    // Runs are added in increasing decoded and original order, since places before originalEnd are
    // refused; the upper_bound below depends on that.
    const auto hold = [&](std::size_t from, std::size_t at, std::size_t length) {
        runs.push_back({from, at, length});
        originalEnd = from + length;
    };
    // Length of the common prefix of original from q and decoded from p.
    const auto matching = [&](std::size_t q, std::size_t p) {
        std::size_t n = 0;
        while (q + n < original.size() && p + n < decoded.size() && original[q + n] == decoded[p + n])
            ++n;
        return n;
    };
    // Every anchor of the original by its hash, to find where decoded bytes
    // that went out of step stand in it.
    const auto hashOf = [](std::string_view bytes) {
        // A 64-bit xor-multiply hash over the bytes; equal hashes only name candidates, which
        // matching then confirms.
        std::uint64_t h = 1469598103934665603ull;
        for (const char c : bytes)
            h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        return h;
    };
    std::vector<std::pair<std::uint64_t, std::size_t>> anchors; // made when first needed

    std::int64_t offset = 0; // where decoded text in step stands in the original, less where it was decoded
    for (std::size_t p = 0; p < decoded.size();) {
        // Text in step where it was, or a few bytes off: decoded text goes
        // on with the original there, wrong bytes (copies from what was
        // lost) in between.
        std::size_t best = 0;
        std::int64_t bestOffset = offset;
        // Tries offsets 0, +1, -1 and so on to +8, -8 around the current one and keeps the longest
        // match; ties keep the earlier, nearer offset.
        for (std::int64_t d = 0; d <= kDrift; ++d) {
            for (const std::int64_t candidate : {offset + d, offset - d}) {
                const std::int64_t q = static_cast<std::int64_t>(p) + candidate;
                // A place already used by a run, or past the original, is skipped, so runs never
                // overlap in the original.
                if (q < static_cast<std::int64_t>(originalEnd) || q >= static_cast<std::int64_t>(original.size()))
                    continue;
                const std::size_t n = matching(static_cast<std::size_t>(q), p);
                if (n > best) {
                    best = n;
                    bestOffset = candidate;
                }
                // At d = 0 both candidates are the same place, so it is tried once.
                if (d == 0)
                    break;
            }
        }
        // Staying in step needs 8 matching bytes, moving needs 32: after three lost bytes, decoded
        // goes on at offset +3 once 32 bytes agree there.
        if (best >= (bestOffset == offset ? kRun : kDriftRun)) {
            hold(static_cast<std::size_t>(static_cast<std::int64_t>(p) + bestOffset), p, best);
            offset = bestOffset;
            p += best;
            continue;
        }
        // Text in step again elsewhere: a stretch longer than any copy.
        if (p % kAnchor == 0 && p + kAnchor <= decoded.size()) {
            // Only every 32nd decoded position is looked up; the anchors of all original positions
            // are hashed and sorted once, the first time they are needed.
            if (anchors.empty()) {
                for (std::size_t q = 0; q + kAnchor <= original.size(); ++q)
                    anchors.emplace_back(hashOf(original.substr(q, kAnchor)), q);
                std::sort(anchors.begin(), anchors.end());
            }
            const std::uint64_t h = hashOf(decoded.substr(p, kAnchor));
            const auto same = std::equal_range(anchors.begin(), anchors.end(), std::make_pair(h, std::size_t{0}),
                                               [](const auto& a, const auto& b) { return a.first < b.first; });
            // Skips anchors before originalEnd, which keeps runs in order; at most 64 are then
            // tried.
            const auto from = std::lower_bound(same.first, same.second, std::make_pair(h, originalEnd));
            std::size_t tried = 0;
            for (auto it = from; it != same.second && tried < 64; ++it, ++tried) {
                const std::size_t n = matching(it->second, p);
                // A jump needs 300 matching bytes, so a short copy of old text does not pull the
                // alignment away.
                if (n >= kStretch) {
                    hold(it->second, p, n);
                    offset = static_cast<std::int64_t>(it->second) - static_cast<std::int64_t>(p);
                    p += n;
                    best = n;
                    break;
                }
            }
            if (best >= kStretch)
                continue;
        }
        // Nothing matched here: step one byte and try again.
        ++p;
    }
    // A word is held when it lies in one run with the bytes around it and
    // the decoded text has it as a word there too (no tag left open by junk
    // before it).
    std::vector<std::size_t> decodedWordEnds(decoded.size() + 1, 0);
    // decodedWordEnds[s] holds the end of a decoded word starting at s and 0 elsewhere; a real end
    // lies above its start, so 0 never matches.
    for (const WordSpan& span : TextWordSpans(decoded))
        decodedWordEnds[span.start] = span.end;
    std::vector<std::string> words;
    for (const WordSpan& span : TextWordSpans(original)) {
        // from and to take one byte on each side of the word, so a word whose neighbours were lost
        // or changed is not counted.
        const std::size_t from = span.start > 0 ? span.start - 1 : 0;
        const std::size_t to = std::min(span.end + 1, original.size());
        // The run found is the last one starting at or before from; to must fall within it.
        const auto next = std::upper_bound(runs.begin(), runs.end(), from, [](std::size_t value, const Run& r) { return value < r.original; });
        if (next == runs.begin())
            continue;
        const Run& run = *(next - 1);
        if (to > run.original + run.length)
            continue;
        // Maps the word's start into decoded. A word at 100..105 in a run at original 90, decoded
        // 70, length 50: from 99 and to 106 lie in it, at = 80, and the word is held if decoded
        // has a word spanning 80..85.
        const std::size_t at = span.start - run.original + run.decoded;
        if (decodedWordEnds[at] == at + (span.end - span.start))
            words.emplace_back(original.substr(span.start, span.end - span.start));
    }
    return words;
}

// Inflates raw deflate (no zlib header, as the negative window bits ask) from at most
// compressedSize bytes at dataOffset, fewer if bytes ends sooner, and returns all output made
// before it stopped; ended, if given, is true only when the end marker was reached.
std::string PlainDecode(std::string_view bytes, std::size_t dataOffset, std::size_t compressedSize, bool* ended)
{
    if (ended)
        *ended = false;
    // An offset past the end of bytes decodes to nothing, with ended false.
    if (dataOffset >= bytes.size())
        return {};
    const std::size_t available = std::min(compressedSize, bytes.size() - dataOffset);
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        throw std::runtime_error("inflateInit2");
    std::string out;
    unsigned char piece[65536];
    // zlib's next_in is not const; inflate only reads through it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + dataOffset));
    stream.avail_in = static_cast<uInt>(available);
    for (;;) {
        stream.next_out = piece;
        stream.avail_out = sizeof piece;
        const int result = inflate(&stream, Z_NO_FLUSH);
        // Output is kept piece by piece, so text decoded before an error is returned.
        out.append(reinterpret_cast<const char*>(piece), sizeof piece - stream.avail_out);
        // avail_out is refilled on every pass, so a Z_BUF_ERROR here means the input ran out
        // before the end marker.
        if (result != Z_OK) {
            if (ended)
                *ended = result == Z_STREAM_END;
            break; // the end of the stream, the first error, or no more input
        }
    }
    inflateEnd(&stream);
    return out;
}

} // namespace salvage_corpus
