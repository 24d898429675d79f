/*
 * A Fusion-based proxy style that sizes and paints the radio and check indicators itself and
 * passes every other metric and primitive to Fusion. Each indicator is a square of the shorter
 * rect side with a vertical gradient face whose colours change when disabled. Its outline changes
 * colour under the mouse, and when on it shows a dot or a tick.
 */
#include "platform/ui/ThemeStyle.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

namespace ui {

ThemeStyle::ThemeStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

int ThemeStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
        // Check and radio indicators get the same 13 by 13 pixels, so the rect handed to
        // drawPrimitive for them is square.
        return 13;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

void ThemeStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
    if (element != PE_IndicatorRadioButton && element != PE_IndicatorCheckBox) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    bool enabled = option->state & State_Enabled;
    bool on = option->state & State_On;
    bool hover = (option->state & State_MouseOver) && enabled;
    // The half-pixel inset puts the 1-pixel outline on pixel centres so antialiasing keeps it
    // sharp; a 13 by 13 rect gives a 12 by 12 box.
    QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    qreal side = qMin(box.width(), box.height());
    box = QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side);

    // Saved and restored around the painting so the pen, brush and antialiasing hint do not carry
    // over into later drawing on this painter.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QLinearGradient face(box.topLeft(), box.bottomLeft());
    face.setColorAt(0, enabled ? QColor(0xff, 0xff, 0xff) : QColor(0x9a, 0x9a, 0x9a));
    face.setColorAt(1, enabled ? QColor(0xd6, 0xd6, 0xd6) : QColor(0x80, 0x80, 0x80));
    painter->setPen(QPen(hover ? QColor(0xf6, 0xb3, 0x3a) : QColor(0x10, 0x10, 0x10), 1));
    painter->setBrush(face);
    QColor mark = enabled ? QColor(0xe0, 0x8e, 0x12) : QColor(0x5a, 0x5a, 0x5a);
    if (element == PE_IndicatorRadioButton) {
        painter->drawEllipse(box);
        if (on) {
            painter->setPen(QPen(QColor(0x7a, 0x46, 0x00), 0.8));
            painter->setBrush(mark);
            painter->drawEllipse(box.center(), side * 0.24, side * 0.24);
        }
    } else {
        painter->drawRoundedRect(box, 2, 2);
        if (on) {
            QPainterPath tick;
            // The tick's points are fractions of the side: for a 12-pixel box they sit at (2.4,
            // 6.24), (5.04, 8.88) and (9.6, 3.12) from the top-left, stroked with a 2.16-pixel
            // round pen.
            tick.moveTo(box.left() + side * 0.2, box.top() + side * 0.52);
            tick.lineTo(box.left() + side * 0.42, box.top() + side * 0.74);
            tick.lineTo(box.left() + side * 0.8, box.top() + side * 0.26);
            painter->setPen(QPen(mark, side * 0.18, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(tick);
        }
    }
    painter->restore();
}

} // namespace ui
