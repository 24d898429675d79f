// Makes the wait page that the preview pane shows while a file is being
// read: a looping animation of 200 x 200 pixels (12 frames of 100 ms, a ring
// of dots turning around a document) drawn here, and the page around it as a
// two-part MIME-HTML archive: the HTML part, then the GIF in base64 under the
// address that the page's image refers to. The same program gives the same
// bytes on every run.
//
// usage: trelvane_wait_page <gif output> <mht output>

#include "GifWriter.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 200;
constexpr int kFrames = 12;
constexpr int kFrameMs = 100;

// The address the page's image refers to and the archive part answers. An
// http-style location is one the browser engine resolves inside the archive
// (a file location is not); the reserved domain can never reach a network.
constexpr const char* kImageLocation = "http://wait.trelvane.invalid/wait.gif";
constexpr const char* kBoundary = "----=_TrelvaneWaitPage_0001";

// Colours: the pages' dark surface, the amber of the dots, the light grey of
// the document in the middle.
constexpr GifWriter::Rgb kBackground{0x2a, 0x2a, 0x2a};
constexpr GifWriter::Rgb kAmber{0xf2, 0xa2, 0x1e};
constexpr GifWriter::Rgb kGrey{0xd4, 0xd4, 0xd4};

// Every pixel is the background blended with one colour, never two: the dots
// and the document do not touch. So the palette is two ramps.
constexpr int kAmberLevels = 160; // indexes 0 .. 159
constexpr int kGreyLevels = 64;   // indexes 160 .. 223

std::uint8_t Blend(std::uint8_t from, std::uint8_t to, double t)
{
    return static_cast<std::uint8_t>(std::lround(from + (to - from) * t));
}

std::vector<GifWriter::Rgb> Palette()
{
    std::vector<GifWriter::Rgb> palette;
    auto ramp = [&](GifWriter::Rgb to, int levels) {
        for (int i = 0; i < levels; ++i) {
            double t = static_cast<double>(i) / (levels - 1);
            palette.push_back({Blend(kBackground.r, to.r, t), Blend(kBackground.g, to.g, t),
                               Blend(kBackground.b, to.b, t)});
        }
    };
    ramp(kAmber, kAmberLevels);
    ramp(kGrey, kGreyLevels);
    return palette;
}

// Share of a pixel covered by a shape, from 8 x 8 samples.
double Coverage(int px, int py, const std::function<bool(double, double)>& inside)
{
    constexpr int kSamples = 8;
    int hits = 0;
    for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx)
            if (inside(px + (sx + 0.5) / kSamples, py + (sy + 0.5) / kSamples))
                ++hits;
    return static_cast<double>(hits) / (kSamples * kSamples);
}

// The document: a page with a folded top-right corner, drawn as an outline,
// and three lines of "text".
bool InDocument(double x, double y)
{
    constexpr double left = 83, right = 117, top = 77, bottom = 123, fold = 11, line = 2.6;
    auto inPage = [&](double inset) {
        double l = left + inset, r = right - inset, t = top + inset, b = bottom - inset;
        if (x < l || x > r || y < t || y > b)
            return false;
        // The folded corner is cut off along its diagonal.
        return (x - (r - fold)) <= (y - t) + inset * 0.4;
    };
    if (inPage(0) && !inPage(line))
        return true;
    // The fold: the corner's two inner edges.
    bool inFoldBox = x >= right - fold - line / 2 && y <= top + fold + line / 2 && x <= right && y >= top;
    if (inFoldBox && (std::fabs(x - (right - fold)) <= line / 2 || std::fabs(y - (top + fold)) <= line / 2)
        && (x - (right - fold)) <= (y - top) + line)
        return true;
    for (double rowY : {92.0, 101.0, 110.0}) {
        double rowRight = rowY == 110.0 ? 103.0 : 110.0;
        if (y >= rowY - line / 2 && y <= rowY + line / 2 && x >= 90 && x <= rowRight)
            return true;
    }
    return false;
}

constexpr double kPi = 3.14159265358979323846;

// The ring: twelve dots, the one at the head brightest and the ones behind it
// fading, so that the ring seems to turn clockwise one dot per frame.
struct Dot {
    double cx, cy, radius, level;
};

