#pragma once

#include "platform/File.h"
#include "platform/Messages.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zip {
class SalvageInflater;
struct CentralRecord;
}

// Unpacks one zip package, possibly damaged, into a folder without relying on
// its central directory: the file is scanned for local-header signatures, and
// the entry at each one is copied or decoded below the output folder. Where
// the central directory survives, its records are a second witness: they name
// entries whose local-header signature is damaged or whose header is lost.
// Progress goes to m_hNotifyWnd (range 0 to 1000); the loops stop early once
// the application's running flag reads 0.
class Zip {
public:
    Zip();
    ~Zip();
    Zip(const Zip&) = delete;
    Zip& operator=(const Zip&) = delete;

    // Returns true once the package is open and the scan buffer allocated,
    // whether or not any entry was found or written, and also when the running
    // flag cut the work short; false, with no message sent and nothing
    // written, when the package cannot be opened or the buffer allocated.
    bool ExtractAll(std::filesystem::path archivePath, std::filesystem::path outFolder);

    platform::File m_file;                     // the package, open only during ExtractAll
    std::vector<std::uint64_t> m_offsets;      // signature offsets found by the scan, in order
    platform::MessageTarget* m_hNotifyWnd = nullptr; // progress receiver; may stay null
    std::vector<std::string> m_pathParts;      // name components of the entry being extracted
    bool m_bStop = false;                      // stop request tested before each chunk and the tail
    std::uint64_t m_scanStart = 0;             // first offset scanned
    std::uint64_t m_scanEnd = 0;               // end of the scanned range; 0 is the end of the file
    bool m_bCentralDirFound = false;           // the scan met a central-directory header

private:
    struct ScanState;
    // An entry that only the central directory names, checked against the file.
    struct Witness {
        std::uint32_t crc = 0;
        std::uint64_t dataStart = 0;
        std::uint64_t compressedSize = 0;
        bool stored = false;
        std::string name;
    };

    void ScanChunks(ScanState& scan);
    void ScanTail(ScanState& scan);
    std::uint64_t NextSignature(ScanState& scan, std::uint64_t start, std::uint64_t i, std::uint64_t limit);
    void PlanExtraction(std::uint64_t length, unsigned char* buffer);
    std::int64_t JunkInFront(const std::vector<zip::CentralRecord>& records, const std::vector<std::uint64_t>& headers,
                             std::int64_t endRecordShift);
    bool HeaderNameIs(std::uint64_t header, const std::string& name);
    bool CheckWitness(const zip::CentralRecord& record, std::uint64_t at, std::uint64_t directoryStart,
                      const std::vector<std::uint64_t>& headers, Witness& witness);
    void ExtractEntries(const std::string& base, std::uint64_t length, unsigned char* staging);
    void ExtractEntry(std::size_t index, const std::string& base, std::uint64_t length,
                      zip::SalvageInflater& inflater, unsigned char* staging);
    void WriteEntry(const std::string& outputPath, std::uint64_t dataStart, std::uint64_t compressedSize,
                    std::uint32_t crc, bool stored, std::uint64_t length, zip::SalvageInflater& inflater,
                    unsigned char* staging);

    std::int64_t ReadPiece(std::uint64_t offset, void* buffer, std::size_t count);
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t count);
    void Collect(std::uint64_t offset);
    void SendPosition(std::uint64_t position);

    // What the extraction goes through, in file order: the collected offsets
    // and, among them, the central directory's witnesses (index into
    // m_witnesses, or -1 for a collected offset).
    std::vector<std::uint64_t> m_plan;
    std::vector<std::int32_t> m_planWitness;
    std::vector<Witness> m_witnesses;
};
