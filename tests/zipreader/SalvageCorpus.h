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

// The script and kind of text a package's parts are written in. Latin is the
// pseudo-English prose above; the others bring what real documents in them
// carry: Lepcha and Devanagari letters of three UTF-8 bytes with combining
// signs in short runs that editing sessions split (an rsid on every run),
// CJK without spaces between words, Arabic right to left with its bidi
// properties, and tables of figures beside code listings.
enum class Script { Latin, Lepcha, Devanagari, Cjk, Arabic, Figures };

std::vector<Script> AllScripts();
const char* ScriptName(Script script);

// MakePackage with its text in the given script; Latin gives the same bytes
// as MakePackage.
Package MakePackage(unsigned seed, std::size_t documentSize, Script script);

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
    // Damage that plain decoding reads through to the stream's end without
    // a decoder error (only the CRC-32 tells): each found by trying places
    // until zlib decodes the damaged data cleanly and differently.
    DecodableFlips,    // three bit flips that leave the stream decodable
    DecodableGarbage,  // a run of random bytes that decodes
    Lengthening,       // random bytes that decode to more than they replaced: the part outgrows its declared size
};

std::vector<DamageKind> AllDamageKinds();
const char* KindName(DamageKind kind);
// The part whose text a kind is measured on.
std::string TargetEntry(DamageKind kind);
// The damaged bytes; seed picks positions and garbage.
std::string Damage(const Package& package, DamageKind kind, unsigned seed);

// Damage at a chosen place: a run of random bytes (256 to 4351 of them) or
// one flipped bit, dataAt bytes into the data of word/document.xml; seed
// picks the bytes or the bit.
std::string DamageAt(const Package& package, std::size_t dataAt, bool flipOneBit, unsigned seed);

// The words of an XML part's text content, markup left out. Letters and
// digits of any script make words (whole UTF-8 characters; bytes that are
// not make none); each CJK ideograph or kana is a word of its own, as those
// scripts put no spaces between words.
std::vector<std::string> TextWords(std::string_view xml);

// What plain decoding keeps of an entry, as common archive tools do: zlib
// inflates the compressedSize bytes at dataOffset in the package's bytes
// until the stream ends, the data ends or the first error, and everything it
// produced stays. ended (when given) tells whether the stream reached its end
// without an error.
std::string PlainDecode(std::string_view bytes, std::size_t dataOffset, std::size_t compressedSize,
                        bool* ended = nullptr);

// The words of the original that a decoded text holds at their place, in
// order: those of its clean start, and of every later stretch that goes on
// with the original, longer than any one copy can be (text decoded in step
// again, perhaps moved), rather than junk decoded from damage, whose copies
// of older text only repeat it.
std::vector<std::string> HeldWords(std::string_view original, std::string_view decoded);

} // namespace salvage_corpus
