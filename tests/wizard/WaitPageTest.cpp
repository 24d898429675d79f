// The wait page as the program carries it: a two-part MIME-HTML archive
// whose page shows one picture from the archive, the picture being a GIF
// animation of 200 x 200 pixels, 12 frames of 100 ms, repeating forever;
// and the GIF writer that made it, checked against Qt's own GIF reader.
#include "platform/Resource.h"
#include "res/ResourceIds.h"
#include "res/ui/wait/GifWriter.h"
#include "tests/wizard/support/ScriptedDialogService.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <regex>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

struct Part {
    std::string headers; // lower-cased
    std::string body;
};

// Lower-cases ASCII letters only, byte by byte; every other byte, including those of 0x80 and
// above, passes through unchanged whatever the locale.
std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Splits the archive at its boundary; headers are unfolded and lower-cased.
bool ParseArchive(const std::string& mht, std::string& topHeaders, std::vector<Part>& parts)
{
    std::size_t end = mht.find("\r\n\r\n");
    if (end == std::string::npos)
        return false;
    // The top headers end at the first empty line, "\r\n\r\n".
    topHeaders = Lower(mht.substr(0, end));
    std::smatch match;
    std::regex boundaryPattern("boundary=\"([^\"]+)\"");
    // The boundary is looked for in the raw headers, not the lower-cased copy, because the
    // delimiter lines in the body must match its case exactly.
    std::string rawTop = mht.substr(0, end);
    if (!std::regex_search(rawTop, match, boundaryPattern))
        return false;
    // A delimiter line is "--" plus the boundary: boundary="abc" gives "--abc".
    std::string delimiter = "--" + match[1].str();
    // The first delimiter is looked for only after the top headers, and with its CRLF, so the part
    // begins on the line after it.
    std::size_t at = mht.find(delimiter + "\r\n", end);
    while (at != std::string::npos) {
        std::size_t start = at + delimiter.size() + 2;
        // The CRLF before the next delimiter belongs to that delimiter, so the part's body ends
        // just before it.
        std::size_t next = mht.find("\r\n" + delimiter, start);
        if (next == std::string::npos)
            return false;
        std::string part = mht.substr(start, next - start);
        std::size_t split = part.find("\r\n\r\n");
        if (split == std::string::npos)
            return false;
        // split + 4 skips the empty line between the part's headers and its body.
        parts.push_back({Lower(part.substr(0, split)), part.substr(split + 4)});
        std::size_t after = next + 2 + delimiter.size();
        // "--" right after a delimiter marks the closing one, the only way to return true; text
        // that runs out before it returns false, so a cut-off archive fails rather than giving
        // fewer parts.
        if (mht.compare(after, 2, "--") == 0)
            return true;
        // at now points at the delimiter just found, two bytes past its leading CRLF.
        at = next + 2;
    }
    return false;
}

std::string WaitPage()
{
    auto bytes = platform::FindResource(IDR_WAIT_PAGE);
    // The resource's bytes are copied into a string of the same length, so every byte value is
    // kept.
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string HeaderValue(const std::string& headers, const std::string& name)
{
    // The name is matched as "name:" anywhere in the lower-cased block, so callers pass it in
    // lower case; a missing header gives "".
    std::size_t at = headers.find(name + ":");
    if (at == std::string::npos)
        return {};
    // For the last header there is no CRLF; end is npos and substr then takes the rest of the
    // block.
    std::size_t end = headers.find("\r\n", at);
    std::string value = headers.substr(at + name.size() + 1, end - at - name.size() - 1);
    return QString::fromStdString(value).trimmed().toStdString();
}

struct Decoded {
    int count = 0;
    int loops = 0;
    QSize size;
    std::vector<int> delays;
    std::vector<QImage> frames;
};

Decoded Decode(const QByteArray& gif)
{
    // QBuffer takes a pointer to a non-const QByteArray, hence the copy.
    QByteArray data = gif;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    Decoded d;
    d.count = reader.imageCount();
    // Qt gives -1 for an animation that repeats forever; the writer test reads a repeat count of 0
    // back as -1.
    d.loops = reader.loopCount();
    d.size = reader.size();
    QImage frame;
    while (reader.read(&frame)) {
        // Frames are converted to RGB32 so that the equality and pixel checks compare colours, not
        // palette indices.
        d.frames.push_back(frame.convertToFormat(QImage::Format_RGB32));
        // The delay is read after each frame, so delays[i] pairs with frames[i].
        d.delays.push_back(reader.nextImageDelay());
    }
    return d;
}

} // namespace

