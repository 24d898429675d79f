#include "docxml/DocumentXml.h"

#include "docxml/TagScanner.h"
#include "platform/Application.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

using docxml::TagFollow;
using docxml::TagRule;
using docxml::TagScanner;

namespace {

// The four windows of the marker scan. Each tag is reported at the offset
// whose window holds it: a start marker at its tag's own position, the end
// markers 12, 18 and 25 bytes before theirs. Every consumer of the markers
// (run extraction, the package rebuilder) adds these shifts back. After
// them, paragraph, run and text start tags whose "w:" damage garbled into
// two other bytes, at their own positions, for the prefixes to be learnt.
constexpr std::size_t kMarkerCount = 4;
constexpr docxml::TagRuleSet<7> kMarkerRules{std::array<TagRule, 7>{{
    {"<w:p", TagFollow::WhiteSpaceOrClose, 0},
    {"</w:p>", TagFollow::None, 12},
    {"<w:tbl>", TagFollow::None, 18},
    {"</w:tbl>", TagFollow::None, 25},
    {"<**p", TagFollow::WhiteSpaceSlashOrClose, 0, true},
    {"<**r", TagFollow::WhiteSpaceOrClose, 0, true},
    {"<**t", TagFollow::WhiteSpaceSlashOrClose, 0, true},
}}};
constexpr std::array<MarkerName, kMarkerCount> kMarkerNames{MarkerName::ParaStart, MarkerName::ParaEnd,
                                                            MarkerName::TableStart, MarkerName::TableEnd};
// The kind of tag each garbled rule (after the markers' ones) finds.
constexpr std::array<docxml::GarbledPrefixes::Tag, 3> kGarbledTags{
    docxml::GarbledPrefixes::kParagraphTag, docxml::GarbledPrefixes::kRunTag, docxml::GarbledPrefixes::kTextTag};

// The scan reads the document in chunks; the tail of one chunk is kept for
// the next so that the windows of its last offsets still see their bytes.
constexpr std::size_t kScanChunk = 1 << 20;
constexpr std::size_t kScanOverlap = 64;

// How far ahead the run extraction's windows read: the read-ahead window
// covers many paragraphs, so a walk forward through the file reads each
// stretch once.
constexpr std::int64_t kReadAhead = 1 << 20;

} // namespace

DocumentXml::DocumentXml() = default;

DocumentXml::~DocumentXml() = default;

int DocumentXml::Open(const std::filesystem::path& path)
{
    ResetReadWindow();
    m_readFailed = false;
    m_tableExtents.clear();
    m_garbledPrefixes.Clear();
    return m_file.Open(path, platform::File::modeRead) ? 1 : 0;
}

bool DocumentXml::Running() const
{
    return platform::Application::Current().m_bRunning.load(std::memory_order_relaxed) != 0;
}

bool DocumentXml::KeepGoing() const
{
    return !m_readFailed && Running();
}

void DocumentXml::Progress(platform::MessageId message, platform::WParam wParam, platform::LParam lParam)
{
    platform::SendMessageTo(m_hProgressWnd, message, wParam, lParam);
}

void DocumentXml::AppendMarker(MarkerName name, std::int64_t offset)
{
    m_marker.name = name;
    m_marker.offset = static_cast<std::int32_t>(offset);
    m_markers.push_back(m_marker);
}

std::int64_t DocumentXml::DocumentLength() const
{
    const std::int64_t length = m_file.GetLength();
    return std::clamp<std::int64_t>(length, 0, kMaxDocumentBytes);
}

