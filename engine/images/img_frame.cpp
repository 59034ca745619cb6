#include "engine/images/img_frame.h"

#include <openssl/crypto.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "engine/images/gost.h"
#include "engine/io/cached_io.h"
#include "engine/runtime/byte_order.h"
#include "engine/runtime/byte_writer.h"
#include "engine/runtime/status_codes.h"
#include "engine/runtime/text_packer.h"

namespace {

constexpr uint16_t kSiteCompress = 0x306A;
constexpr uint16_t kSiteEncipher = 0x306C;
constexpr uint16_t kSiteHeader = 0x306F;

inline uint32_t PopCount3(uint8_t flags) noexcept
{
    return uint32_t((flags & FRAME_F_CRC32) != 0) + ((flags & FRAME_F_ZIP) != 0) + ((flags & FRAME_F_GOST) != 0);
}

}  // namespace

uint16_t FrameKeyCheck(const uint8_t* payload, uint32_t length) noexcept
{
    uint32_t w = 0;
    for (uint32_t i = 0; i < 4 && i < length; ++i) w |= uint32_t(payload[i]) << (8 * i);
    const uint32_t v = w ^ FRAME_MAGIC;
    return uint16_t((v & 0xFFFF) ^ (v >> 16));
}

CImgFrame::CImgFrame() noexcept
{
    std::memset(&settings, 0, sizeof settings);
    settings.flags = FRAME_F_GOST;
    settings.level = 1;
}

CImgFrame::~CImgFrame()
{
    FreeBuffers();
    OPENSSL_cleanse(&settings, sizeof settings);
}

void* CImgFrame::GetBuffer(uint32_t n) noexcept
{
    int best = -1;
    for (int i = 0; i < 3; ++i) {
        if (m_busyMask & (1u << i)) continue;
        if (m_slots[i].size >= n && (best < 0 || m_slots[i].size <= m_slots[best].size)) best = i;
    }
    if (best < 0) {
        for (int i = 0; i < 3; ++i) {
            if (m_busyMask & (1u << i)) continue;
            if (best < 0 || m_slots[i].size >= m_slots[best].size) best = i;
        }
        if (best < 0) return nullptr;
        std::free(m_slots[best].buffer);
        m_slots[best] = Slot{};
        if (n != 0) {
            m_slots[best].buffer = static_cast<uint8_t*>(std::malloc(n));
            if (m_slots[best].buffer == nullptr) return nullptr;
            m_slots[best].size = n;
        }
    }
    m_busyMask |= 1u << best;
    // An empty slot answers a non-null address for a request of 0 bytes.
    return m_slots[best].buffer != nullptr ? m_slots[best].buffer : reinterpret_cast<uint8_t*>(&m_slots[best]);
}

void CImgFrame::ReleaseBuffer(void* p) noexcept
{
    for (int i = 0; i < 3; ++i) {
        if (p != nullptr && (p == m_slots[i].buffer || p == static_cast<void*>(&m_slots[i]))) m_busyMask &= ~(1u << i);
    }
}

void CImgFrame::FreeBuffers() noexcept
{
    for (Slot& slot : m_slots) {
        std::free(slot.buffer);
        slot = Slot{};
    }
    m_busyMask = 0;
}

void CImgFrame::ResetView() noexcept
{
    data = nullptr;
    dataSize = 0;
    m_busyMask = 0;
    extra = nullptr;
    extraSize = 0;
    frameType = 0;
    frameOffset = 0;
    frameLength = 0;
    decodedLength = 0;
}

bool CImgFrame::WriteFrame(IImgIO* sink, ImgStatus* status, CRImgWriteSyncronizer* waiter) noexcept
{
    if (status == nullptr) return false;
    if (m_nesting != 0) {
        status->Set(kFrameNestedWrite);
        return false;
    }
    m_nesting = 1;
    DoWriteFrame(sink, status, waiter);
    FreeBuffers();
    m_nesting = 0;
    return status->code == 0;
}

