#include "engine/filetypes/formats/pdf.h"

#include <cstring>
#include <new>

#include "engine/runtime/byte_order.h"

namespace pdf {
constexpr char kStartXref[] = "startxref";
constexpr uint32_t kStartXrefLength = 9;
constexpr char kStream[] = "stream";  // the keyword before a stream's data
constexpr uint32_t kStreamLength = 6;
constexpr char kHeader[] = "%PDF-";  // then the version, "1.7"
constexpr uint32_t kSignatureLength = 5, kHeaderLength = 8;
constexpr uint32_t kMajor = 0, kDot = 1, kMinor = 2;  // the version's characters after the signature
}  // namespace pdf

namespace {

bool PdfSpace(uint8_t c) noexcept { return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f' || c == 0; }

bool Digit(uint8_t c) noexcept { return c >= '0' && c <= '9'; }

// The header line: "%PDF-", the version's digit, a dot and a digit, then
// the line's end (blanks may come before it, a comment right after it).
bool HeaderLine(const uint8_t* b, uint64_t n) noexcept
{
    if (n < pdf::kHeaderLength + 1 || std::memcmp(b, pdf::kHeader, pdf::kSignatureLength) != 0) return false;
    const uint8_t* version = b + pdf::kSignatureLength;
    if (!Digit(version[pdf::kMajor]) || version[pdf::kDot] != '.' || !Digit(version[pdf::kMinor])) return false;
    const uint8_t after = b[pdf::kHeaderLength];
    return PdfSpace(after) || after == '%';
}

}  // namespace

bool CRFTParserPdf::TrailerBefore(uint64_t markAt, uint64_t offset, const uint8_t* bytes) const noexcept
{
    // The window: up to kTrailerReach bytes before the mark, from this
    // buffer and the held end of the one before it.
    uint8_t window[kTrailerReach];
    uint32_t count = 0;
    const uint64_t from = markAt > kTrailerReach ? markAt - kTrailerReach : 0;
    for (uint64_t at = from; at < markAt; ++at) {
        if (at >= offset) {
            window[count++] = bytes[at - offset];
        } else if (m_tailEnd == offset && at + m_tailCount >= offset) {
            window[count++] = m_tail[m_tailCount - (offset - at)];
        } else {
            count = 0;  // before what is held: the window starts after it
        }
    }
    // Backwards: white space, the offset's digits, white space, "startxref".
    uint32_t k = count;
    while (k > 0 && PdfSpace(window[k - 1])) --k;
    uint64_t value = 0, scale = 1;
    uint32_t digits = 0;
    while (k > 0 && window[k - 1] >= '0' && window[k - 1] <= '9' && digits < 12) {
        value += uint64_t(window[k - 1] - '0') * scale;
        scale *= 10;
        ++digits;
        --k;
    }
    if (digits == 0 || k == 0 || !PdfSpace(window[k - 1])) return false;
    while (k > 0 && PdfSpace(window[k - 1])) --k;
    if (k < pdf::kStartXrefLength ||
        std::memcmp(window + k - pdf::kStartXrefLength, pdf::kStartXref, pdf::kStartXrefLength) != 0)
        return false;
    // The cross-reference section it names lies before it, in the file.
    const uint64_t startXrefAt = markAt - (count - k) - pdf::kStartXrefLength;
    return value < startXrefAt;
}

void CRFTParserPdf::HoldTail(uint64_t offset, const uint8_t* bytes, uint64_t size) noexcept
{
    if (size >= kTrailerReach) {
        // The usual case: the buffer's own last bytes, copied at once (the
        // parser is fed every sector while its find stays open).
        std::memcpy(m_tail, bytes + (size - kTrailerReach), kTrailerReach);
        m_tailCount = kTrailerReach;
        m_tailEnd = offset + size;
        return;
    }
    uint8_t kept[kTrailerReach];
    uint32_t count = 0;
    const uint64_t end = offset + size;
    const uint64_t from = end > kTrailerReach ? end - kTrailerReach : 0;
    for (uint64_t at = from; at < end; ++at) {
        if (at >= offset)
            kept[count++] = bytes[at - offset];
        else if (m_tailEnd == offset && at + m_tailCount >= offset)
            kept[count++] = m_tail[m_tailCount - (offset - at)];
    }
    std::memcpy(m_tail, kept, count);
    m_tailCount = count;
    m_tailEnd = end;
}

uint32_t CRFTParserPdf::Feed(uint64_t offset, CBufRef buffer) noexcept
{
    static const char kMark[] = "%%EOF";
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer.data);
    if (bytes == nullptr || buffer.size == 0) return kFeedContinue;
    if (offset == 0 && m_searched == 0 && !HeaderLine(bytes, buffer.size)) {
        // Not a document's header: no file of this type.
        typeId = 0;
        return kFeedStop;
    }
    nextOffset = offset;
    const uint64_t end = offset + buffer.size;
    if (end <= m_searched) return kFeedContinue;
    // A gap loses a mark cut by it, nothing else.
    if (offset > m_searched) {
        m_searched = offset;
        m_match = 0;
    }
    for (uint64_t i = m_searched - offset; i < buffer.size; ++i) {
        const uint8_t c = bytes[i];
        if (m_match >= 5) {
            // The line end after a mark belongs to the file: CR, LF or CR LF.
            if ((c == '\n' && m_match <= 6) || (c == '\r' && m_match == 5)) {
                fileSize = offset + i + 1;
                m_match = c == '\n' ? 0 : 6;
                continue;
            }
            m_match = 0;
        }
        if (m_match == 0) {
            const void* percent = std::memchr(bytes + i, '%', size_t(buffer.size - i));
            if (percent == nullptr) break;
            i = uint64_t(static_cast<const uint8_t*>(percent) - bytes);
            m_match = 1;
            continue;
        }
        if (c == uint8_t(kMark[m_match])) {
            if (++m_match == 5) {
                // A mark that ends no trailer is no end of the file.
                if (TrailerBefore(offset + i - 4, offset, bytes))
                    fileSize = offset + i + 1;
                else
                    m_match = 0;
            }
        } else {
            // "%%%" still ends in "%%"; a '%' after "%%E" or "%%EO" begins anew.
            m_match = c == '%' ? (m_match == 2 ? 2 : 1) : 0;
        }
    }
    HoldTail(offset, bytes, buffer.size);
    m_searched = end;
    if (m_searched > (fileSize != 0 ? fileSize : 0) + kReach) {
        if (fileSize == 0) {
            endUnknown = true;
            return kFeedStop;
        }
        verifiedEnd = fileSize;
        return kFeedEndFound;
    }
    return kFeedContinue;
}

bool CRFTParserPdf::MayEmbedAfter(const uint8_t* before, uint32_t count) const noexcept
{
    // The keyword, then a CR LF or a LF: a line end alone follows one byte
    // in 128 of random bytes.
    if (before == nullptr || count < 7 || before[count - 1] != '\n') return false;
    const uint32_t end = count - (before[count - 2] == '\r' ? 2 : 1);
    return end >= pdf::kStreamLength &&
           std::memcmp(before + end - pdf::kStreamLength, pdf::kStream, pdf::kStreamLength) == 0;
}

CRFTParser* CreateParserPdf(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserPdf();
}
