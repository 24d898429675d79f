/*
 * Drives an icon button's widget. SetIcon stores both resource ids and gives the widget its
 * images, the Draw methods change how it is painted, and the tooltip pair writes and reads its
 * tooltip. Each widget step runs inside Ui and checks the widget first, so without a widget only
 * the ids are stored.
 */
#include "platform/ui/IconButton.h"

#include "platform/ui/ImageResource.h"
#include "platform/ui/PushButtonWidget.h"

namespace ui {

void IconButton::SetIcon(int iconIn, int iconOut)
{
    m_iconIn = iconIn;
    m_iconOut = iconOut ? iconOut : iconIn;
    Ui([&] {
        if (auto* button = dynamic_cast<PushButtonWidget*>(m_widget.data())) {
            // The text is cleared so only the images show. m_iconOut goes first as the normal
            // image and m_iconIn second as the pointer-over one; no disabled image is given.
            button->setText(QString());
            button->SetImages(ImageResource::Load(m_iconOut), ImageResource::Load(m_iconIn), QImage());
        }
    });
}

void IconButton::DrawBorder(bool enable, bool)
{
    Ui([&] {
        if (auto* button = dynamic_cast<PushButtonWidget*>(m_widget.data()))
            button->SetBorderless(!enable);
    });
}

void IconButton::DrawTransparent(bool repaint)
{
    Ui([&] {
        if (!m_widget)
            return;
        m_widget->setAttribute(Qt::WA_TranslucentBackground, true);
        m_widget->setAutoFillBackground(false);
        m_widget->setProperty("transparent", true);
        if (repaint)
            m_widget->update();
    });
}

void IconButton::SetTooltipText(const std::string& text)
{
    Ui([&] {
        if (m_widget)
            m_widget->setToolTip(QString::fromStdString(text));
    });
}

std::string IconButton::GetTooltipText() const
{
    return Ui([&] { return m_widget ? m_widget->toolTip().toStdString() : std::string(); });
}

} // namespace ui
