// Thumbnails of a package's pictures: what each kind of picture file gives,
// damaged and hostile ones included, and the pool that decodes them ahead.
#include "GifWriter.h"
#include "tests/support/TempDir.h"
#include "tests/wizard/support/ScriptedDialogService.h"
#include "wizard/PreviewThumbnails.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <zlib.h>

namespace fs = std::filesystem;
using namespace preview_thumbnails;
using testing_support::WriteFileBytes;

namespace {

// Saves the image through Qt's writer for the named format into memory and returns the bytes;
// quality is handed to the writer, and a failed save marks the test failed but still returns
// whatever was written.
std::string Encode(const QImage& image, const char* format, int quality = 90)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format, quality)) << format;
    return bytes.toStdString();
}

QImage Solid(int width, int height, QColor colour, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, format);
    image.fill(colour);
    return image;
}

// Builds one PNG chunk as the format lays it out: a big-endian length of the data alone, the
// four-byte type, the data, then a CRC-32 taken over type and data together, so a decoder finds
// the chunk intact.
std::string PngChunk(const char* type, const std::string& data)
{
    // Writes v high byte first; each static_cast<char> keeps only the low eight bits of the
    // shifted value.
    auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    std::string body = std::string(type, 4) + data;
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(static_cast<std::uint32_t>(crc));
}

// A well-formed PNG header claiming 30,000 x 30,000 true-colour pixels,
// followed by the data of one row: decoded whole it would take 3.6 GB.
std::string PngHeaderBomb()
{
    const std::uint32_t side = 30000;
    std::string ihdr{static_cast<char>(side >> 24), static_cast<char>(side >> 16), static_cast<char>(side >> 8),
                     static_cast<char>(side)};
    // Doubling the four bytes gives width and height both 30000; the five bytes after them finish
    // the header with bit depth 8 and colour type 2, the true-colour case named above.
    ihdr += ihdr;
    ihdr += std::string{8, 2, 0, 0, 0};
    // One row is a filter byte plus three bytes per pixel, 1 + 30000 * 3 = 90001 zero bytes, which
    // zlib packs small, so the file stays tiny while its header promises the whole picture.
    std::string row(1 + side * 3, '\0');
    // compressBound gives the largest size compress can need; compress then writes the real size
    // back into packedSize, which the resize keeps.
    uLongf packedSize = compressBound(static_cast<uLong>(row.size()));
    std::string packed(packedSize, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(row.data()),
             static_cast<uLong>(row.size()));
    packed.resize(packedSize);
    return "\x89PNG\r\n\x1a\n" + PngChunk("IHDR", ihdr) + PngChunk("IDAT", packed) + PngChunk("IEND", "");
}

// A small JPEG whose frame header is patched to claim side x side pixels.
std::string JpegClaiming(int side)
{
    std::string jpeg = Encode(Solid(64, 64, QColor(90, 120, 150)), "JPEG");
    // Finds the first 0xFF 0xC0 pair; the bytes five to eight past it are overwritten as height
    // then width, each 16-bit big-endian, so 30000 becomes the bytes 117 and 48 (117 * 256 + 48).
    std::size_t sof = jpeg.find("\xFF\xC0");
    EXPECT_NE(sof, std::string::npos);
    jpeg[sof + 5] = static_cast<char>(side >> 8);
    jpeg[sof + 6] = static_cast<char>(side);
    jpeg[sof + 7] = static_cast<char>(side >> 8);
    jpeg[sof + 8] = static_cast<char>(side);
    return jpeg;
}

std::string Gif(QColor colour)
{
    // The palette's first entry is the given colour and every index in the single 90 x 60 frame is
    // 0, so the whole picture is that colour.
    GifWriter gif(90, 60, {{static_cast<std::uint8_t>(colour.red()), static_cast<std::uint8_t>(colour.green()),
                            static_cast<std::uint8_t>(colour.blue())},
                           {0, 0, 0}});
    gif.AddFrame(std::vector<std::uint8_t>(90 * 60, 0), 100);
    return gif.Finish();
}

// Compares red, green and blue separately and ignores alpha; the default tolerance of 20 per
// channel absorbs the drift JPEG and scaling add.
bool Near(QRgb a, QRgb b, int tolerance = 20)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
           && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Requires an exact match with kFrameColour, alpha included, at each pixel on all four edges of a
