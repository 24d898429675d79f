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

inline const FixtureKind kFixtureKinds[] = {
    {"word", {}, true},
    {"streamed, directory lost", {"--streamed", "--damage", "cut-directory", "--seed", "2"}, true},
    {"many pictures", {"--pictures", "png:3,jpeg:2,emf:2,wmf:1", "--paragraphs", "60", "--seed", "3"}, true},
    {"last part cut short", {"--damage", "cut-and-truncate", "--seed", "4"}, true},
    {"body cut short", {"--damage", "truncate", "--order", "body-last", "--seed", "5"}, false},
    {"header, notes, comments and a picture lost",
     {"--drop", "word/header1.xml", "--drop", "word/footnotes.xml", "--drop", "word/comments.xml", "--drop",
      "word/media/image1.png", "--seed", "6"},
     true},
    {"relationships and content types lost",
     {"--drop", "word/_rels/document.xml.rels", "--drop", "_rels/.rels", "--drop", "[Content_Types].xml", "--seed",
      "7"},
     true},
    // Garbage over the end of a local header's name, the directory lost: the
    // document's relationships are salvaged under a name no part may have.
    {"garbage over a name",
     {"--garble-name", "word/_rels/document.xml.rels:01ff9c07fe", "--damage", "cut-directory", "--seed", "12"},
     true},
    {"cut inside the footnotes", {"--cut-in", "word/footnotes.xml", "--seed", "8"}, true},
    {"cut inside the styles", {"--cut-in", "word/styles.xml", "--seed", "9"}, true},
    // A long body, so that its compressed data runs to several blocks, with
    // the data damaged in the middle: what is salvaged holds '?' for lost text.
    {"garbage inside the body", {"--paragraphs", "1500", "--damage", "garble-body", "--seed", "10"}, false},
    {"bits flipped in the body", {"--paragraphs", "1500", "--damage", "flip-body", "--seed", "11"}, false},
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
