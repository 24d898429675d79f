// Draws every picture of the program (banner, About picture, button images
// with their hot variants, icons) into PNG files. Run at build time; the same
// program, fonts and Qt give the same files.
//
// usage: trelvane_art <output folder>

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>
#include <functional>

namespace {

// Output folder, set by main before any drawing; Save joins every file name onto it with a slash.
QString g_out;

// Writes one PNG. On failure it reports the path on stderr and returns false, leaving the caller
// to decide whether to go on.
bool Save(const QImage& image, const char* name)
{
    QString path = g_out + QLatin1Char('/') + QLatin1String(name);
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// A new QImage holds uninitialised pixels, so the fill is needed. The default fill is fully
// transparent, and ARGB32 keeps the alpha channel in the saved PNG.
QImage Canvas(int w, int h, QColor fill = Qt::transparent)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(fill);
    return image;
}

// Sizes are in pixels, not points, so the text size does not depend on a screen resolution.
QFont Font(int pixels, bool bold)
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// A glyph is drawn twice: normal (its own colour on the dark buttons) and hot
// (a deeper shade with a dark outline, for the amber hover face).
struct Shade {
    // fill paints the shape's interior; edge is the outline pen colour.
    QColor fill;
    QColor edge;
};

Shade Normal(QColor accent) { return {accent, QColor(0x0c, 0x0c, 0x0c)}; }
// darker(135) divides the colour's value by 1.35, so amber with value 0xf6 (246) drops to about
// 182. The outline turns dark brown instead of near-black.
Shade Hot(QColor accent) { return {accent.darker(135), QColor(0x3a, 0x24, 0x00)}; }

// Fills and outlines the path in one drawPath call, with round caps and joins; edge is the pen
// width, 1.2 unless a glyph passes a thinner one.
void Stroke(QPainter& p, const QPainterPath& path, const Shade& shade, double edge = 1.2)
{
    p.setPen(QPen(shade.edge, edge, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(shade.fill);
    p.drawPath(path);
}

using Glyph = std::function<void(QPainter&, const Shade&)>;

// Pass 0 paints the normal image and pass 1 the hot one, each on a fresh transparent 16 by 16
// canvas. A null name skips its pass, as the OK tick and the mode-info glyph do for hot.
bool DrawGlyph(const char* normalName, const char* hotName, QColor accent, const Glyph& glyph)
{
    bool ok = true;
    for (int hot = 0; hot < 2; ++hot) {
        const char* name = hot ? hotName : normalName;
        if (!name)
            continue;
        QImage image = Canvas(16, 16);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        glyph(p, hot ? Hot(accent) : Normal(accent));
        // The painter is ended before saving so all its drawing has reached the image.
        p.end();
        // Save runs before && ok, so an earlier failure does not stop later images from being
        // written; ok only records it.
        ok = Save(image, name) && ok;
    }
    return ok;
}

QPainterPath Arrow(bool right)
{
    QPainterPath path;
    QPolygonF shape;
    // Points trace a right-pointing arrow: a shaft from x 2 to 8 between y 6 and 10, and a head
    // from y 2.5 to 13.5 with its tip at (14, 8).
    shape << QPointF(2, 6) << QPointF(8, 6) << QPointF(8, 2.5) << QPointF(14, 8) << QPointF(8, 13.5)
          << QPointF(8, 10) << QPointF(2, 10);
    // Mirroring by x -> 16 - x turns it left: the tip (14, 8) becomes (2, 8), and the shaft end at
    // 2 becomes 14.
    if (!right)
        for (QPointF& point : shape)
            point.setX(16 - point.x());
    path.addPolygon(shape);
    path.closeSubpath();
    return path;
}

QPainterPath Cross(double inset, double width)
{
    QPainterPath a;
    a.moveTo(inset, inset);
    a.lineTo(16 - inset, 16 - inset);
    QPainterPath b;
    b.moveTo(16 - inset, inset);
    b.lineTo(inset, 16 - inset);
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    // Each diagonal is stroked into a filled outline and the two are united, so Stroke outlines
    // the cross as one shape with no seam where they meet. Cross(3.5, 3.2) runs from (3.5, 3.5) to
    // (12.5, 12.5).
    return stroker.createStroke(a).united(stroker.createStroke(b));
}

QPainterPath Bar(double y, double x0, double x1, double width)
{
    QPainterPath path;
    // Horizontal rounded bar centred on y: Bar(8, 2, 14, 3.6) covers x 2..14 and y 6.2..9.8 with
    // corner radius 1.2.
    path.addRoundedRect(QRectF(x0, y - width / 2, x1 - x0, width), width / 3, width / 3);
    return path;
}

QPainterPath Letter(const QString& text, int pixels, QPointF at)
{
    QPainterPath path;
    // The letter becomes a path in the bold font, with at as the left end of its baseline, so it
    // can be filled like any other shape.
    path.addText(at, Font(pixels, true), text);
    return path;
}

// The program's mark: an amber tile holding a page with a folded corner,
// mended by a diagonal band.
void DrawMark(QPainter& p, QRectF box)
{
    // save and restore keep the caller's transform, pen and brush unchanged.
    p.save();
    p.translate(box.topLeft());
    // The mark is designed on a 64-unit grid and scaled by the box width alone, so a 58-pixel box
    // gives s = 58 / 64, about 0.906, on both axes.
    double s = box.width() / 64.0;
    p.scale(s, s);
    QLinearGradient tile(0, 0, 0, 64);
    tile.setColorAt(0, QColor(0xff, 0xe2, 0x8f));
    tile.setColorAt(0.5, QColor(0xf6, 0xb3, 0x3a));
    tile.setColorAt(1, QColor(0xc9, 0x7a, 0x0e));
    p.setPen(QPen(QColor(0x4a, 0x2c, 0x00), 2));
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    QPainterPath page;
    page.moveTo(18, 10);
    page.lineTo(38, 10);
    page.lineTo(48, 20);
    page.lineTo(48, 54);
    page.lineTo(18, 54);
    page.closeSubpath();
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1.6));
    p.setBrush(QColor(0xfb, 0xfb, 0xfb));
    p.drawPath(page);
    QPainterPath fold;
    fold.moveTo(38, 10);
    fold.lineTo(38, 20);
    fold.lineTo(48, 20);
    p.setBrush(QColor(0xd8, 0xd8, 0xd8));
    p.drawPath(fold);
    p.setPen(QPen(QColor(0x9a, 0x9a, 0x9a), 2.2, Qt::SolidLine, Qt::RoundCap));
    // Text lines at y 27, 32, 37, 42 and 47; the last one stops at x 34 instead of 43.
    for (int y = 27; y <= 47; y += 5)
        p.drawLine(QPointF(23, y), QPointF(y == 47 ? 34 : 43, y));
    // Moving the origin to (33, 33) and rotating by -38 degrees lets the band be drawn as a
    // centred horizontal pill that crosses the page diagonally.
    p.translate(33, 33);
    p.rotate(-38);
    p.setPen(QPen(QColor(0x1f, 0x4f, 0x2a), 1.4));
    p.setBrush(QColor(0x4c, 0xb0, 0x5a));
    p.drawRoundedRect(QRectF(-20, -5, 40, 10), 5, 5);
    p.setBrush(QColor(0xd9, 0xf2, 0xdc));
    p.drawRect(QRectF(-6, -5, 12, 10));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x4c, 0xb0, 0x5a));
    for (int dx = -3; dx <= 3; dx += 3)
        p.drawEllipse(QPointF(dx, 0), 0.9, 0.9);
    p.restore();
}

