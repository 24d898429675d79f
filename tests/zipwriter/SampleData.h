#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Deterministic stand-ins for the parts of a word-processing package, for the
// compressor's tests and benchmarks: the same seed gives the same bytes on
// every machine.
namespace sample_data {

// A word/document.xml body: paragraphs and runs with varied formatting,
// tables, bookmarks and revision ids around text drawn from a made-up
// vocabulary with natural word frequencies. About approxBytes long.
std::string DocumentXml(std::size_t approxBytes, std::uint64_t seed = 1);

// A word/styles.xml: document defaults, the long list of latent styles and
// style definitions. About approxBytes long.
std::string StylesXml(std::size_t approxBytes, std::uint64_t seed = 2);

// An uncompressed 24-bit BMP picture: soft gradients with some noise.
std::string BitmapImage(int width, int height, std::uint64_t seed = 3);

// Bytes without redundancy, like the payload of a PNG or JPEG picture.
std::string RandomBytes(std::size_t count, std::uint64_t seed = 4);

// Writes a typical unpacked macro-enabled document under folder: 41 files,
// about 4.7 MB (XML parts, a macro project, pictures). Returns the files'
// paths relative to folder, with '/' between names.
std::vector<std::string> WritePackageFolder(const std::filesystem::path& folder, std::uint64_t seed = 5);

} // namespace sample_data
