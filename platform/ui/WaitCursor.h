#pragma once

namespace ui {

// Shows the wait cursor while it lives (from any thread).
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

    static bool IsShown();

private:
    bool m_set = false;
};

} // namespace ui
