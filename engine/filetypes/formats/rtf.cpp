#include "engine/filetypes/formats/rtf.h"

#include <new>

namespace rtf {
constexpr uint8_t kOpen = '{', kClose = '}', kEscape = '\\', kDelimiter = ' ';
constexpr char kBinWord[] = "bin";
constexpr uint32_t kBinLetters = 3;
constexpr uint32_t kLineEndBytes = 2;  // CR LF after the last brace
constexpr uint32_t kMaxLetters = 32;   // a control word's name
constexpr uint32_t kMaxDigits = 10;    // and its parameter
}  // namespace rtf

namespace {

bool Letter(uint8_t c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool Digit(uint8_t c) noexcept { return c >= '0' && c <= '9'; }

// The bytes a document holds outside \bin data: printable ASCII, the line
// and tab controls, and characters of its code page above 0x7F, which some
// writers put as raw bytes where others escape them as \'hh.
bool RtfByte(uint8_t c) noexcept { return (c >= 0x20 && c != 0x7F) || c == '\r' || c == '\n' || c == '\t'; }

}  // namespace

uint32_t CRFTParserRtf::Break(uint64_t at) noexcept
{
    if (at >= kGuessFloor) {
        fileSize = verifiedEnd = nextOffset = at;
        endCut = true;
    } else {
        fileSize = verifiedEnd = 0;
        endUnknown = true;
        typeId = 0;
    }
    return kFeedStop;
}

bool CRFTParserRtf::Take(uint8_t c, uint64_t at) noexcept
{
    for (;;) {
        switch (m_state) {
        case State::Closed:
            return true;
        case State::Backslash:
            // A letter begins a control word; anything else is a control
            // symbol (an escaped brace or backslash among them).
            if (!RtfByte(c)) return false;
            m_state = Letter(c) ? State::Word : State::Text;
            m_letters = 1;
            m_bin = c == uint8_t(rtf::kBinWord[0]);
            return true;
        case State::Word:
            if (Letter(c)) {
                m_bin = m_bin && m_letters < rtf::kBinLetters && c == uint8_t(rtf::kBinWord[m_letters]);
                return ++m_letters <= rtf::kMaxLetters;
            }
            if (Digit(c) || c == '-') {
                // The parameter; a negative one is no \bin length.
                m_state = State::Number;
                m_number = 0;
                m_digits = 0;
                if (c != '-') continue;
                m_bin = false;
                return true;
            }
            m_state = State::Text;
            if (c == rtf::kDelimiter) return true;
            continue;
        case State::Number:
            if (Digit(c)) {
                m_number = m_number * 10 + uint64_t(c - '0');
                return ++m_digits <= rtf::kMaxDigits;
            }
            m_state = State::Text;
            if (m_bin && m_letters == rtf::kBinLetters && m_number != 0) {
                // \binN: N bytes of data follow the delimiter, or start with
                // the byte after the number when no space delimits it.
                m_binary = c == rtf::kDelimiter ? m_number : m_number - 1;
                return true;
            }
            if (c == rtf::kDelimiter) return true;
            continue;
        case State::Text:
            if (c == rtf::kEscape) {
                m_state = State::Backslash;
            } else if (c == rtf::kOpen) {
                ++m_depth;
            } else if (c == rtf::kClose) {
                if (m_depth == 0) return false;
                if (--m_depth == 0) {
                    m_state = State::Closed;
                    m_lineEnd = 0;
                    fileSize = verifiedEnd = at + 1;
                }
            } else if (!RtfByte(c)) {
                return false;
            }
            return true;
        }
    }
}

uint32_t CRFTParserRtf::Feed(uint64_t offset, CBufRef buffer) noexcept
{
    if (endUnknown || endCut) return kFeedStop;
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer.data);
    if (bytes == nullptr || buffer.size == 0) return kFeedContinue;
    const uint64_t end = offset + buffer.size;
    if (end <= nextOffset) return kFeedContinue;
    // A gap: what came before it is all that was read.
    if (offset > nextOffset) return Break(nextOffset);
    for (uint64_t at = nextOffset; at < end; ++at) {
        const uint8_t c = bytes[at - offset];
        if (m_state == State::Closed) {
            // The line end after the last brace belongs to the document.
            if ((c != '\r' && c != '\n') || m_lineEnd == rtf::kLineEndBytes) {
                nextOffset = fileSize;
                return kFeedEndFound;
            }
            ++m_lineEnd;
            fileSize = verifiedEnd = at + 1;
            continue;
        }
        if (m_binary != 0) {
            --m_binary;
            continue;
        }
        if (at >= kMaxDocument || !Take(c, at)) return Break(at);
    }
    nextOffset = end;
    if (m_state != State::Closed) verifiedEnd = end;
    return kFeedContinue;
}

CRFTParser* CreateParserRtf(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserRtf();
}
