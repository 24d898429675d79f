/*
 * Turns picture files into fixed-size framed thumbnails, and decodes a list of them ahead of the
 * caller on worker threads. MakeThumbnail opens the file and hands it to DecodeScaled.
 * DecodeScaled checks the header size against the pixel and byte limits, holds a share of a
 * DecodeBudget for the estimated bytes, and reads the picture scaled. The result is drawn onto an
 * opaque canvas and framed, and any failure yields MakePlaceholder's card instead. In
 * ThumbnailDecoder, worker threads claim indexes under m_lock and store results in m_ready; Take
 * moves them out, and both sides wake each other through m_changed.
 */
#include "wizard/PreviewThumbnails.h"

#include "platform/ui/ImageList.h"

#include <QFile>
#include <QFont>
#include <QImageReader>
#include <QPainter>
#include <QPen>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace preview_thumbnails {

namespace {

const QSize kThumbnailSize(kThumbnailSide, kThumbnailSide);

// Holds a share of a decode budget for one picture.
class BudgetShare {
public:
    // The share is taken here and given back in the destructor, so every return path of the decode
    // releases it; a null budget is left untouched.
    BudgetShare(DecodeBudget* budget, std::int64_t bytes) : m_budget(budget), m_bytes(bytes)
    {
        if (m_budget)
            m_budget->Acquire(m_bytes);
    }
    ~BudgetShare()
    {
        if (m_budget)
            m_budget->Release(m_bytes);
    }
    BudgetShare(const BudgetShare&) = delete;
    BudgetShare& operator=(const BudgetShare&) = delete;

private:
    DecodeBudget* m_budget;
    std::int64_t m_bytes;
};

// What decoding a picture of size in format allocates. JPEG decodes scaled:
// the decoder divides each side by the largest of 1, 2, 4 and 8 that still
// leaves both sides at least as large as the thumbnail.
std::int64_t DecodedBytes(const QByteArray& format, QSize size)
{
    std::int64_t width = size.width();
    std::int64_t height = size.height();
    if (format == "jpeg" || format == "jpg") {
        std::int64_t divisor = 1;
        // Example: a 3000 x 2000 JPEG passes 2 (1500 x 1000), 4 (750 x 500) and 8 (375 x 250),
        // giving 375 x 250 x 4 = 375000 bytes. Other formats are charged their full size.
        while (divisor < 8 && width / (divisor * 2) >= kThumbnailSide && height / (divisor * 2) >= kThumbnailSide)
            divisor *= 2;
        width = (width + divisor - 1) / divisor;
        height = (height + divisor - 1) / divisor;
    }
    return width * height * 4;
}

// Opens a regular file for reading without following a link and without
// blocking on anything else (a named pipe put in a picture's place).
bool OpenPicture(const std::string& path, QFile& file)
{
    // O_NOFOLLOW makes open fail on a symbolic link, and O_NONBLOCK keeps it from waiting on a
    // FIFO, which fstat then rejects as not regular.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

// The picture read at thumbnail size, or a null image.
QImage DecodeScaled(QFile& file, DecodeBudget* budget)
{
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size(); // from the header only
    // A header that gives no valid size is charged kMaxDecodedBytes, the most any accepted picture
    // may take.
    std::int64_t bytes = kMaxDecodedBytes;
    if (size.isValid()) {
        // kMaxPixels is 2^27, about 134 million; a 12000 x 12000 picture (144 million) is refused
        // even as a JPEG.
        if (size.isEmpty() || std::int64_t{size.width()} * size.height() > kMaxPixels)
            return {};
        bytes = DecodedBytes(reader.format(), size);
        if (bytes > kMaxDecodedBytes)
            return {};
    }
    // Formats that cannot scale while decoding may still return another size, which is stretched
    // afterwards to fill the canvas exactly.
    reader.setScaledSize(kThumbnailSize);
    // Taken only after the header checks and held until return, covering both the read and the
    // rescale.
    BudgetShare share(budget, bytes);
    QImage picture;
    if (!reader.read(&picture) || picture.isNull())
        return {};
    if (picture.size() != kThumbnailSize)
        picture = picture.scaled(kThumbnailSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return picture;
}

void DrawFrame(QImage& image)
{
    const int last = kThumbnailSide - 1;
    // One pass sets all four edges of the image; the corner pixels are set twice.
    for (int i = 0; i < kThumbnailSide; ++i) {
        image.setPixel(i, 0, kFrameColour);
        image.setPixel(i, last, kFrameColour);
        image.setPixel(0, i, kFrameColour);
        image.setPixel(last, i, kFrameColour);
    }
}

// The thumbnail's canvas: opaque, so that transparent parts of a picture
// show the white that the list then draws transparent.
QImage Canvas(QRgb background)
{
    // RGB32 has no alpha channel. When allocation fails, the null image is returned unfilled and
    // callers test isNull.
    QImage canvas(kThumbnailSize, QImage::Format_RGB32);
    if (!canvas.isNull())
        canvas.fill(background);
    return canvas;
}

// The extension of the file name in path, upper-cased, letters and digits
// only, at most five characters.
QString ExtensionLabel(const std::string& path)
{
    // Examples: "/a/pic.Jpeg_1" gives "JPEG1", "x.abcdefg" gives "ABCDE", and a name without a dot
    // gives "?".
    std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    QString label;
    if (dot != std::string::npos)
        for (char c : name.substr(dot + 1))
            if (label.size() < 5 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
                label += QChar(c).toUpper();
    return label.isEmpty() ? QStringLiteral("?") : label;
}

} // namespace

void DecodeBudget::Acquire(std::int64_t bytes)
{
    std::unique_lock lock(m_lock);
    // A request waits until it fits beside what is in use, unless nothing is in use. Example: with
    // 200 MiB held, 100 MiB waits, since 300 MiB exceeds the 256 MiB budget.
    m_freed.wait(lock, [&] { return m_inUse == 0 || m_inUse + bytes <= kDecodeBudgetBytes; });
    m_inUse += bytes;
}

void DecodeBudget::Release(std::int64_t bytes)
{
    {
        std::lock_guard lock(m_lock);
        m_inUse -= bytes;
    }
    // Every waiter is woken because requests of different sizes may now fit.
    m_freed.notify_all();
}

QImage MakePlaceholder(const std::string& path)
{
    QImage card = Canvas(kPlaceholderBackground);
    if (card.isNull())
        return card;
    QPainter painter(&card);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x8A, 0x90, 0x99), 2, Qt::DashLine));
    painter.drawRoundedRect(QRectF(16, 16, kThumbnailSide - 32, kThumbnailSide - 32), 10, 10);
    painter.setPen(QColor(0x4A, 0x50, 0x58));
    QFont big(QStringLiteral("Liberation Sans"));
    big.setPixelSize(38);
    big.setBold(true);
    painter.setFont(big);
    painter.drawText(QRect(0, 52, kThumbnailSide, 56), Qt::AlignCenter, ExtensionLabel(path));
    QFont small(QStringLiteral("Liberation Sans"));
    small.setPixelSize(15);
    painter.setFont(small);
    painter.drawText(QRect(0, 112, kThumbnailSide, 28), Qt::AlignCenter, QStringLiteral("No preview"));
    painter.end();
    // The painter is ended first, so the frame pixels lie over the dashed border and the text.
    DrawFrame(card);
    return card;
}

