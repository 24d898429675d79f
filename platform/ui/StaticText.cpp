/*
 * Puts a loaded image resource into the control's QLabel and sizes the label to it; a null image
 * keeps the size.
 */
#include "platform/ui/StaticText.h"

#include "platform/ui/ImageResource.h"

#include <QLabel>
#include <QPixmap>

namespace ui {

void StaticText::SetBitmap(int imageId)
{
    Ui([&] {
        if (auto* label = qobject_cast<QLabel*>(m_widget.data())) {
            QImage image = ImageResource::Load(imageId);
            label->setPixmap(QPixmap::fromImage(image));
            if (!image.isNull())
                label->resize(image.size());
        }
    });
}

} // namespace ui