void GlossyBackground(QPainter& p, QRectF area)
{
    // The close stops at 0.48 and 0.52 give a sharp step halfway down, the glossy edge. The glow's
    // centre sits 22% across and just above the top, fading from alpha 70 to 0.
    QLinearGradient shade(area.topLeft(), area.bottomLeft());
    shade.setColorAt(0.0, QColor(0x62, 0x62, 0x62));
    shade.setColorAt(0.48, QColor(0x33, 0x33, 0x33));
    shade.setColorAt(0.52, QColor(0x1d, 0x1d, 0x1d));
    shade.setColorAt(1.0, QColor(0x0b, 0x0b, 0x0b));
    p.fillRect(area, shade);
    QRadialGradient glow(area.left() + area.width() * 0.22, area.top() - area.height() * 0.1, area.width() * 0.55);
    glow.setColorAt(0.0, QColor(255, 214, 120, 70));
    glow.setColorAt(1.0, QColor(255, 214, 120, 0));
    p.fillRect(area, glow);
}

bool DrawBanner()
{
    QImage image = Canvas(780, 80);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    GlossyBackground(p, QRectF(0, 0, 780, 80));
    QLinearGradient line(0, 0, 780, 0);
    line.setColorAt(0, QColor(0xf6, 0xb3, 0x3a));
    line.setColorAt(0.7, QColor(0xc9, 0x7a, 0x0e));
    line.setColorAt(1, QColor(0x3a, 0x24, 0x00));
    // A 3-pixel accent line along bottom rows 77..79, fading from amber to dark brown from left to
    // right.
    p.fillRect(QRectF(0, 77, 780, 3), line);
    DrawMark(p, QRectF(14, 9, 58, 58));
    p.setPen(QColor(0xf4, 0xf4, 0xf4));
    p.setFont(Font(28, true));
    p.drawText(QPointF(86, 40), QStringLiteral("Pelmark Trelvane"));
    p.setPen(QColor(0xff, 0xd9, 0x76));
    p.setFont(Font(13, false));
    p.drawText(QPointF(88, 62), QStringLiteral("Recovery wizard for damaged macro-enabled Word documents (.docm)"));
    p.setPen(QColor(0xbd, 0xbd, 0xbd));
    p.setFont(Font(12, true));
    p.drawText(QRectF(560, 52, 206, 18), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Full edition  v2.0"));
    p.end();
    return Save(image, "header_banner.png");
}

bool DrawAbout()
{
    QImage image = Canvas(330, 202);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    GlossyBackground(p, QRectF(0, 0, 330, 202));
    p.fillRect(QRectF(0, 0, 330, 3), QColor(0xf6, 0xb3, 0x3a));
    DrawMark(p, QRectF(16, 18, 56, 56));
    p.setPen(QColor(0xf4, 0xf4, 0xf4));
    p.setFont(Font(20, true));
    p.drawText(QPointF(84, 40), QStringLiteral("Pelmark Trelvane"));
    p.setPen(QColor(0xff, 0xd9, 0x76));
    p.setFont(Font(12, true));
    p.drawText(QPointF(85, 60), QStringLiteral("Full edition, version 2.0"));
    p.setPen(QColor(0xdc, 0xdc, 0xdc));
    p.setFont(Font(11, false));
    p.drawText(QRectF(18, 86, 296, 44), Qt::AlignLeft | Qt::TextWordWrap,
               QStringLiteral("Recovers the text, formatting, tables and pictures of damaged "
                              "macro-enabled Word documents."));
    p.setPen(QColor(0x9a, 0x9a, 0x9a));
    p.setFont(Font(10, false));
    p.drawText(QRectF(0, 184, 330, 14), Qt::AlignHCenter | Qt::AlignVCenter,
               QStringLiteral("Copyright (C) Pelmark. All rights reserved."));
    p.setPen(QColor(0x0b, 0x0b, 0x0b));
    p.setBrush(Qt::NoBrush);
    // The half-pixel offset centres the 1-pixel pen on the outermost pixels so the border stays
    // sharp; NoBrush keeps it from painting over the picture.
    p.drawRect(QRectF(0.5, 0.5, 329, 201));
    p.end();
    return Save(image, "about_picture.png");
}

bool DrawApplicationIcon()
{
    QImage image = Canvas(64, 64);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    DrawMark(p, QRectF(0, 0, 64, 64));
    p.end();
    return Save(image, "application_icon.png");
}

bool DrawFileListIcon()
{
    // Black is the list's transparent colour.
    QImage image = Canvas(16, 16, Qt::black);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath page;
    page.moveTo(3, 1.5);
    page.lineTo(10, 1.5);
    page.lineTo(13.5, 5);
    page.lineTo(13.5, 14.5);
    page.lineTo(3, 14.5);
    page.closeSubpath();
    p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1));
    p.setBrush(QColor(0xfc, 0xfc, 0xfc));
    p.drawPath(page);
    p.setPen(QPen(QColor(0x2f, 0x6d, 0xc4), 1.2));
    // Three blue text lines at y 7, 9.5 and 12; the next step, 14.5, passes 12 and ends the loop.
    for (double y = 7; y <= 12; y += 2.5)
        p.drawLine(QPointF(5, y), QPointF(11.5, y));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf6, 0xb3, 0x3a));
    p.drawRect(QRectF(5, 3, 4, 2));
    p.end();
    return Save(image, "file_list_icon.png");
}

