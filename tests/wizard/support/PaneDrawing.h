#pragma once

#include "wizard/SimpleBrowser.h"

#include <QImage>
#include <QWebEngineView>

namespace testing_support {

// Whether the preview pane draws a page of text: mostly white, with dark
// glyphs on it. The wait page (dark, with an animation) and an empty pane are
// not, so this tells the preview's text from what stood there before it.
inline bool PaneDrawsText(const SimpleBrowser& browser)
{
    QWebEngineView* view = browser.GetView();
    if (!view)
        return false;
    const QImage shot = view->grab().toImage();
    int seen = 0, white = 0, dark = 0;
    for (int y = 0; y < shot.height(); y += 2) {
        for (int x = 0; x < shot.width(); x += 2) {
            const int gray = qGray(shot.pixel(x, y));
            ++seen;
            white += gray > 230;
            dark += gray < 96;
        }
    }
    return seen > 0 && white * 2 > seen && dark > 100;
}

} // namespace testing_support
