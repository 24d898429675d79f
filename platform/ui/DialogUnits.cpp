#include "platform/ui/DialogUnits.h"

#include <QFontMetrics>
#include <QFontMetricsF>

#include <cmath>
#include <cstdint>

namespace ui {

QFont DialogUnits::FontFor(const std::string& faceName, int pointSize)
{
    // The dialog templates' logical face "MS Shell Dlg" is drawn with
    // Liberation Sans, the face on this system built to its metrics.
    QString family = QString::fromStdString(faceName);
    if (faceName == "MS Shell Dlg" || faceName.empty())
        family = QStringLiteral("Liberation Sans");
    QFont font(family);
    font.setStyleHint(QFont::SansSerif);
    // Point size at 96 dots per inch, as a whole number of pixels.
    font.setPixelSize(MulDiv(pointSize > 0 ? pointSize : 8, 96, 72));
    font.setWeight(QFont::Normal);
    return font;
}

Point DialogUnits::BaseUnitsOf(const QFont& font)
{
    QFontMetrics metrics(font);
    QFontMetricsF exact(font);
    int width = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    int x = (width / 26 + 1) / 2;
    int y = static_cast<int>(std::ceil(exact.ascent())) + static_cast<int>(std::ceil(exact.descent()));
    return Point{x > 0 ? x : 1, y > 0 ? y : 1};
}

DialogUnits DialogUnits::ForTemplateFont(const std::string& faceName, int pointSize)
{
    return DialogUnits(BaseUnitsOf(FontFor(faceName, pointSize)));
}

Rect DialogUnits::MapDialogRect(int x, int y, int cx, int cy) const
{
    return Rect{ToPixelsX(x), ToPixelsY(y), ToPixelsX(x + cx), ToPixelsY(y + cy)};
}

int DialogUnits::MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    std::int64_t product = static_cast<std::int64_t>(a) * b;
    bool negative = (product < 0) != (c < 0);
    std::int64_t magnitude = (product < 0 ? -product : product);
    std::int64_t divisor = c < 0 ? -static_cast<std::int64_t>(c) : c;
    std::int64_t result = (magnitude + divisor / 2) / divisor;
    return static_cast<int>(negative ? -result : result);
}

} // namespace ui
