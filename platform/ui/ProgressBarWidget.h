#pragma once

#include <QWidget>

namespace ui {

// A progress bar with the range and position rules the jobs were written
// for: any 32-bit range (an empty one draws an empty bar), the position
// clamped into the range, no busy animation.
class ProgressBarWidget : public QWidget {
public:
    explicit ProgressBarWidget(QWidget* parent = nullptr);

    // Both return what was there before.
    int SetPos(int position);
    std::pair<int, int> SetRange(int minimum, int maximum);

    int Pos() const { return m_pos; }
    int Minimum() const { return m_min; }
    int Maximum() const { return m_max; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_min = 0;
    int m_max = 100;
    int m_pos = 0;
};

} // namespace ui
