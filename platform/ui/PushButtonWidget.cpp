/*
 * A QPushButton that swaps between its normal, hot and disabled images as the pointer enters and
 * leaves and as the button is enabled or disabled; each of those events calls UpdateIcon.
 */
#include "platform/ui/PushButtonWidget.h"

#include <QEnterEvent>
#include <QEvent>
#include <QPixmap>
#include <QStyle>

namespace ui {

PushButtonWidget::PushButtonWidget(QWidget* parent) : QPushButton(parent)
{
    // Never becomes a dialog's default button on focus, yet still takes focus by tab or by click.
    setAutoDefault(false);
    setFocusPolicy(Qt::StrongFocus);
}

void PushButtonWidget::SetImages(const QImage& normal, const QImage& hot, const QImage& disabled)
{
    m_normal = normal;
    m_hot_image = hot;
    m_disabled = disabled;
    if (!normal.isNull())
        setIconSize(normal.size());
    UpdateIcon();
}

void PushButtonWidget::SetBorderless(bool borderless)
{
    setFlat(borderless);
    setProperty("borderless", borderless);
    // The style sheet's borderless rules match on this property, and Qt only re-reads property
    // selectors when the widget is polished again.
    style()->unpolish(this);
    style()->polish(this);
}

void PushButtonWidget::enterEvent(QEnterEvent* event)
{
    m_hot = true;
    UpdateIcon();
    QPushButton::enterEvent(event);
}

void PushButtonWidget::leaveEvent(QEvent* event)
{
    m_hot = false;
    UpdateIcon();
    QPushButton::leaveEvent(event);
}

void PushButtonWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        UpdateIcon();
    QPushButton::changeEvent(event);
}

void PushButtonWidget::UpdateIcon()
{
    const QImage* image = &m_normal;
    // A missing disabled or hot image falls back to the normal one, and a null normal image clears
    // the icon.
    if (!isEnabled() && !m_disabled.isNull())
        image = &m_disabled;
    else if (m_hot && isEnabled() && !m_hot_image.isNull())
        image = &m_hot_image;
    setIcon(image->isNull() ? QIcon() : QIcon(QPixmap::fromImage(*image)));
}

} // namespace ui