int DocumentXml::ScanMarkers()
{
    const std::int64_t fileLength = m_file.GetLength();
    // A file the system cannot measure is scanned as empty; one of 2 GiB or
    // more is scanned as far as 32-bit offsets reach.
    std::int64_t end = std::clamp<std::int64_t>(fileLength, 0, kMaxDocumentBytes);
    Progress(WM_PROGRESS_SETRANGE, 0, static_cast<platform::LParam>(end));
    Progress(WM_PROGRESS_SETPOS, 0, 0);
    if (end == 0 || !m_file.Seek(0))
        return 1;

    try {
        std::vector<char> buffer(static_cast<std::size_t>(std::min<std::int64_t>(end, kScanChunk)) + kScanOverlap);
        std::int64_t bufferStart = 0;
        std::size_t bufferLength = 0;
        std::int64_t scanned = 0;      // offsets below this are done
        std::int64_t nextProgress = 1; // progress goes out at offsets 1, 101, 201, ...

        // Progress positions up to offset, each after the running test that
        // precedes its step; true when offset's own test has been made.
        auto announceThrough = [&](std::int64_t offset, bool& testedAtOffset) {
            testedAtOffset = false;
            while (nextProgress <= offset) {
                if (!Running())
                    return false;
                Progress(WM_PROGRESS_SETPOS, static_cast<platform::WParam>(nextProgress), 0);
                testedAtOffset = nextProgress == offset;
                nextProgress += 100;
            }
            return true;
        };

        while (scanned < end) {
            // Keep the unscanned tail, then top the buffer up from the file.
            const std::size_t keep = bufferLength - static_cast<std::size_t>(scanned - bufferStart);
            std::memmove(buffer.data(), buffer.data() + (scanned - bufferStart), keep);
            bufferStart = scanned;
            bufferLength = keep;
            const std::int64_t filled = bufferStart + static_cast<std::int64_t>(bufferLength);
            const std::size_t want = static_cast<std::size_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size() - bufferLength), end - filled));
            const std::int64_t got = want ? m_file.Read(buffer.data() + bufferLength, want) : 0;
            if (got < static_cast<std::int64_t>(want)) {
                // A read error, or a file that shrank under us: the document
                // ends with the bytes that could be read.
                if (got > 0)
                    bufferLength += static_cast<std::size_t>(got);
                end = bufferStart + static_cast<std::int64_t>(bufferLength);
            } else {
                bufferLength += static_cast<std::size_t>(got);
            }
            const std::int64_t bufferEnd = bufferStart + static_cast<std::int64_t>(bufferLength);
            const std::int64_t limit = bufferEnd >= end ? end : bufferEnd - static_cast<std::int64_t>(kScanOverlap);
            if (limit <= scanned)
                break;

            // The running flag is tested before every offset at which something
            // happens (a marker or a progress message). Between those offsets a
            // stop would change nothing, so this is the same as testing at every
            // offset, without a load per byte.
            const bool finished = TagScanner::ForEach(
                std::string_view(buffer.data(), bufferLength), bufferStart, scanned, limit - 1, kMarkerRules,
                [&](std::int64_t offset, unsigned mask) {
                    // A garbled tag's prefix follows its '<'. Noting it
                    // shows nothing, so it needs no running test and no
                    // progress of its own.
                    for (std::size_t g = 0; g < kGarbledTags.size(); ++g) {
                        if (!(mask & (1u << (kMarkerCount + g))))
                            continue;
                        const char* prefix = buffer.data() + (offset - bufferStart) + 1;
                        m_garbledPrefixes.Note(prefix[0], prefix[1], kGarbledTags[g]);
                    }
                    if (!(mask & ((1u << kMarkerCount) - 1)))
                        return true;
                    bool tested = false;
                    if (!announceThrough(offset, tested))
                        return false;
                    if (!tested && !Running())
                        return false;
                    for (std::size_t r = 0; r < kMarkerCount; ++r) {
                        if (mask & (1u << r))
                            AppendMarker(kMarkerNames[r], offset);
                    }
                    return true;
                });
            bool tested = false;
            if (!finished || !announceThrough(limit - 1, tested))
                break;
            scanned = limit;
        }
    } catch (const std::bad_alloc&) {
        // Out of memory: the markers found so far stand.
    }
    return 1;
}

namespace {

// Where a marker's own tag begins.
std::int64_t TagPositionOf(const Marker& marker)
{
    return docxml::BoundaryOf(marker).TagPosition();
}

} // namespace

bool DocumentXml::TableExtentAt(std::int64_t tableTag, docxml::TableExtent& extent)
{
    const auto known = std::lower_bound(m_tableExtents.begin(), m_tableExtents.end(), tableTag,
                                        [](const docxml::TableExtent& e, std::int64_t start) { return e.start < start; });
    if (known != m_tableExtents.end() && known->start == tableTag && known->ended) {
        extent = *known;
        return true;
    }
    docxml::TableWalk walk(tableTag, false);
    const bool scanned =
        ScanTags(tableTag + 7, DocumentLength(), docxml::TableWalk::Rules(),
                 [&](std::int64_t position, unsigned mask) { return Running() && walk.Tags(mask, position); });
    if (!walk.Done()) {
        if (!scanned && (!Running() || m_readFailed))
            return false;
        walk.Finish(DocumentLength());
    }
    // Keep what the walk learnt of every table it passed; a later walk from
    // one of them would find the same.
    for (const docxml::TableExtent& seen : walk.Tables()) {
        if (!seen.ended)
            continue;
        const auto at = std::lower_bound(
            m_tableExtents.begin(), m_tableExtents.end(), seen.start,
            [](const docxml::TableExtent& e, std::int64_t start) { return e.start < start; });
        if (at == m_tableExtents.end() || at->start != seen.start)
            m_tableExtents.insert(at, seen);
    }
    extent = walk.Tables().front();
    return true;
}