void CImgFrame::DoWriteFrame(IImgIO* sink, ImgStatus* status, CRImgWriteSyncronizer* waiter) noexcept
{
    if (sink == nullptr || (dataSize != 0 && data == nullptr) || extraSize > 255 ||
        (extraSize != 0 && extra == nullptr)) {
        status->Set(kFrameBadParameter);
        return;
    }
    if (settings.flags & kFrameFlagsUnknown) {
        status->Set(kFrameUnknownFlags);
        return;
    }
    if (dataSize == 0) settings.flags = 0;
    const uint8_t flags = settings.flags;
    const uint32_t paramsSize = kFrameParamBytes * PopCount3(flags);
    const uint32_t headerSize = kFrameFixedHeader + paramsSize + extraSize;
    uint8_t params[12] = {};
    uint8_t* paramEnd = params + paramsSize;

    const uint8_t* payload = data;
    uint64_t payloadLength = dataSize;
    uint8_t* frameBuffer = nullptr;  // holds header + payload once a coding ran

    if (flags & FRAME_F_ZIP) {
        PutLe32(paramEnd - kFrameParamBytes, dataSize);
        const uLong bound = compressBound(dataSize);
        const uint64_t need = uint64_t(headerSize) + bound;
        if (need > UINT32_MAX) {
            status->Set(kFrameBadParameter);
            return;
        }
        uint8_t* buffer = static_cast<uint8_t*>(GetBuffer(uint32_t(need)));
        if (buffer == nullptr) {
            status->Set(OutOfMemoryStatus(need, kSiteCompress));
            return;
        }
        uLongf produced = bound;
        if (compress2(buffer + headerSize, &produced, data, dataSize, settings.level) != Z_OK) {
            status->Set(kFrameZlibFailed);
            return;
        }
        frameBuffer = buffer;
        payload = buffer + headerSize;
        payloadLength = produced;
    }
    if (flags & FRAME_F_GOST) {
        uint8_t* entry = paramEnd - kFrameParamBytes * ((flags & FRAME_F_ZIP) ? 2 : 1);
        const uint16_t check = FrameKeyCheck(payload, uint32_t(payloadLength));
        const uint64_t padded = (payloadLength + 7) & ~uint64_t(7);
        const uint64_t need = headerSize + padded;
        if (need > UINT32_MAX) {
            status->Set(kFrameBadParameter);
            return;
        }
        PutLe16(entry + kFrameGostKeyCheckAt, check);
        PutLe16(entry + kFrameGostPadAt, uint16_t(padded - payloadLength));
        uint8_t* buffer = static_cast<uint8_t*>(GetBuffer(uint32_t(need)));
        if (buffer == nullptr) {
            status->Set(OutOfMemoryStatus(need, kSiteEncipher));
            return;
        }
        GostGammaCrypt(payload, buffer + headerSize, size_t(payloadLength), settings.synchro, settings.key);
        std::memset(buffer + headerSize + payloadLength, 0, size_t(padded - payloadLength));
        // The compressed plaintext is not left behind in the scratch buffer.
        if (frameBuffer != nullptr) OPENSSL_cleanse(frameBuffer + headerSize, size_t(payloadLength));
        frameBuffer = buffer;
        payload = buffer + headerSize;
        payloadLength = padded;
    }
    if (flags & FRAME_F_CRC32) PutLe32(params, uint32_t(crc32(0, payload, uInt(payloadLength))));
    const uint64_t total = headerSize + payloadLength;
    if (total > UINT32_MAX) {
        status->Set(kFrameBadParameter);
        return;
    }
    uint8_t* header = frameBuffer;
    if (header == nullptr) {
        header = static_cast<uint8_t*>(GetBuffer(headerSize));
        if (header == nullptr) {
            status->Set(OutOfMemoryStatus(headerSize, kSiteHeader));
            return;
        }
    }
    PutLe32(header, FRAME_MAGIC);
    PutLe32(header + kFrameLengthAt, uint32_t(total));
    header[kFrameTypeAt] = frameType;
    header[kFrameFlagsAt] = flags;
    header[kFrameParamsSizeAt] = uint8_t(paramsSize);
    header[kFrameExtraSizeAt] = uint8_t(extraSize);
    std::memcpy(header + kFrameFixedHeader, params, paramsSize);
    if (extraSize != 0) std::memcpy(header + kFrameFixedHeader + paramsSize, extra, extraSize);

    if (waiter != nullptr) {
        ImgStatus before;
        before.context = status->context;
        if (waiter->Wait(&before) != 0) {
            status->CopyFrom(before);
            if (status->code == 0) status->code = before.code;
            return;
        }
    }
    frameOffset = sink->GetSize();
    frameLength = uint32_t(total);
    status->Clear();
    auto append = [&](const void* bytes, uint32_t n) {
        const uint32_t put = sink->Append(bytes, n, status);
        if (put != n && status->code == 0) status->Set(kStatusWriteFailed);
        return put == n;
    };
    if (frameBuffer != nullptr) {
        append(frameBuffer, uint32_t(total));
    } else if (append(header, headerSize) && dataSize != 0) {
        append(data, dataSize);
    }
}
