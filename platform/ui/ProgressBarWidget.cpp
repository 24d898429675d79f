/*
 * Draws a framed bar filled in proportion to the position within the range; SetPos and SetRange
 * keep the position clamped and ask for a repaint.
 */
#include "platform/ui/ProgressBarWidget.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace ui {

ProgressBarWidget::ProgressBarWidget(QWidget* parent) : QWidget(parent)
{
    // paintEvent fills the whole widget, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

int ProgressBarWidget::SetPos(int position)
{
    int previous = m_pos;
    // An inverted range (maximum below minimum) pins the position to the minimum.
    m_pos = m_max >= m_min ? std::clamp(position, m_min, m_max) : m_min;
    if (m_pos != previous)
        update();
    return previous;
}

std::pair<int, int> ProgressBarWidget::SetRange(int minimum, int maximum)
{
    std::pair<int, int> previous{m_min, m_max};
    m_min = minimum;
    m_max = maximum;
    m_pos = m_max >= m_min ? std::clamp(m_pos, m_min, m_max) : m_min;
    update();
    return previous;
}

void ProgressBarWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QRect frame = rect().adjusted(0, 0, -1, -1);
    painter.fillRect(rect(), QColor(0x1b, 0x1b, 0x1b));
    double fraction = 0.0;
    // Computed in 64 bits because the span of a full 32-bit range does not fit an int; an empty or
    // inverted range leaves fraction 0.
    if (m_max > m_min)
        fraction = static_cast<double>(static_cast<long long>(m_pos) - m_min)
                   / static_cast<double>(static_cast<long long>(m_max) - m_min);
    // Example: a widget 101 pixels wide gives a frame 100 wide; position 50 of 0..100 gives
    // 99*0.5+0.5, so 50 pixels are filled, starting one pixel inside the border.
    int width = static_cast<int>((frame.width() - 1) * fraction + 0.5);
    if (width > 0) {
        QRect chunk(frame.left() + 1, frame.top() + 1, width, frame.height() - 1);
        QLinearGradient gradient(chunk.topLeft(), chunk.bottomLeft());
        gradient.setColorAt(0.0, QColor(0xff, 0xd8, 0x8a));
        gradient.setColorAt(0.5, QColor(0xf3, 0xa5, 0x32));
        gradient.setColorAt(1.0, QColor(0xd9, 0x84, 0x12));
        painter.fillRect(chunk, gradient);
    }
    painter.setPen(QColor(0x6a, 0x6a, 0x6a));
    painter.drawRect(frame);
}

} // namespace ui
