#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Records shared by the document engine's steps. Texts hold the document's own
// bytes unchanged (UTF-8 as the file has it); offsets are byte offsets into
// word/document.xml, kept as 32-bit values because the engine reads no more
// than the first 2 GiB of a document.

// One recognised paragraph or table boundary.
struct Marker {
    std::string name; // "ParaStart", "ParaEnd", "TableStart" or "TableEnd"
    std::int32_t offset = 0; // scan offset at which the tag's window matched
};

// The four names differ in length, so the test is nearly always one compare.
inline bool IsMarker(const Marker& marker, std::string_view name)
{
    return std::string_view(marker.name) == name;
}

// Character and paragraph properties in force while runs are parsed. They
// persist from run to run and from paragraph to paragraph.
struct RunProps {
    std::string font;
    std::string color;
    std::string themeColor;
    std::string themeShade;
    int size = 0; // points
    std::string highlight;
    std::string underlineStyle;
    std::string language;
    std::uint8_t italic = 0;
    std::uint8_t bold = 0;
    std::uint8_t underline = 0;
    std::uint8_t listParagraph = 0;
    std::string alignment;
};

// One extracted text run, or the end of one body paragraph (every string
// "###", size 9999, paragraphEnd 1).
struct RunRecord {
    std::string font;
    std::string color;
    std::string themeColor;
    std::string themeShade;
    int size = 0;
    std::string highlight;
    std::string underlineStyle;
    std::string language;
    std::uint8_t italic = 0;
    std::uint8_t bold = 0;
    std::uint8_t underline = 0;
    std::string text; // as written in the file: character entities are not decoded
    std::uint8_t paragraphEnd = 0;
    std::uint8_t inTable = 0;
    std::uint8_t listParagraph = 0;
    std::string alignment;
    int row = 0;    // 1-based row inside its table, 0 outside tables
    int column = 0; // 1-based cell inside its row, 0 outside tables
};