void DocumentXml::PruneTableMarkers()
{
    Progress(WM_PROGRESS_SETRANGE, 0, 100);
    Progress(WM_PROGRESS_SETPOS, 0, 0);
    if (m_markers.empty())
        return;
    std::vector<Marker> kept;
    kept.reserve(m_markers.size());
    const std::size_t size = m_markers.size();
    std::size_t k = 0;
    for (; k < size; ++k) {
        if (!Running())
            break;
        Marker& marker = m_markers[k];
        if (marker.name != MarkerName::TableStart) {
            kept.push_back(std::move(marker));
            continue;
        }
        const std::int64_t tableTag = std::int64_t{marker.offset} + 18;
        docxml::TableExtent extent;
        if (!TableExtentAt(tableTag, extent))
            break;
        if (extent.empty)
            continue; // no table: what it held is the body's
        const std::int64_t tableEnd = extent.end + (extent.endTag ? 8 : 0);
        // Markers are in scan order, which puts an end up to 25 bytes before
        // a start found earlier: those whose tags lie before the table or
        // after it stay, in their order, around the table's two.
        Marker start = std::move(marker);
        std::vector<Marker> after;
        std::size_t j = k + 1;
        for (; j < size && m_markers[j].offset < tableEnd; ++j) {
            const std::int64_t tag = TagPositionOf(m_markers[j]);
            if (tag < tableTag)
                kept.push_back(std::move(m_markers[j]));
            else if (tag >= tableEnd)
                after.push_back(std::move(m_markers[j]));
        }
        kept.push_back(std::move(start));
        m_marker.name = MarkerName::TableEnd;
        m_marker.offset = static_cast<std::int32_t>(extent.end - 25);
        kept.push_back(m_marker);
        // The markers after the table are walked next, in their order (one
        // may start the next table).
        std::move(after.begin(), after.end(), m_markers.begin() + static_cast<std::ptrdiff_t>(j - after.size()));
        k = j - after.size() - 1;
    }
    // A stop leaves the rest of the list as it was.
    for (; k < size; ++k)
        kept.push_back(std::move(m_markers[k]));
    m_markers = std::move(kept);
}

void DocumentXml::ResetReadWindow()
{
    m_windowStart = 0;
    m_windowLength = 0;
    m_windowAtEnd = false;
}

std::string_view DocumentXml::Fetch(std::int64_t start, std::int64_t length)
{
    if (start < 0 || length < 0 || m_readFailed)
        return {};
    const std::int64_t windowEnd = m_windowStart + static_cast<std::int64_t>(m_windowLength);
    if (!m_buffers.empty() && start >= m_windowStart && (start + length <= windowEnd || m_windowAtEnd)) {
        if (start >= windowEnd)
            return {};
        return std::string_view(m_buffers.front().data() + (start - m_windowStart),
                                static_cast<std::size_t>(std::min(windowEnd, start + length) - start));
    }

    const std::int64_t documentEnd = DocumentLength();
    if (start >= documentEnd)
        return {};
    const std::int64_t want = std::min(std::max(length, kReadAhead), documentEnd - start);
    if (m_buffers.empty())
        m_buffers.emplace_back();
    std::vector<char>& buffer = m_buffers.front();
    ResetReadWindow();
    buffer.resize(static_cast<std::size_t>(want));
    const std::int64_t got = m_file.Seek(start) ? m_file.Read(buffer.data(), buffer.size()) : -1;
    if (got < 0) {
        m_readFailed = true;
        return {};
    }
    m_windowStart = start;
    m_windowLength = static_cast<std::size_t>(got);
    m_windowAtEnd = got < want || start + got >= documentEnd;
    return std::string_view(buffer.data(), static_cast<std::size_t>(std::min(got, length)));
}

std::string_view DocumentXml::FetchForward(std::int64_t start, std::int64_t length, std::int64_t atLeast)
{
    const std::int64_t windowEnd = m_windowStart + static_cast<std::int64_t>(m_windowLength);
    if (!m_readFailed && !m_buffers.empty() && start >= m_windowStart && start < windowEnd && length >= 0 &&
        (start + atLeast <= windowEnd || m_windowAtEnd))
        return std::string_view(m_buffers.front().data() + (start - m_windowStart),
                                static_cast<std::size_t>(std::min(windowEnd, start + length) - start));
    return Fetch(start, length);
}

std::int64_t DocumentXml::ReadableEnd(std::int64_t start, std::string_view bytes, std::int64_t reach) const
{
    const std::int64_t viewEnd = start + static_cast<std::int64_t>(bytes.size());
    if (m_windowAtEnd && viewEnd == m_windowStart + static_cast<std::int64_t>(m_windowLength))
        return viewEnd;
    return viewEnd - reach;
}

bool DocumentXml::ReadStretch(std::int64_t start, std::int64_t length, std::string& bytes)
{
    try {
        const std::int64_t documentLength = DocumentLength();
        if (start >= documentLength)
            return false;
        bytes.resize(static_cast<std::size_t>(std::min(length, documentLength - start)));
        if (!m_file.Seek(start))
            return false;
        std::size_t got = 0;
        while (got < bytes.size()) {
            const std::int64_t n = m_file.Read(bytes.data() + got, bytes.size() - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
        return got > 0;
    } catch (const std::bad_alloc&) {
        // This stretch is left out; the others still fit.
        bytes = std::string();
        return false;
    }
}

bool DocumentXml::HoldsTextBox(std::int64_t start, std::int64_t end)
{
    std::string bytes;
    return end > start && ReadStretch(start, end - start, bytes) &&
           bytes.find(docxml::kTextBoxContent) != std::string::npos;
}

std::vector<std::pair<std::int64_t, std::int64_t>> DocumentXml::FallbackStretches(std::int64_t start,
                                                                                   std::int64_t end)
{
    std::string bytes;
    if (end <= start || !ReadStretch(start, end - start, bytes))
        return {};
    return docxml::FallbackStretches(bytes, start);
}
