#pragma once

#include <QProxyStyle>

namespace ui {

// The application's widget style: Fusion, with radio and check indicators
// of our own that stay visible on the dark pages (light face, amber mark).
class ThemeStyle : public QProxyStyle {
public:
    ThemeStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
};

} // namespace ui
