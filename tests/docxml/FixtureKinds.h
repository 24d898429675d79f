#pragma once

// Realistic packages of tests/fixtures/make_docm.py, intact and damaged in
// the ways crashes and bad copies damage them, for the checks that measure
// the engine's outputs against the text each package held.

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

namespace docxml_testing {

struct FixtureKind {
    const char* name;
    std::vector<std::string> options;
    // The main document survived whole (parts around it may be lost).
    bool documentIntact;
};

// Every kind's body carries text in many scripts, numbers and code, tabs and
// breaks inside runs, empty cells and a nested table (--mixed-text).
inline const FixtureKind kFixtureKinds[] = {
    {"word", {"--mixed-text"}, true},
    {"streamed, directory lost", {"--mixed-text", "--streamed", "--damage", "cut-directory", "--seed", "2"}, true},
    {"many pictures",
     {"--mixed-text", "--pictures", "png:3,jpeg:2,emf:2,wmf:1", "--paragraphs", "60", "--seed", "3"},
     true},
    {"last part cut short", {"--mixed-text", "--damage", "cut-and-truncate", "--seed", "4"}, true},
    {"body cut short", {"--mixed-text", "--damage", "truncate", "--order", "body-last", "--seed", "5"}, false},
    {"header, notes, comments and a picture lost",
     {"--mixed-text", "--drop", "word/header1.xml", "--drop", "word/footnotes.xml", "--drop", "word/comments.xml",
      "--drop", "word/media/image1.png", "--seed", "6"},
     true},
    {"relationships and content types lost",
     {"--mixed-text", "--drop", "word/_rels/document.xml.rels", "--drop", "_rels/.rels", "--drop",
      "[Content_Types].xml", "--seed", "7"},
     true},
    // Garbage over the end of a local header's name, the directory lost: the
    // document's relationships are salvaged under a name no part may have.
    {"garbage over a name",
     {"--mixed-text", "--garble-name", "word/_rels/document.xml.rels:01ff9c07fe", "--damage", "cut-directory",
      "--seed", "12"},
     true},
    {"cut inside the footnotes", {"--mixed-text", "--cut-in", "word/footnotes.xml", "--seed", "8"}, true},
    {"cut inside the styles", {"--mixed-text", "--cut-in", "word/styles.xml", "--seed", "9"}, true},
    // A long body, so that its compressed data runs to several blocks, with
    // the data damaged in the middle: what is salvaged holds '?' for lost text.
    {"garbage inside the body",
     {"--mixed-text", "--paragraphs", "1500", "--damage", "garble-body", "--seed", "10"},
     false},
    {"bits flipped in the body", {"--mixed-text", "--paragraphs", "1500", "--damage", "flip-body", "--seed", "11"}, false},
    // The body cut where its data reaches the middle of its first table.
    {"cut inside a table", {"--mixed-text", "--damage", "cut-in-table", "--seed", "12"}, false},
    // One flipped bit copied onward: every later w: prefix reads as two other
    // letters, root, body, paragraphs, tables, runs and texts alike.
    {"prefixes garbled", {"--mixed-text", "--paragraphs", "120", "--damage", "garble-prefixes", "--seed", "13"}, false},
    // A long stretch of '?' placeholders from inside the first table on, whole
    // paragraphs again after it.
    {"placeholders in the body",
     {"--mixed-text", "--paragraphs", "120", "--damage", "placeholder-stretch", "--seed", "14"},
     false},
};

inline void PrintTo(const FixtureKind& kind, std::ostream* out)
{
    *out << kind.name;
}

// A name for a test instance: letters and digits of the kind's name.
inline std::string TestName(const char* kind)
{
    std::string name;
    for (const char* c = kind; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

} // namespace docxml_testing