// kThumbnailSide square.
bool HasFrame(const QImage& image)
{
    for (int i = 0; i < kThumbnailSide; ++i)
        for (QPoint p : {QPoint(i, 0), QPoint(i, kThumbnailSide - 1), QPoint(0, i), QPoint(kThumbnailSide - 1, i)})
            if (image.pixel(p) != kFrameColour)
                return false;
    return true;
}

class Thumbnails : public ::testing::Test {
protected:
    void SetUp() override { testing_support::EnsureQApplication(); }

    // Writes the bytes into the fixture's temporary folder under the given name and returns the
    // full path.
    fs::path Write(const std::string& name, const std::string& bytes)
    {
        fs::path path = dir / name;
        WriteFileBytes(path, bytes);
        return path;
    }

    testing_support::TempDir dir;
};

} // namespace

TEST_F(Thumbnails, EveryPictureGivesAFramedThumbnailAndWhatCannotBeShownAPlaceholder)
{
    const QColor teal(20, 150, 140);
    std::string jpeg = Encode(Solid(320, 240, teal), "JPEG");
    QImage halfClear = Solid(120, 80, Qt::transparent, QImage::Format_ARGB32);
    QPainter(&halfClear).fillRect(60, 0, 60, 80, QColor(200, 30, 30));
    // A picture too large to decode whole, which a scaled read still shows.
    QImage huge = Solid(6200, 5600, QColor(128, 128, 128), QImage::Format_Grayscale8);

    // One table row: a file name whose extension may disagree with the bytes, the bytes, whether a
    // placeholder is expected, and the centre colour, left 0 for placeholders since it is then not
    // read.
    struct Case {
        std::string name;
        std::string bytes;
        bool placeholder;
        QRgb colour = 0; // at the thumbnail's centre, when it is a picture
    };
    const std::vector<Case> cases{
        {"a.png", Encode(Solid(300, 200, teal), "PNG"), false, teal.rgb()},
        {"b.jpeg", jpeg, false, teal.rgb()},
        {"c.bmp", Encode(Solid(50, 50, teal), "BMP"), false, teal.rgb()},
        {"d.gif", Gif(teal), false, teal.rgb()},
        {"e.tif", Encode(Solid(80, 80, teal), "TIFF"), false, teal.rgb()},
        {"f.webp", Encode(Solid(80, 80, teal), "WEBP", 100), false, teal.rgb()},
        {"g.png", jpeg, false, teal.rgb()}, // named for one kind, holding another
        {"h.jpg", Encode(huge, "JPEG", 50), false, qRgb(128, 128, 128)},
        {"i.emf", std::string("\x01\x00\x00\x00\x6c\x00\x00\x00", 8) + std::string(200, '\0'), true},
        {"j.wmf", std::string("\xd7\xcd\xc6\x9a", 4) + std::string(100, '\x01'), true},
        {"k.png", "", true},
        {"l.jpg", jpeg.substr(0, 60), true},
        {"m.png", PngHeaderBomb(), true},
        {"n.jpg", JpegClaiming(30000), true},
        {"o.png", std::string(5000, '\x5a'), true},
    };
    // SCOPED_TRACE puts the case name on any failure raised inside this turn of the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path path = Write(c.name, c.bytes);
        QImage thumbnail = MakeThumbnail(path.string());
        // The size is asserted first, and fatally, because HasFrame reads pixels along every edge
        // and the centre check reads (100, 100).
        ASSERT_EQ(thumbnail.size(), QSize(200, 200));
        EXPECT_TRUE(HasFrame(thumbnail));
        // A placeholder is recognised only by equality with the one MakePlaceholder gives for the
        // same path.
        const bool placeholder = thumbnail == MakePlaceholder(path.string());
        EXPECT_EQ(placeholder, c.placeholder);
        if (!c.placeholder) {
            EXPECT_TRUE(Near(thumbnail.pixel(100, 100), c.colour)) << std::hex << thumbnail.pixel(100, 100);
        }
    }

    // Transparency is laid over white, the colour the list draws transparent.
    QImage thumbnail = MakeThumbnail(Write("clear.png", Encode(halfClear, "PNG")).string());
    // The source is clear on its left half and red on its right; a sample left of the middle must
    // be opaque white, 0xFFFFFFFF, and one right of it the red.
    EXPECT_EQ(thumbnail.pixel(50, 100), 0xFFFFFFFFu);
    EXPECT_TRUE(Near(thumbnail.pixel(150, 100), qRgb(200, 30, 30)));

    // A JPEG cut in its data shows the part that is there.
    QImage grain = Solid(320, 240, teal);
    // Each pixel gets small varying offsets from teal, at most 8 in red, 6 in green and 10 in
    // blue, so the JPEG data grows large while every pixel stays within Near's tolerance of teal.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            grain.setPixel(x, y, qRgb(20 + (x * 7 + y * 13) % 9, 150 + (x * y) % 7, 140 + (x + 3 * y) % 11));
    std::string grainy = Encode(grain, "JPEG", 95);
    // Two thirds of the bytes are kept; row 20 lies near the top, which a decoder reads first, so
    // it falls in the part that survives.
    thumbnail = MakeThumbnail(Write("cut.jpg", grainy.substr(0, grainy.size() * 2 / 3)).string());
    // The placeholder is made from the bare name, not the full path, so the test takes it to
    // depend on the file's name and kind rather than its folder.
    EXPECT_NE(thumbnail, MakePlaceholder("cut.jpg"));
    EXPECT_TRUE(Near(thumbnail.pixel(100, 20), teal.rgb()));

    // Nothing waits on a named pipe put in a picture's place, or on a missing file.
    fs::path pipe = dir / "p.png";
    // Opening a FIFO for reading blocks until a writer opens it, and none ever does here, so a
    // thumbnail maker that opened it plainly would hang the test.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(MakeThumbnail(pipe.string()), MakePlaceholder(pipe.string()));
    EXPECT_EQ(MakeThumbnail((dir / "missing.png").string()), MakePlaceholder("missing.png"));
    EXPECT_NE(MakePlaceholder("x.emf"), MakePlaceholder("x.wmf")) << "the placeholder names the kind";
}

