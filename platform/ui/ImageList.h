#pragma once

#include <QImage>
#include <QRgb>

#include <mutex>
#include <vector>

namespace ui {

constexpr unsigned ILC_MASK = 0x0001;
constexpr unsigned ILC_COLOR16 = 0x0010;
constexpr unsigned ILC_COLOR32 = 0x0020;

// A list of same-sized images that list controls draw their items with.
// Safe to fill from a worker while a list draws from it on the UI thread.
class ImageList {
public:
    bool Create(int cx, int cy, unsigned flags, int initial, int grow);
    void DeleteImageList();
    bool IsCreated() const;

    // Adds image scaled to the list's size; pixels of maskColor become
    // transparent when the list has a mask. Returns the new index, or -1.
    int Add(const QImage& image, QRgb maskColor);
    int AddResource(int imageId, QRgb maskColor);

    // image as 32-bit ARGB with its pixels of maskColor made transparent, as
    // a list with a mask keeps it; safe on any thread.
    static QImage Masked(const QImage& image, QRgb maskColor);

    int GetImageCount() const;
    QImage GetImage(int index) const;
    QSize GetImageSize() const;

private:
    mutable std::mutex m_lock;
    bool m_created = false;
    QSize m_size;
    unsigned m_flags = 0;
    std::vector<QImage> m_images;
};

} // namespace ui
