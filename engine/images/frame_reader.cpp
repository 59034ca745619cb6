// CImgFrame::ReadFrame: reads one frame through its decoders in a bounded
// window, so that a few bytes near the start of a large frame cost a few
// reads and a little inflating, not the whole frame.
#include <new>

#include "engine/images/frame_decoders.h"
#include "engine/images/img_frame.h"
#include "engine/io/cached_io.h"
#include "engine/runtime/byte_order.h"
#include "engine/runtime/status_codes.h"

namespace {

constexpr uint32_t kNoSource = 0x123060;
constexpr uint32_t kWantBeyondPayload = 0x123065;
constexpr uint32_t kGivenLengthTooShort = 0x123066;
constexpr uint16_t kSiteFrameWindow = 0x3062;
constexpr uint16_t kSiteZipWindow = 0x3063;
constexpr uint16_t kSiteExtra = 0x3064;
// The two size bytes of a frame header allow at most 12 + 255 + 255 = 522 bytes, so any header
// fits the first window. With a smaller minimum, the headerSize > in.used test would refuse valid
// frames.
constexpr uint32_t kMinimumWindow = 524;

// The decoders of one read, built in place and torn down on every way out.
struct DecoderChain {
    alignas(CFrameDecoderCrc32) unsigned char crcSpace[sizeof(CFrameDecoderCrc32)];
    alignas(CFrameDecoderGost) unsigned char gostSpace[sizeof(CFrameDecoderGost)];
    alignas(CFrameDecoderZip) unsigned char zipSpace[sizeof(CFrameDecoderZip)];
    CFrameDecoder* items[3] = {};
    uint32_t count = 0;

    // The order of the Add calls is the order in which a chunk passes through the decoders. Each
    // space holds one decoder, so a type can be added once per read.
    template <class D, class... Args>
    D* Add(unsigned char* space, Args... args) noexcept
    {
        D* d = new (space) D(args...);
        items[count++] = d;
        return d;
    }
    ~DecoderChain()
    {
        // The decoders live in this object's own storage, so only their destructors run: GOST
        // wipes its cipher state and zlib ends its stream.
        for (uint32_t i = 0; i < count; ++i) items[i]->~CFrameDecoder();
    }
};

}  // namespace

// A source that reads through this same frame object while a read is running gets
// kFrameNestedRead. Otherwise the status code alone decides the result, and a failed read clears
// data and dataSize so that no partial result stays visible.
bool CImgFrame::ReadFrame(IImgIO* source, uint64_t offset, uint32_t length, ImgStatus* status, uint32_t wantOffset,
                          uint32_t wantLength) noexcept
{
    if (status == nullptr) return false;
    if (m_nesting != 0) {
        status->Set(kFrameNestedRead);
        return false;
    }
    m_nesting = 1;
    DoReadFrame(source, offset, length, status, wantOffset, wantLength);
    m_nesting = 0;
    if (status->code != 0) {
        data = nullptr;
        dataSize = 0;
    }
    return status->code == 0;
}

