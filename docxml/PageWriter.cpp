/*
 * Pieces are gathered in one 64 KiB buffer, allocated on the first Open and reused by later opens,
 * and written to the file when the next piece would not fit and on Close. A piece at least as
 * large as the buffer is written straight to the file once the buffer is flushed, so order is
 * kept. Write, Flush and Close share one failure flag: after a file write fails, nothing more
 * reaches the file until Open clears it.
 */
#include "docxml/PageWriter.h"

#include <charconv>
#include <cstring>

namespace docxml {

PageWriter::PageWriter() = default;

PageWriter::~PageWriter()
{
    Close();
}

bool PageWriter::Open(const std::filesystem::path& path)
{
    if (!m_buffer)
        m_buffer = std::make_unique<char[]>(kBufferSize);
    m_used = 0;
    m_failed = false;
    return m_file.Open(path, platform::File::modeCreate | platform::File::modeReadWrite |
                                 platform::File::modeNoFollow);
}

void PageWriter::Write(std::string_view piece)
{
    if (m_failed || !m_file.IsOpen())
        return;
    // A piece that fits exactly still goes to the buffer. For example, with 65,000 bytes used, a
    // 600-byte piece exceeds the 536 left, so the buffer is flushed and the piece lands at offset
    // 0.
    if (piece.size() > kBufferSize - m_used) {
        Flush();
        if (piece.size() >= kBufferSize) {
            if (!m_file.Write(piece.data(), piece.size()))
                m_failed = true;
            return;
        }
    }
    std::memcpy(m_buffer.get() + m_used, piece.data(), piece.size());
    m_used += piece.size();
}

void PageWriter::WriteChar(char c)
{
    Write(std::string_view(&c, 1));
}

void PageWriter::WriteNumber(int value)
{
    // 16 bytes hold any 32-bit int in decimal, sign included (11 at most).
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    Write(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

void PageWriter::WriteText(std::string_view text)
{
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '<' && text[i] != '>')
            continue;
        Write(text.substr(from, i - from));
        Write(text[i] == '<' ? "&lt;" : "&gt;");
        from = i + 1;
    }
    Write(text.substr(from));
}

void PageWriter::WriteStyleValue(std::string_view value)
{
    std::size_t from = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        switch (value[i]) {
        // These characters are dropped, not escaped: the text before each one is written, and from
        // then skips past it.
        case '"': case '<': case '>': case ';': case '{': case '}': case '\\': case '&':
            Write(value.substr(from, i - from));
            from = i + 1;
            break;
        default:
            break;
        }
    }
    Write(value.substr(from));
}

void PageWriter::Flush()
{
    if (m_used == 0 || m_failed)
        return;
    if (!m_file.Write(m_buffer.get(), m_used))
        m_failed = true;
    // The count is reset even after a failed write; the flag drops every later piece anyway.
    m_used = 0;
}

void PageWriter::Close()
{
    if (!m_file.IsOpen())
        return;
    Flush();
    m_file.Close();
}

} // namespace docxml