TEST(WaitPage, IsATwoPartArchiveWhosePageShowsItsPicture)
{
    std::string headers;
    std::vector<Part> parts;
    ASSERT_TRUE(ParseArchive(WaitPage(), headers, parts));
    EXPECT_NE(headers.find("multipart/related"), std::string::npos);
    EXPECT_NE(headers.find("type=\"text/html\""), std::string::npos);
    ASSERT_EQ(parts.size(), 2u);

    const Part& html = parts[0];
    EXPECT_NE(html.headers.find("text/html"), std::string::npos);
    EXPECT_NE(html.headers.find("charset=\"windows-1252\""), std::string::npos);
    EXPECT_EQ(HeaderValue(html.headers, "content-transfer-encoding"), "7bit");
    // Every byte below 0x80 is what the part's "7bit" encoding promises.
    for (unsigned char c : html.body)
        ASSERT_LT(c, 0x80) << "7-bit text";
    // One picture and nothing else in the body.
    std::smatch body;
    ASSERT_TRUE(std::regex_search(html.body, body, std::regex("<body[^>]*>([\\s\\S]*)</body>")));
    std::smatch image;
    std::string inner = body[1].str();
    // regex_match needs the whole body to be one img tag with only whitespace around it.
    ASSERT_TRUE(std::regex_match(inner, image, std::regex("\\s*<img src=\"([^\"]+)\"[^>]*>\\s*")));

    const Part& gif = parts[1];
    EXPECT_EQ(HeaderValue(gif.headers, "content-type"), "image/gif");
    EXPECT_EQ(HeaderValue(gif.headers, "content-transfer-encoding"), "base64");
    // The picture is found in the archive under the address the page names
    // (headers are lower-cased here; the address is all lower case).
    EXPECT_EQ(HeaderValue(gif.headers, "content-location"), image[1].str());
    // rfind(prefix, 0) == 0 is a starts-with test.
    EXPECT_EQ(image[1].str().rfind("http://", 0), 0u) << "an address the engine resolves inside the archive";
}

TEST(WaitPage, PictureIsALoopingAnimationOf12FramesOf100Milliseconds)
{
    testing_support::EnsureQApplication();
    std::string headers;
    std::vector<Part> parts;
    ASSERT_TRUE(ParseArchive(WaitPage(), headers, parts));
    ASSERT_EQ(parts.size(), 2u);
    QByteArray gif = QByteArray::fromBase64(QByteArray::fromStdString(parts[1].body));
    ASSERT_TRUE(gif.startsWith("GIF89a"));
    Decoded d = Decode(gif);
    EXPECT_EQ(d.size, QSize(200, 200));
    EXPECT_EQ(d.count, 12);
    EXPECT_EQ(d.loops, -1) << "repeats forever";
    ASSERT_EQ(d.frames.size(), 12u);
    for (std::size_t i = 0; i < d.frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d.delays[i], 100);
        // Each frame is compared with the next, and the last with the first, through (i + 1) % 12.
        EXPECT_NE(d.frames[i], d.frames[(i + 1) % d.frames.size()]) << "every frame moves on";
    }
}

TEST(GifWriter, WhatItWritesReadsBackPixelForPixel)
{
    testing_support::EnsureQApplication();
    std::vector<GifWriter::Rgb> palette;
    // Entry i is (i, 255 - i, 7i mod 256); i = 40 gives (40, 215, 24). Red alone tells the 256
    // entries apart.
    for (int i = 0; i < 256; ++i)
        palette.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                           static_cast<std::uint8_t>((i * 7) & 0xFF)});
    struct Case {
        const char* name;
        int width, height, colours, repeats;
    };
    // Noise fills the code table many times over (every code width, clear
    // codes); flat pictures make long strings; a 1 x 1 picture is the least;
    // a small palette takes a smaller colour table.
    for (const Case& c : {Case{"noise", 300, 200, 256, 0}, Case{"flat", 120, 90, 256, 3}, Case{"one pixel", 1, 1, 256, 0},
                          Case{"few colours", 64, 48, 5, 1}}) {
        SCOPED_TRACE(c.name);
        std::vector<GifWriter::Rgb> used(palette.begin(), palette.begin() + c.colours);
        GifWriter writer(c.width, c.height, used, c.repeats);
        // A fixed seed, set again for each case, makes the noise the same on every run.
        std::mt19937 random(7);
        std::vector<std::vector<std::uint8_t>> frames;
        for (int f = 0; f < 3; ++f) {
            std::vector<std::uint8_t> pixels(static_cast<std::size_t>(c.width * c.height));
            for (std::size_t i = 0; i < pixels.size(); ++i) {
                if (std::string(c.name) == "flat")
                    pixels[i] = static_cast<std::uint8_t>(f * 40 + (i / 1000));
                else
                    pixels[i] = static_cast<std::uint8_t>(random() % static_cast<unsigned>(c.colours));
            }
            frames.push_back(pixels);
            // Delays of 50, 70 and 90 ms, one per frame, checked against what Qt reads back.
            writer.AddFrame(pixels, 50 + 20 * f);
        }
        std::string file = writer.Finish();
        Decoded d = Decode(QByteArray::fromStdString(file));
        ASSERT_EQ(d.frames.size(), frames.size());
        EXPECT_EQ(d.loops, c.repeats == 0 ? -1 : c.repeats);
        for (std::size_t f = 0; f < frames.size(); ++f) {
            EXPECT_EQ(d.delays[f], 50 + 20 * static_cast<int>(f));
            const QImage& image = d.frames[f];
            ASSERT_EQ(image.size(), QSize(c.width, c.height));
            int wrong = 0;
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x) {
                    // The expected colour is the used palette entry at the index written for that
                    // pixel.
                    const GifWriter::Rgb& want = used[frames[f][static_cast<std::size_t>(y * c.width + x)]];
                    if (image.pixel(x, y) != qRgb(want.r, want.g, want.b))
                        ++wrong;
                }
            EXPECT_EQ(wrong, 0) << "frame " << f;
        }
    }
}