bool DrawButtonImages()
{
    bool ok = true;
    const QColor blue(0x4a, 0x9b, 0xe8), green(0x5c, 0xc0, 0x63), amber(0xf6, 0xb3, 0x3a), red(0xe8, 0x4d, 0x42),
        silver(0xd6, 0xd6, 0xd6);

    ok = DrawGlyph("png_help.png", "png_help_hot.png", blue, [](QPainter& p, const Shade& s) {
        QPainterPath circle;
        circle.addEllipse(QRectF(1.5, 1.5, 13, 13));
        Stroke(p, circle, s);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // The question mark is filled with no pen, so it stays white in both states while only the
        // circle follows the shade.
        p.drawPath(Letter(QStringLiteral("?"), 12, QPointF(4.6, 12.6)));
    }) && ok;
    ok = DrawGlyph("png_next.png", "png_next_hot.png", green,
                   [](QPainter& p, const Shade& s) { Stroke(p, Arrow(true), s); }) && ok;
    ok = DrawGlyph("png_back.png", "png_back_hot.png", green,
                   [](QPainter& p, const Shade& s) { Stroke(p, Arrow(false), s); }) && ok;
    ok = DrawGlyph("png_home.png", "png_home_hot.png", amber, [](QPainter& p, const Shade& s) {
        QPainterPath house;
        house.moveTo(8, 1.5);
        house.lineTo(15, 8);
        house.lineTo(12.5, 8);
        house.lineTo(12.5, 14.5);
        house.lineTo(9.5, 14.5);
        house.lineTo(9.5, 10.5);
        house.lineTo(6.5, 10.5);
        house.lineTo(6.5, 14.5);
        house.lineTo(3.5, 14.5);
        house.lineTo(3.5, 8);
        house.lineTo(1, 8);
        house.closeSubpath();
        Stroke(p, house, s);
    }) && ok;
    ok = DrawGlyph("png_close.png", "png_close_hot.png", red,
                   [](QPainter& p, const Shade& s) { Stroke(p, Cross(3.5, 3.2), s, 1.0); }) && ok;
    ok = DrawGlyph("png_stop.png", "png_stop_hot.png", red, [](QPainter& p, const Shade& s) {
        QPainterPath square;
        square.addRoundedRect(QRectF(2.5, 2.5, 11, 11), 2, 2);
        Stroke(p, square, s);
    }) && ok;
    ok = DrawGlyph("png_ok.png", nullptr, green, [](QPainter& p, const Shade& s) {
        QPainterPath tick;
        tick.moveTo(2.5, 8.5);
        tick.lineTo(6.5, 12.5);
        tick.lineTo(13.5, 3.5);
        QPainterPathStroker stroker;
        stroker.setWidth(3.0);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        // The tick is first stroked into an outline of width 3, so Stroke can fill and edge it
        // like a closed shape; it has no hot image.
        Stroke(p, stroker.createStroke(tick), s, 1.0);
    }) && ok;
    ok = DrawGlyph("png_save.png", "png_save_hot.png", blue, [](QPainter& p, const Shade& s) {
        QPainterPath disk;
        disk.moveTo(2, 2);
        disk.lineTo(12, 2);
        disk.lineTo(14, 4);
        disk.lineTo(14, 14);
        disk.lineTo(2, 14);
        disk.closeSubpath();
        Stroke(p, disk, s);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xf4, 0xf4, 0xf4));
        p.drawRect(QRectF(4.5, 2.5, 6, 4));
        p.drawRect(QRectF(4, 9, 8, 4.5));
    }) && ok;
    ok = DrawGlyph("png_add.png", "png_add_hot.png", green, [](QPainter& p, const Shade& s) {
        // The horizontal and vertical bars are both 3.6 wide and centred on 8, and are united into
        // one plus outline.
        QPainterPath plus = Bar(8, 2, 14, 3.6);
        QPainterPath vertical;
        vertical.addRoundedRect(QRectF(6.2, 2, 3.6, 12), 1.2, 1.2);
        Stroke(p, plus.united(vertical), s, 1.0);
    }) && ok;
    ok = DrawGlyph("png_remove.png", "png_remove_hot.png", red,
                   [](QPainter& p, const Shade& s) { Stroke(p, Bar(8, 2, 14, 3.6), s, 1.0); }) && ok;
    ok = DrawGlyph("png_remove_all.png", "png_remove_all_hot.png", red, [](QPainter& p, const Shade& s) {
        // Three 2.8-unit bars at y 4.5, 8.5 and 12.5, united into a single path.
        Stroke(p, Bar(4.5, 2, 14, 2.8).united(Bar(8.5, 2, 14, 2.8)).united(Bar(12.5, 2, 14, 2.8)), s, 0.9);
    }) && ok;
    ok = DrawGlyph("png_search.png", "png_search_hot.png", silver, [](QPainter& p, const Shade& s) {
        QPainterPath lens;
        lens.addEllipse(QRectF(1.5, 1.5, 9, 9));
        QPainterPath inner;
        inner.addEllipse(QRectF(3.8, 3.8, 4.4, 4.4));
        QPainterPath handle;
        handle.moveTo(9.5, 9.5);
        handle.lineTo(14, 14);
        QPainterPathStroker stroker;
        stroker.setWidth(3.0);
        stroker.setCapStyle(Qt::RoundCap);
        // Subtracting the inner ellipse leaves a ring, and the stroked handle from (9.5, 9.5) to
        // (14, 14) is joined onto it.
        Stroke(p, lens.subtracted(inner).united(stroker.createStroke(handle)), s, 1.0);
    }) && ok;

    // The small buttons over the banner: silver, amber while hot (red for close).
    auto topRight = [&](const char* normal, const char* hot, QColor hotColour, const QPainterPath& shape) {
        // Unlike DrawGlyph, this always writes both images, with a fixed near-black 1-pixel
        // outline and a light grey fill that becomes hotColour in the hot pass.
        bool done = true;
        for (int h = 0; h < 2; ++h) {
            QImage image = Canvas(16, 16);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(QColor(0x0a, 0x0a, 0x0a), 1.0));
            p.setBrush(h ? hotColour : QColor(0xdc, 0xdc, 0xdc));
            p.drawPath(shape);
            p.end();
            done = Save(image, h ? hot : normal) && done;
        }
        return done;
    };
    ok = topRight("icon_minimize.png", "icon_minimize_hot.png", QColor(0xff, 0xc9, 0x4a), Bar(12, 3, 13, 3)) && ok;
    ok = topRight("icon_close.png", "icon_close_hot.png", QColor(0xff, 0x6a, 0x5a), Cross(3.5, 2.8)) && ok;
    {
        QPainterPath cart;
        cart.moveTo(1, 3);
        cart.lineTo(4, 3);
        cart.lineTo(6, 10);
        cart.lineTo(13, 10);
        cart.lineTo(15, 5);
        cart.lineTo(5, 5);
        QPainterPathStroker stroker;
        stroker.setWidth(1.8);
        stroker.setJoinStyle(Qt::RoundJoin);
        // The open cart outline is stroked into a fillable shape, then the wheels are added as two
        // separate 3-unit circles below it.
        QPainterPath shape = stroker.createStroke(cart);
        shape.addEllipse(QRectF(5.5, 11.5, 3, 3));
        shape.addEllipse(QRectF(11, 11.5, 3, 3));
        ok = topRight("icon_buy.png", "icon_buy_hot.png", QColor(0xff, 0xc9, 0x4a), shape) && ok;
    }
    ok = DrawGlyph("icon_mode_info.png", nullptr, blue, [](QPainter& p, const Shade& s) {
        QPainterPath circle;
        circle.addEllipse(QRectF(1.5, 1.5, 13, 13));
        Stroke(p, circle, s);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // A white dot and a rounded stem form the letter i inside the circle; like the tick, it
        // has no hot image.
        p.drawEllipse(QRectF(7, 3.6, 2.2, 2.2));
        p.drawRoundedRect(QRectF(7, 6.8, 2.2, 5.8), 0.6, 0.6);
    }) && ok;
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    // Exactly one argument, the output folder, is accepted. A wrong count exits with 2, distinct
    // from 1 for drawing or writing failures.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    // The offscreen platform must be set before QGuiApplication is constructed, so the program
    // runs with no display; the application object is needed for font and text rendering.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    g_out = QString::fromLocal8Bit(argv[1]);
    // mkpath also creates missing parents. Its result is not checked, so an unusable folder shows
    // up as Save errors instead.
    QDir().mkpath(g_out);
    // && stops at the first step that returns false, so no later pictures are drawn after a
    // failure.
    bool ok = DrawBanner() && DrawAbout() && DrawApplicationIcon() && DrawFileListIcon() && DrawButtonImages();
    return ok ? 0 : 1;
}