QImage MakeThumbnail(const std::string& path, DecodeBudget* budget)
{
    QImage picture;
    {
        // The file is scoped so that it closes before the canvas is composed.
        QFile file;
        if (OpenPicture(path, file))
            picture = DecodeScaled(file, budget);
    }
    if (picture.isNull())
        return MakePlaceholder(path);
    // The white canvas shows through transparent parts of the picture, and ForImageList then makes
    // that white transparent.
    QImage thumbnail = Canvas(kTransparentColour);
    if (thumbnail.isNull())
        return MakePlaceholder(path);
    QPainter painter(&thumbnail);
    painter.drawImage(0, 0, picture);
    painter.end();
    DrawFrame(thumbnail);
    return thumbnail;
}

QImage ForImageList(const QImage& thumbnail)
{
    return ui::ImageList::Masked(thumbnail, kTransparentColour);
}

ThumbnailDecoder::ThumbnailDecoder(std::vector<std::string> paths, unsigned threads)
    : m_paths(std::move(paths)), m_ready(m_paths.size()), m_isReady(m_paths.size(), false)
{
    // hardware_concurrency may report 0, hence the floor of 1. The cap below gives an empty list
    // no threads at all.
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, m_paths.size()));
    // A few pictures ahead per thread keep every core busy while the caller
    // hands thumbnails to the page; more would only hold memory.
    m_window = std::max<std::size_t>(1, 2 * static_cast<std::size_t>(threads));
    for (unsigned i = 0; i < threads; ++i) {
        try {
            m_threads.emplace_back([this] { Work(); });
        } catch (...) {
            // Thread creation failure throws; the threads already started keep working.
            break; // fewer threads; with none, Take decodes itself
        }
    }
}

ThumbnailDecoder::~ThumbnailDecoder()
{
    Stop();
}

void ThumbnailDecoder::Stop()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_changed.notify_all();
    // Joined threads are no longer joinable, so a second Stop, such as the destructor's after an
    // explicit one, joins nothing.
    for (std::thread& thread : m_threads)
        if (thread.joinable())
            thread.join();
}

void ThumbnailDecoder::Work()
{
    for (;;) {
        std::size_t index = 0;
        {
            std::unique_lock lock(m_lock);
            m_changed.wait(lock, [&] {
                return m_stopping || m_nextToDecode >= m_paths.size() || m_nextToDecode < m_nextToTake + m_window;
            });
            if (m_stopping || m_nextToDecode >= m_paths.size())
                return;
            // Claiming under the lock means each picture is decoded by exactly one thread.
            index = m_nextToDecode++;
        }
        // Decoding runs without the lock, so other workers and Take proceed meanwhile; m_paths is
        // const and needs no lock.
        QImage thumbnail = ForImageList(MakeThumbnail(m_paths[index], &m_budget));
        {
            std::lock_guard lock(m_lock);
            m_ready[index] = std::move(thumbnail);
            m_isReady[index] = true;
        }
        m_changed.notify_all();
    }
}

QImage ThumbnailDecoder::Take(std::size_t index)
{
    if (index >= m_paths.size())
        return {};
    if (m_threads.empty()) {
        std::lock_guard lock(m_lock);
        // Without workers, the caller decodes on its own thread while holding m_lock, and without
        // a budget.
        return m_stopping ? QImage() : ForImageList(MakeThumbnail(m_paths[index]));
    }
    QImage thumbnail;
    {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [&] { return m_stopping || m_isReady[index]; });
        if (m_stopping)
            return {};
        thumbnail = std::move(m_ready[index]);
        m_ready[index] = QImage();
        // max keeps an out-of-order Take from moving the window back; the notify below wakes
        // workers held at the window's edge.
        m_nextToTake = std::max(m_nextToTake, index + 1);
    }
    m_changed.notify_all();
    return thumbnail;
}

} // namespace preview_thumbnails
