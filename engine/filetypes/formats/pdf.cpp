#include "engine/filetypes/formats/pdf.h"

#include <cstring>
#include <new>

#include "engine/filetypes/byte_order.h"

uint32_t CRFTParserPdf::Feed(uint64_t offset, CBufRef buffer) noexcept
{
    static const char kMark[] = "%%EOF";
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer.data);
    if (bytes == nullptr || buffer.size == 0) return kFeedContinue;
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
            if (++m_match == 5) fileSize = offset + i + 1;
        } else {
            // "%%%" still ends in "%%"; a '%' after "%%E" or "%%EO" begins anew.
            m_match = c == '%' ? (m_match == 2 ? 2 : 1) : 0;
        }
    }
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

CRFTParser* CreateParserPdf(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserPdf();
}
