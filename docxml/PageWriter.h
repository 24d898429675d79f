#pragma once

#include "platform/File.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

namespace docxml {

// The preview page's opening: its head declares the UTF-8 the page holds, so
// that a browser opening the saved page reads its text right.
inline constexpr std::string_view kPreviewPageStart = "<Html><head><meta charset=\"utf-8\"></head><body>";

// An output file of the engine (the preview page, the rebuilt main
// document). Pieces are written in order through one fixed
// buffer, so a page of any length costs the same memory and a few large
// writes instead of one system call per piece. After a failed write every
// later piece is dropped and Failed() says so.
class PageWriter {
public:
    PageWriter();
    ~PageWriter();
    PageWriter(const PageWriter&) = delete;
    PageWriter& operator=(const PageWriter&) = delete;

    // Creates or truncates the file; never through a symbolic link, so the
    // page cannot land outside its folder.
    bool Open(const std::filesystem::path& path);
    void Write(std::string_view piece);
    void WriteChar(char c);
    void WriteNumber(int value);
    // Run text: a raw '<' or '>' (markup in a damaged or crafted file) is
    // written as an entity; entity references already present pass unchanged.
    void WriteText(std::string_view text);
    // A value inside a style attribute: drops every character that could end
    // the attribute, add a declaration or start an escape (quote, '<', '>',
    // ';', '{', '}', backslash, and '&', whose character references the
    // browser would turn back into any of those).
    void WriteStyleValue(std::string_view value);
    bool Failed() const { return m_failed; }
    // Writes what is buffered and closes the file.
    void Close();

private:
    void Flush();

    static constexpr std::size_t kBufferSize = 64 * 1024;
    platform::File m_file;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_used = 0;
    bool m_failed = false;
};

} // namespace docxml
