/*
 * Decodes a frame's payload piece by piece through a CRC-32 check, GOST deciphering and zlib
 * inflation, and manages the windows that hold the bytes still needed. Each decoder advances
 * consumed by what it took, and its next chunk must start there. The first two work in place,
 * while the zlib one writes to the window given by SetOutputBuffer. Callers check ready before the
 * first Decode.
 */
#include "engine/images/frame_decoders.h"

#include <cstring>

#include "engine/images/img_frame.h"

// Moves the bytes from the mark onwards to the front. With 524 bytes used and the mark at 500, 24
// bytes stay and base grows by 500. Without a mark everything is kept. Pointers into the buffer
// taken earlier no longer fit afterwards.
void FrameWindow::Compact() noexcept
{
    if (mark == nullptr || !Holds(mark)) return;
    const uint32_t dropped = uint32_t(mark - buffer);
    if (dropped != 0) {
        std::memmove(buffer, mark, used - dropped);
        base += dropped;
        used -= dropped;
    }
    mark = nullptr;
}

bool FrameWindow::SetMark(uint8_t* p) noexcept
{
    if (!Holds(p)) return false;
    // The lowest mark wins, so several users can each mark what they still need. A mark at the
    // very end lets all bytes go.
    if (mark == nullptr || p < mark) mark = p;
    return true;
}

CFrameDecoderCrc32::CFrameDecoderCrc32(uint32_t expected, uint32_t length) noexcept : m_expected(expected)
{
    inputLength = length;
    ready = true;
}

uint32_t CFrameDecoderCrc32::Decode(FrameChunk* chunk, uint32_t* outPosition) noexcept
{
    (void)outPosition;
    m_running = uint32_t(crc32(m_running, chunk->pointer, chunk->length));
    consumed += chunk->length;
    // The sum can be compared only once the whole input has passed; earlier chunks are handed on
    // before that.
    if (consumed == inputLength && m_running != m_expected) return kFrameCrcMismatch;
    return 0;
}

CFrameDecoderGost::CFrameDecoderGost(uint16_t keyCheck, uint16_t padLength, uint32_t length, const uint8_t synchro[8],
                                     const uint8_t key[32]) noexcept
    : m_keyCheck(keyCheck), m_padLength(padLength)
{
    inputLength = length;
    GostGammaInit(&m_state, synchro, key);
    // A writer pads to 8 bytes: more than 7 padding bytes, or more than
    // the stored payload, is a broken entry.
    ready = padLength <= 7 && padLength <= length;
}

CFrameDecoderGost::~CFrameDecoderGost() { GostGammaWipe(&m_state); }

uint32_t CFrameDecoderGost::Decode(FrameChunk* chunk, uint32_t* outPosition) noexcept
{
    (void)outPosition;
    const uint32_t c = consumed;
    const uint32_t plainEnd = inputLength - m_padLength;
    const uint32_t avail = c + chunk->length;
    // Only whole 8-byte blocks are deciphered; the rest waits for the next call. With 24 stored
    // bytes and 3 of padding, a first chunk of 13 bytes yields 8. The next one, starting at 8 with
    // 16 bytes, yields 13 up to plainEnd 21, and its last 3 bytes are zeroed as padding.
    uint32_t limit = avail & ~7u;
    if (limit > plainEnd) limit = plainEnd;
    const uint32_t plainCount = c < limit ? limit - c : 0;
    const uint32_t padCount = (limit == plainEnd && limit < avail) ? avail - limit : 0;
    GostGammaApply(&m_state, chunk->pointer, chunk->pointer, plainCount);
    std::memset(chunk->pointer + plainCount, 0, padCount);
    if (c == 0) {
        // The check covers the first four bytes after deciphering, zeroed padding included, so a
        // payload of two bytes can still be checked.
        if (plainCount + padCount < 4 || FrameKeyCheck(chunk->pointer, 4) != m_keyCheck) return kFrameWrongKey;
    }
    consumed = c + plainCount + padCount;
    chunk->length = plainCount;
    return 0;
}

CFrameDecoderZip::CFrameDecoderZip(uint32_t expectedLength, uint32_t length) noexcept : m_expected(expectedLength)
{
    inputLength = length;
    m_initialised = inflateInit(&m_stream) == Z_OK;
    ready = m_initialised && expectedLength != 0;
}

CFrameDecoderZip::~CFrameDecoderZip()
{
    if (m_initialised) inflateEnd(&m_stream);
}

uint32_t CFrameDecoderZip::Decode(FrameChunk* chunk, uint32_t* outPosition) noexcept
{
    if (m_window == nullptr) return kDecoderNoOutputWindow;
    FrameWindow& w = *m_window;
    w.Compact();
    // Output never goes past the declared length: a stream that decodes to
    // more is corrupt, not a source of extra bytes.
    uint32_t room = w.capacity - w.used;
    const uint32_t left = m_expected - m_produced;
    if (room > left) room = left;
    if (chunk->length == 0 || room == 0) return m_ended ? kFrameZlibFailed : kDecoderNoInputOrRoom;
    const bool lastInput = uint64_t(consumed) + chunk->length == inputLength;
    // Z_FINISH is used only when the rest of the output fits the window; otherwise inflate would
    // report a buffer error, which counts as a failure below.
    const bool finish = lastInput && uint64_t(w.base) + w.capacity >= m_expected;
    m_stream.next_in = chunk->pointer;
    m_stream.avail_in = chunk->length;
    m_stream.next_out = w.buffer + w.used;
    m_stream.avail_out = room;
    const int result = inflate(&m_stream, finish ? Z_FINISH : Z_SYNC_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END) return kFrameZlibFailed;
    const uint32_t taken = chunk->length - m_stream.avail_in;
    const uint32_t written = room - m_stream.avail_out;
    consumed += taken;
    m_produced += written;
    w.used += written;
    if (result == Z_STREAM_END) m_ended = true;
    // The whole input seen and the declared length produced: the stream
    // must have ended there, and must not end short of it.
    if (m_produced == m_expected && consumed == inputLength && !m_ended) return kFrameZlibFailed;
    if (m_ended && m_produced != m_expected) return kFrameZlibFailed;
    // The chunk handed on is the whole window, including output kept from earlier calls, so its
    // position is base and not the start of the new bytes.
    chunk->pointer = w.buffer;
    chunk->length = w.used;
    *outPosition = w.base;
    return 0;
}
