#pragma once

// Realistic macro-enabled packages made at run time, the ways real files get
// damaged, and the share of a part's text that survives a salvage. Shared by
// the salvage tests and the recall measurement in bench/.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace salvage_corpus {

struct PackedEntry {
    std::string name;
    std::string content;
    bool deflated = true;
    bool streamed = false;       // flag bit 3: zero sizes in the local header, a descriptor after the data
    std::size_t headerOffset = 0;
    std::size_t dataOffset = 0;
    std::size_t compressedSize = 0;
};

struct Package {
    std::string bytes;
    std::vector<PackedEntry> entries; // in file order
    std::size_t centralOffset = 0;    // first central-directory record
    std::size_t endRecordOffset = 0;

    const PackedEntry& Entry(std::string_view name) const;
};

// A package as a word processor writes one: content types, relationships, a
// document.xml of about documentSize bytes (several deflate blocks), styles,
// settings, header, footer, footnotes, an EMF and a PNG picture, the macro
// project with its relationships and data, and document properties. Some
// entries are streamed with data descriptors. The same seed gives the same bytes.
Package MakePackage(unsigned seed, std::size_t documentSize);

// Lays out entries (name, content, deflated, streamed) as a complete package
// with its central directory and end record.
Package Pack(std::vector<PackedEntry> entries);

enum class DamageKind {
    DocumentSignature, // the local-header signature of word/document.xml overwritten
    OtherSignature,    // the same on word/footnotes.xml
    ZeroedHead,        // the first 4 KiB zeroed
    GarbageRun,        // a few KiB of random bytes inside the document's data
    BitFlips,          // three bits flipped in the document's data
    Truncated,         // the file ends inside the document's data
    CentralDirectoryCut,
    CentralDirectoryGarbled,
    JunkInFront,       // bytes before the package, so every recorded offset is shifted
    PictureGarbled,    // random bytes over a picture: the document stays whole
};

std::vector<DamageKind> AllDamageKinds();
const char* KindName(DamageKind kind);
// The part whose text a kind is measured on.
std::string TargetEntry(DamageKind kind);
// The damaged bytes; seed picks positions and garbage.
std::string Damage(const Package& package, DamageKind kind, unsigned seed);

// The words of an XML part's text content, markup left out.
std::vector<std::string> TextWords(std::string_view xml);

} // namespace salvage_corpus
