#pragma once

#include <QImage>
#include <QPushButton>

namespace ui {

// The push button behind every button control: shows a normal image and a
// hot one while the pointer is over it, and can be drawn without a frame
// (the small icon buttons over the banner).
class PushButtonWidget : public QPushButton {
public:
    explicit PushButtonWidget(QWidget* parent = nullptr);

    void SetImages(const QImage& normal, const QImage& hot, const QImage& disabled);
    void SetBorderless(bool borderless);
    bool IsHot() const { return m_hot; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void UpdateIcon();

    QImage m_normal;
    QImage m_hot_image;
    QImage m_disabled;
    bool m_hot = false;
};

} // namespace ui
