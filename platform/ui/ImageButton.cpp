/*
 * Stores an image button's normal and hot ids, then inside Ui loads the images and hands them to
 * the widget when it is a PushButtonWidget. A hot or disabled id of 0 becomes a null QImage, and
 * the disabled id is not kept for any getter.
 */
#include "platform/ui/ImageButton.h"

#include "platform/ui/ImageResource.h"
#include "platform/ui/PushButtonWidget.h"

namespace ui {

void ImageButton::SetImage(int imageId, int hotImageId, int disabledImageId)
{
    m_imageId = imageId;
    m_hotImageId = hotImageId;
    Ui([&] {
        if (auto* button = dynamic_cast<PushButtonWidget*>(m_widget.data()))
            button->SetImages(ImageResource::Load(imageId), hotImageId ? ImageResource::Load(hotImageId) : QImage(),
                              disabledImageId ? ImageResource::Load(disabledImageId) : QImage());
    });
}

void ImageButton::SetTooltip(const std::string& text)
{
    Ui([&] {
        if (m_widget)
            m_widget->setToolTip(QString::fromStdString(text));
    });
}

std::string ImageButton::GetTooltip() const
{
    return Ui([&] { return m_widget ? m_widget->toolTip().toStdString() : std::string(); });
}

} // namespace ui
