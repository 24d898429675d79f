#pragma once

#include <QImage>
#include <QRgb>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The thumbnails the preview page shows of a package's pictures: every
// picture stretched to 200 x 200 pixels over a white background, with a
// one-pixel black frame. White is the transparent colour of the page's image
// list. A picture that cannot be decoded (metafiles, damaged or oversized
// files) gets a drawn placeholder of the same size, so that every item still
// stands for its own picture.
//
// Pictures come from damaged packages, so decoding is bounded: the size is
// read from the header first, and a picture that would need more than
// kMaxDecodedBytes or has more than kMaxPixels is never decoded; a format
// that can decode scaled (JPEG) is read scaled; Qt's own allocation limit
// guards against headers that lie. No full-size picture outlives the making
// of its thumbnail.
namespace preview_thumbnails {

constexpr int kThumbnailSide = 200;
constexpr QRgb kTransparentColour = qRgb(255, 255, 255);
constexpr QRgb kFrameColour = 0xFF000000u;
// The placeholder's background; not white, which the list draws transparent.
constexpr QRgb kPlaceholderBackground = qRgb(0xE4, 0xE7, 0xEB);
// The most memory one decoded picture may take.
constexpr std::int64_t kMaxDecodedBytes = std::int64_t{128} << 20;
// The most pixels a picture may have, even one that decodes scaled: its
// data is still read whole (a picture larger than any camera's).
constexpr std::int64_t kMaxPixels = std::int64_t{1} << 27;
// The most memory the pictures decoding at one time may take together.
constexpr std::int64_t kDecodeBudgetBytes = 2 * kMaxDecodedBytes;

// Shares kDecodeBudgetBytes between the threads of one decoder: a picture
// waits until its estimated decoding memory fits beside the others (a lone
// picture always goes).
class DecodeBudget {
public:
    void Acquire(std::int64_t bytes);
    void Release(std::int64_t bytes);

private:
    std::mutex m_lock;
    std::condition_variable m_freed;
    std::int64_t m_inUse = 0;
};

// The thumbnail of the picture file at path (UTF-8 bytes as the file system
// has them), or the placeholder when it cannot be decoded within the limits.
// Any thread; budget may be null.
QImage MakeThumbnail(const std::string& path, DecodeBudget* budget = nullptr);
// The placeholder for the picture at path: its extension on a grey card.
QImage MakePlaceholder(const std::string& path);
// thumbnail as the page's image list keeps it: 32-bit with alpha, the
// transparent colour already transparent, so that adding it to the list on
// the UI thread neither converts nor copies it.
QImage ForImageList(const QImage& thumbnail);

// Makes the thumbnails of a list of pictures on a pool of threads that
// decodes ahead of the caller, who takes them one by one in list order. The
// pool never runs more than a few pictures ahead, so memory stays bounded
// whatever the length of the list. Stop (or the destructor) ends the pool:
// afterwards no decoding runs and nothing of this object is touched.
class ThumbnailDecoder {
public:
    // threads 0: one per processor core. Never more threads than pictures.
    explicit ThumbnailDecoder(std::vector<std::string> paths, unsigned threads = 0);
    ~ThumbnailDecoder();
    ThumbnailDecoder(const ThumbnailDecoder&) = delete;
    ThumbnailDecoder& operator=(const ThumbnailDecoder&) = delete;

    // The thumbnail of picture index in the image list's form (ForImageList),
    // once it is made. Indexes are taken in increasing order; a null image
    // after Stop.
    QImage Take(std::size_t index);
    // Ends the pool and waits for its threads.
    void Stop();

    unsigned ThreadCount() const { return static_cast<unsigned>(m_threads.size()); }

private:
    void Work();

    const std::vector<std::string> m_paths;
    std::size_t m_window = 1;
    DecodeBudget m_budget;

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<QImage> m_ready;     // made, not yet taken
    std::vector<bool> m_isReady;
    std::size_t m_nextToDecode = 0;
    std::size_t m_nextToTake = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace preview_thumbnails