std::vector<Dot> Dots(int frame)
{
    std::vector<Dot> dots;
    for (int k = 0; k < kFrames; ++k) {
        double angle = -kPi / 2 + k * 2 * kPi / kFrames;
        int behind = (frame - k + kFrames) % kFrames; // 0 at the head
        double level = behind < 8 ? 1.0 - behind * 0.1 : 0.22;
        double radius = behind == 0 ? 11.0 : (behind < 4 ? 10.0 - behind * 0.5 : 8.5);
        dots.push_back({100 + 66 * std::cos(angle), 100 + 66 * std::sin(angle), radius, level});
    }
    return dots;
}

std::vector<std::uint8_t> DrawFrame(int frame)
{
    std::vector<Dot> dots = Dots(frame);
    std::vector<std::uint8_t> indexes(kSize * kSize, 0);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            std::uint8_t& out = indexes[static_cast<std::size_t>(y * kSize + x)];
            if (x >= 78 && x < 122 && y >= 72 && y < 128) {
                double c = Coverage(x, y, InDocument);
                out = static_cast<std::uint8_t>(kAmberLevels + std::lround(c * (kGreyLevels - 1)));
                if (c == 0)
                    out = 0;
                continue;
            }
            for (const Dot& dot : dots) {
                if (std::fabs(x + 0.5 - dot.cx) > dot.radius + 1 || std::fabs(y + 0.5 - dot.cy) > dot.radius + 1)
                    continue;
                double c = Coverage(x, y, [&](double sx, double sy) {
                    double dx = sx - dot.cx, dy = sy - dot.cy;
                    return dx * dx + dy * dy <= dot.radius * dot.radius;
                });
                out = static_cast<std::uint8_t>(std::lround(c * dot.level * (kAmberLevels - 1)));
                break;
            }
        }
    }
    return indexes;
}

std::string Base64Lines(const std::string& bytes)
{
    static const char* const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    std::string line;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            n |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            n |= static_cast<std::uint8_t>(bytes[i + 2]);
        line += digits[(n >> 18) & 63];
        line += digits[(n >> 12) & 63];
        line += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
        line += i + 2 < bytes.size() ? digits[n & 63] : '=';
        if (line.size() == 76) {
            text += line + "\r\n";
            line.clear();
        }
    }
    if (!line.empty())
        text += line + "\r\n";
    return text;
}

// The page: nothing but the image, centred in the pane, on the pages' dark
// surface. Plain ASCII, so that it is the same in windows-1252.
std::string Html()
{
    return std::string("<!DOCTYPE html>\r\n"
                       "<html>\r\n"
                       "<head>\r\n"
                       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">\r\n"
                       "<style>\r\n"
                       "html, body { height: 100%; margin: 0; background: #2a2a2a; overflow: hidden; }\r\n"
                       "body { display: flex; align-items: center; justify-content: center; }\r\n"
                       "</style>\r\n"
                       "</head>\r\n"
                       "<body><img src=\"")
           + kImageLocation
           + "\" width=\"200\" height=\"200\" alt=\"\"></body>\r\n"
             "</html>\r\n";
}

std::string MimeHtml(const std::string& gif)
{
    std::string boundary = kBoundary;
    std::string mht;
    mht += "MIME-Version: 1.0\r\n";
    mht += "Content-Type: multipart/related;\r\n";
    mht += "\ttype=\"text/html\";\r\n";
    mht += "\tboundary=\"" + boundary + "\"\r\n";
    mht += "\r\n";
    mht += "This is a multi-part message in MIME format.\r\n";
    mht += "\r\n";
    mht += "--" + boundary + "\r\n";
    mht += "Content-Type: text/html;\r\n";
    mht += "\tcharset=\"windows-1252\"\r\n";
    mht += "Content-Transfer-Encoding: 7bit\r\n";
    mht += "\r\n";
    mht += Html();
    mht += "\r\n";
    mht += "--" + boundary + "\r\n";
    mht += "Content-Type: image/gif\r\n";
    mht += "Content-Transfer-Encoding: base64\r\n";
    mht += std::string("Content-Location: ") + kImageLocation + "\r\n";
    mht += "\r\n";
    mht += Base64Lines(gif);
    mht += "\r\n";
    mht += "--" + boundary + "--\r\n";
    return mht;
}

bool WriteFile(const char* path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <gif output> <mht output>\n", argv[0]);
        return 2;
    }
    GifWriter gif(kSize, kSize, Palette());
    for (int frame = 0; frame < kFrames; ++frame)
        gif.AddFrame(DrawFrame(frame), kFrameMs);
    std::string bytes = gif.Finish();
    return WriteFile(argv[1], bytes) && WriteFile(argv[2], MimeHtml(bytes)) ? 0 : 1;
}
