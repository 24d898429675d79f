#pragma once

#include "platform/ui/Constants.h"

#include <QFont>
#include <string>

namespace ui {

// Converts dialog-template coordinates (dialog units) into pixels the way the
// templates were laid out: a horizontal unit is a quarter of the dialog font's
// average character width, a vertical unit an eighth of its height.
//
// The templates name "MS Shell Dlg" 8 pt. We draw them with Liberation Sans,
// which has the same metrics as the sans-serif face that name stands for, at
// the same 11-pixel height (8 pt at 96 dots per inch). Its base units, measured
// as the templates' platform measures them (average width of the 52 letters A-Z
// and a-z, rounded half up; height = ascent + descent, each rounded up), are
// 6 x 13 pixels: a 520 x 300 page is 780 x 488 pixels.
class DialogUnits {
public:
    // The font a template's font name and point size stand for.
    static QFont FontFor(const std::string& faceName, int pointSize);

    // Base units of a font, measured as described above.
    static Point BaseUnitsOf(const QFont& font);

    explicit DialogUnits(Point baseUnits) : m_base(baseUnits) {}
    static DialogUnits ForTemplateFont(const std::string& faceName, int pointSize);

    int ToPixelsX(int x) const { return MulDiv(x, m_base.x, 4); }
    int ToPixelsY(int y) const { return MulDiv(y, m_base.y, 8); }
    // Each edge converted on its own, so adjacent controls stay adjacent.
    Rect MapDialogRect(int x, int y, int cx, int cy) const;
    Point BaseUnits() const { return m_base; }

    // a * b / c rounded half away from zero.
    static int MulDiv(int a, int b, int c);

private:
    Point m_base;
};

} // namespace ui
