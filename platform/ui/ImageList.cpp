/*
 * Keeps a vector of images all scaled to one size, and every member but Masked takes the one mutex
 * around it. Create must come first: it fixes the size and flags and empties the list. Add refuses
 * images before Create or after DeleteImageList. Indexes are positions in the vector, handed out
 * in order from 0.
 */
#include "platform/ui/ImageList.h"

#include "platform/ui/ImageResource.h"

namespace ui {

bool ImageList::Create(int cx, int cy, unsigned flags, int initial, int)
{
    if (cx <= 0 || cy <= 0)
        return false;
    std::lock_guard guard(m_lock);
    m_created = true;
    m_size = QSize(cx, cy);
    m_flags = flags;
    m_images.clear();
    if (initial > 0)
        m_images.reserve(static_cast<std::size_t>(initial));
    return true;
}

void ImageList::DeleteImageList()
{
    std::lock_guard guard(m_lock);
    m_created = false;
    m_images.clear();
}

bool ImageList::IsCreated() const
{
    std::lock_guard guard(m_lock);
    return m_created;
}

QImage ImageList::Masked(const QImage& image, QRgb maskColor)
{
    QImage masked = image.convertToFormat(QImage::Format_ARGB32);
    // Rows are only written (and so the image copied) where a pixel of the
    // mask colour is found: an image that holds none is kept shared.
    const QRgb key = maskColor & 0x00FFFFFFu;
    for (int y = 0; y < masked.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(masked.constScanLine(y));
        for (int x = 0; x < masked.width(); ++x) {
            // Only RGB is compared, so alpha is ignored: with mask 0xFFFF00FF a pixel 0x80FF00FF
            // matches too, and it becomes 0, fully transparent.
            if ((row[x] & 0x00FFFFFFu) == key) {
                reinterpret_cast<QRgb*>(masked.scanLine(y))[x] = 0;
                // scanLine may copy the pixels on its first write, so the read pointer is fetched
                // again to follow that copy.
                row = reinterpret_cast<const QRgb*>(masked.constScanLine(y));
            }
        }
    }
    return masked;
}

int ImageList::Add(const QImage& image, QRgb maskColor)
{
    if (image.isNull())
        return -1;
    // The conversion is done before the lock is taken, so it does not hold up readers.
    QImage copy = image.convertToFormat(QImage::Format_ARGB32);
    std::lock_guard guard(m_lock);
    if (!m_created)
        return -1;
    if (copy.size() != m_size)
        copy = copy.scaled(m_size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (m_flags & ILC_MASK)
        copy = Masked(copy, maskColor);
    m_images.push_back(std::move(copy));
    return static_cast<int>(m_images.size()) - 1;
}

int ImageList::AddResource(int imageId, QRgb maskColor)
{
    return Add(ImageResource::Load(imageId), maskColor);
}

int ImageList::GetImageCount() const
{
    std::lock_guard guard(m_lock);
    return static_cast<int>(m_images.size());
}

QImage ImageList::GetImage(int index) const
{
    std::lock_guard guard(m_lock);
    if (index < 0 || index >= static_cast<int>(m_images.size()))
        return {};
    return m_images[static_cast<std::size_t>(index)];
}

QSize ImageList::GetImageSize() const
{
    std::lock_guard guard(m_lock);
    return m_size;
}

} // namespace ui