TEST_F(Thumbnails, ThePoolHandsOverEveryThumbnailInOrderWithAnyNumberOfThreads)
{
    // Thirty-six files: i % 9 == 4 (4, 13, 22 and 31) gives an .emf Qt cannot read, other odd i a
    // JPEG and other even i a PNG; hue and size change with i so neighbouring thumbnails differ.
    std::vector<std::string> paths;
    for (int i = 0; i < 36; ++i) {
        QColor colour = QColor::fromHsv((i * 37) % 360, 200, 200);
        std::string name = "picture";
        name += std::to_string(i);
        if (i % 9 == 4)
            paths.push_back(Write(name + ".emf", "not a picture Qt reads").string());
        else if (i % 2)
            paths.push_back(Write(name + ".jpg", Encode(Solid(300 + i, 200, colour), "JPEG")).string());
        else
            paths.push_back(Write(name + ".png", Encode(Solid(200, 150 + i, colour), "PNG")).string());
    }
    // The expected images come from MakeThumbnail run one file at a time and passed through
    // ForImageList, the same shape the pool hands out.
    std::vector<QImage> expected;
    for (const std::string& path : paths)
        expected.push_back(ForImageList(MakeThumbnail(path)));
    // A request for 0 threads is included; ThreadCount must still report at least one.
    for (unsigned threads : {1u, 3u, 0u}) {
        SCOPED_TRACE(threads);
        ThumbnailDecoder decoder(paths, threads);
        EXPECT_GE(decoder.ThreadCount(), 1u);
        // Take is called in index order and each result must equal the serial one whatever the
        // thread count; one past the end gives a null image.
        for (std::size_t i = 0; i < paths.size(); ++i)
            ASSERT_EQ(decoder.Take(i), expected[i]) << i;
        EXPECT_TRUE(decoder.Take(paths.size()).isNull());
    }

    // Stopped part-way, the pool hands out nothing more and ends at once;
    // one that is dropped while it decodes ends too.
    ThumbnailDecoder stopped(paths, 4);
    EXPECT_EQ(stopped.Take(0), expected[0]);
    EXPECT_EQ(stopped.Take(1), expected[1]);
    stopped.Stop();
    // After Stop, even an index inside the list yields a null image.
    EXPECT_TRUE(stopped.Take(2).isNull());
    // Each pool is built and destroyed at once while its threads are still decoding; the loop
    // passes only if destruction returns.
    for (int i = 0; i < 5; ++i)
        ThumbnailDecoder dropped(paths, 4);
    // With no paths the pool starts no thread although four were asked for, and Take gives a null
    // image.
    ThumbnailDecoder none({}, 4);
    EXPECT_EQ(none.ThreadCount(), 0u);
    EXPECT_TRUE(none.Take(0).isNull());
}