// Fills the input window, sends it through the decoders and slides both windows forward until one
// chunk holds the wanted range. Take a long frame without coding, a 12-byte header, wantOffset
// 5000 and wantLength 1000: the window has 1008 bytes, and the passes end at payload positions
// 996, 2004, 3012, 4020 and 5028. The window then slides to start at 5000, and the next pass ends
// at 6008, which covers the range.
void CImgFrame::DoReadFrame(IImgIO* source, uint64_t offset, uint32_t length, ImgStatus* status, uint32_t wantOffset,
                            uint32_t wantLength) noexcept
{
    ResetView();
    if (source == nullptr) {
        status->Set(kNoSource);
        return;
    }
    frameOffset = offset;
    frameLength = length;
    auto readExact = [&](void* buffer, uint64_t at, uint32_t n) {
        const uint32_t got = source->Read(buffer, at, n, status);
        if (got == n) return true;
        if (status->code == 0) status->Set(kStatusReadFailed);
        return false;
    };
    // Length 0 means that the caller does not know the frame's size, so it is taken from the fixed
    // header.
    if (length == 0) {
        uint8_t fixed[kFrameFixedHeader];
        if (!readExact(fixed, offset, kFrameFixedHeader)) return;
        const uint32_t field = Le32(fixed + kFrameLengthAt);
        if (Le32(fixed) != FRAME_MAGIC || field < kFrameFixedHeader) {
            status->Set(kFrameBadHeader);
            return;
        }
        frameLength = field;
    }
    if (frameLength < kFrameFixedHeader) {
        status->Set(kGivenLengthTooShort);
        return;
    }
    // A frame lies inside its source; nothing is allocated for one that
    // claims more than the source holds.
    const uint64_t sourceSize = source->GetSize();
    // The offset is tested first so that the subtraction cannot wrap.
    if (offset > sourceSize || frameLength > sourceSize - offset) {
        status->Set(kFrameBadHeader);
        return;
    }
    // The 8 spare bytes leave room for the up to 7 bytes GOST holds back until a block is full.
    // Adding them to 0xFFFFFFF8 or more would wrap to almost nothing.
    uint32_t windowSize = wantLength >= 0xFFFFFFF8u ? wantLength : wantLength + 8;
    if (windowSize < kMinimumWindow) windowSize = kMinimumWindow;

    FrameWindow in;
    in.capacity = frameLength < windowSize ? frameLength : windowSize;
    in.buffer = static_cast<uint8_t*>(GetBuffer(in.capacity));
    if (in.buffer == nullptr) {
        status->Set(OutOfMemoryStatus(in.capacity, kSiteFrameWindow));
        return;
    }
    FrameWindow out;
    DecoderChain chain;
    CFrameDecoderGost* gostDecoder = nullptr;
    CFrameDecoderZip* zipDecoder = nullptr;
    uint32_t headerSize = 0;
    bool haveLastEnd = false;
    uint32_t lastEnd = 0;

    for (bool first = true;; first = false) {
        // Compaction comes first to make room for the refill, and it moves bytes, so no chunk
        // pointer may be carried over from the previous pass.
        in.Compact();
        out.Compact();
        const uint32_t target = (frameLength - in.base) < in.capacity ? frameLength - in.base : in.capacity;
        if (in.used < target) {
            // Reading resumes behind the bytes that were kept. Fetching those again would bring
            // coded bytes back over ones already deciphered in place.
            if (!readExact(in.buffer + in.used, frameOffset + in.base + in.used, target - in.used)) return;
            in.used = target;
        }
        if (first) {
            const uint8_t* h = in.buffer;
            if (Le32(h) != FRAME_MAGIC) {
                status->Set(kFrameBadHeader);
                return;
            }
            if (Le32(h + kFrameLengthAt) != frameLength) {
                status->Set(kFrameLengthMismatch);
                return;
            }
            frameType = h[kFrameTypeAt];
            const uint8_t flags = h[kFrameFlagsAt];
            const uint32_t paramsSize = h[kFrameParamsSizeAt];
            const uint32_t extraBytes = h[kFrameExtraSizeAt];
            headerSize = kFrameFixedHeader + paramsSize + extraBytes;
            if (headerSize > frameLength || headerSize > in.used) {
                status->Set(kFrameBadHeader);
                return;
            }
            if (flags & kFrameFlagsUnknown) {
                status->Set(kFrameUnknownFlags);
                return;
            }
            // Every coding flag has its entry: a frame with flags but no
            // parameters would hand coded bytes out as plain data.
            const uint32_t flagCount =
                uint32_t((flags & FRAME_F_CRC32) != 0) + ((flags & FRAME_F_ZIP) != 0) + ((flags & FRAME_F_GOST) != 0);
            if (paramsSize != kFrameParamBytes * flagCount) {
                status->Set(kFrameBadHeader);
                return;
            }
            uint32_t q = frameLength - headerSize;
            // The entries stand in the order CRC, GOST, zlib, with absent ones left out. The size
            // test above keeps these reads inside the header.
            const uint8_t* entry = h + kFrameFixedHeader;
            if (flags & FRAME_F_CRC32) {
                // Being first in the chain, the CRC runs over the payload as stored; GOST rewrites
                // the same bytes afterwards.
                chain.Add<CFrameDecoderCrc32>(chain.crcSpace, Le32(entry), q);
                entry += kFrameParamBytes;
            }
            if (flags & FRAME_F_GOST) {
                const uint16_t keyCheck = Le16(entry + kFrameGostKeyCheckAt);
                const uint16_t pad = Le16(entry + kFrameGostPadAt);
                CFrameDecoderGost* gost = gostDecoder =
                    chain.Add<CFrameDecoderGost>(chain.gostSpace, keyCheck, pad, q, settings.synchro, settings.key);
                entry += kFrameParamBytes;
                if (!gost->ready) {
                    status->Set(kFrameBadHeader);
                    return;
                }
                // The zlib input ends before the padding: 40 stored bytes with 3 of padding leave
                // 37. With 40, the zlib decoder would expect bytes that GOST never hands on.
                q -= pad;
            }
            if (flags & FRAME_F_ZIP) {
                const uint32_t expected = Le32(entry);
                CFrameDecoderZip* zip = zipDecoder = chain.Add<CFrameDecoderZip>(chain.zipSpace, expected, q);
                // For 100 input bytes, a declared length above 103200 is refused before any output
                // buffer is allocated.
                if (!zip->ready || uint64_t(expected) > kZlibMaxRatio * q) {
                    status->Set(kFrameBadHeader);
                    return;
                }
                q = expected;
                out.capacity = q < windowSize ? q : windowSize;
                out.buffer = static_cast<uint8_t*>(GetBuffer(out.capacity));
                if (out.buffer == nullptr) {
                    status->Set(OutOfMemoryStatus(out.capacity, kSiteZipWindow));
                    return;
                }
                zip->SetOutputBuffer(&out);
            }
            for (uint32_t i = 0; i < chain.count; ++i) {
                if (!chain.items[i]->ready) {
                    status->Set(kFrameBadHeader);
                    return;
                }
            }
            decodedLength = q;
            if (extraBytes != 0) {
                // The extra bytes need their own copy because the window they lie in is
                // overwritten as it slides.
                uint8_t* copy = static_cast<uint8_t*>(GetBuffer(extraBytes));
                if (copy == nullptr) {
                    status->Set(OutOfMemoryStatus(extraBytes, kSiteExtra));
                    return;
                }
                std::memcpy(copy, h + kFrameFixedHeader + paramsSize, extraBytes);
                extra = copy;
                extraSize = extraBytes;
            }
            // Offset 0 is accepted even for an empty payload, which then gives an empty result.
            if (wantOffset != 0 && wantOffset >= decodedLength) {
                status->Set(kWantBeyondPayload);
                return;
            }
            // A range that runs past the end is shortened: offset 90 and length 50 in a payload of
            // 100 give 10 bytes.
            if (uint64_t(wantOffset) + wantLength > decodedLength) wantLength = decodedLength - wantOffset;
        }

        // The payload bytes in the frame window, from the lowest one a
        // decoder (or the wanted range) still needs.
        const uint32_t skipHeader = in.base < headerSize ? headerSize - in.base : 0;
        FrameChunk chunk{in.buffer + skipHeader, in.used - skipHeader};
        // From here on, positions count payload bytes: with a 12-byte header, base 0 gives pos 0
        // and base 1008 gives pos 996.
        uint32_t pos = in.base + skipHeader - headerSize;
        FrameWindow* chunkWindow = &in;
        for (uint32_t i = 0; i < chain.count; ++i) {
            CFrameDecoder* d = chain.items[i];
            // Bytes the decoder has not seen yet are no longer in the window, and its running
            // state cannot jump over them.
            if (d->consumed < pos) {
                status->Set(kDecoderGap);
                return;
            }
            // The first skip bytes went through this decoder in an earlier pass and were kept for
            // a later one or for the wanted range. They must not be decoded twice.
            const uint32_t skip = d->consumed - pos;
            if (skip >= chunk.length) {
                // Nothing new for this decoder: what it handed on before
                // goes on (never its own input in place of its output).
                if (d == gostDecoder && gostDecoder->OutputEnd() - pos < chunk.length) {
                    // Undeciphered bytes and padding are cut off: at pos 0 with 24 bytes consumed,
                    // 3 of them padding, the chunk shrinks to 21.
                    chunk.length = gostDecoder->OutputEnd() - pos;
                } else if (d == zipDecoder) {
                    chunk = FrameChunk{out.buffer, out.used};
                    pos = out.base;
                    chunkWindow = &out;
                }
                continue;
            }
            if (d->inputLength < uint64_t(pos) + chunk.length) {
                status->Set(kDecoderBeyondInput);
                return;
            }
            FrameChunk piece{chunk.pointer + skip, chunk.length - skip};
            uint8_t* const inputStart = chunk.pointer;
            FrameWindow* const inputWindow = chunkWindow;
            uint32_t outPos = pos;
            const uint32_t code = d->Decode(&piece, &outPos);
            if (code != 0) {
                status->Set(code);
                return;
            }
            const uint32_t unconsumed = d->consumed - pos;  // offset in the input chunk
            // An unchanged pointer means the decoder worked in place, so the skipped bytes still
            // belong to the chunk. Otherwise the chunk now lies in the output window, with its own
            // position.
            if (piece.pointer == inputStart + skip) {
                chunk.length = skip + piece.length;
            } else {
                chunk = piece;
                pos = outPos;
                chunkWindow = &out;
            }
            // Marks the first byte this decoder has not consumed, in the window its input came
            // from. If the CRC has reached 500 but GOST only 496, the lower mark keeps four bytes,
            // and the CRC skips them in the next pass.
            if (!inputWindow->SetMark(inputStart + unconsumed)) {
                status->Set(kFrameMarkOutside);
                return;
            }
        }
        if (!chunkWindow->Holds(chunk.pointer)) {
            status->Set(kFrameChunkOutside);
            return;
        }
        const uint32_t end = pos + chunk.length;
        // Each pass must move the end of the chunk, or the loop would never finish. An empty
        // payload is exempt, as its single pass ends at 0.
        if (decodedLength != 0 && (chunk.length == 0 || (haveLastEnd && end == lastEnd))) {
            status->Set(kFrameNoProgress);
            return;
        }
        haveLastEnd = true;
        lastEnd = end;
        if (pos <= wantOffset) {
            // Everything before the wanted range may go. When the range starts beyond this chunk,
            // the mark is set at the chunk's end.
            const uint32_t before = wantOffset - pos;
            if (!chunkWindow->SetMark(chunk.pointer + (chunk.length < before ? chunk.length : before))) {
                status->Set(kFrameWantMarkOutside);
                return;
            }
        }
        if (uint64_t(end) >= uint64_t(wantOffset) + wantLength) {
            // Reaching the end of the range is not enough; its start must still be in the chunk,
            // since the result is one contiguous piece.
            if (wantOffset < pos || uint64_t(wantOffset - pos) + wantLength > chunk.length) {
                status->Set(kFrameResultOutside);
                return;
            }
            data = chunk.pointer + (wantOffset - pos);
            dataSize = wantLength;
            // data points into the window that holds the chunk, so only the other buffer can be
            // released.
            ReleaseBuffer(chunkWindow == &in ? out.buffer : in.buffer);
            status->Clear();
            return;
        }
    }
}
