// CImgFrame: the frame through which every structure of an image file is
// written and read.
//
// A frame is a 12-byte header {magic 0xD754DA33, total length, type, flags,
// parameter area size, extra size}, a parameter area with one 4-byte entry
// per coding flag (CRC-32, then GOST {key check, pad length}, then zlib
// {uncompressed length}), the caller's extra bytes (never coded) and the
// payload. Writing compresses, then enciphers (GOST gamma restarting from
// the synchro for every frame, zero-padded to 8 bytes), then checksums the
// stored bytes; reading undoes that in the reverse order through streaming
// decoders in a bounded window (frame_decoders.h).
//
// A frame object is used by one thread at a time; nested use of one object
// is refused. Its three scratch buffers are reused by size.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/io/img_io.h"

constexpr uint32_t FRAME_MAGIC = 0xD754DA33;
constexpr uint8_t FRAME_F_CRC32 = 1;
constexpr uint8_t FRAME_F_ZIP = 2;
constexpr uint8_t FRAME_F_GOST = 4;
constexpr uint8_t kFrameFlagsUnknown = 0xF8;
constexpr uint32_t kFrameFixedHeader = 12;
// The fixed header: u32 FRAME_MAGIC, u32 the frame's length, u8 its type,
// u8 its FRAME_F_* flags, u8 the parameters' bytes, u8 the extra bytes';
// then the parameters (four bytes per coding flag: the CRC-32; the GOST
// key check and padding, u16 each) and the extra bytes.
constexpr uint32_t kFrameLengthAt = 4;
constexpr uint32_t kFrameTypeAt = 8;
constexpr uint32_t kFrameFlagsAt = 9;
constexpr uint32_t kFrameParamsSizeAt = 10;
constexpr uint32_t kFrameExtraSizeAt = 11;
constexpr uint32_t kFrameGostKeyCheckAt = 0;
constexpr uint32_t kFrameGostPadAt = 2;
// The parameters' bytes of each coding flag.
constexpr uint32_t kFrameParamBytes = 4;
constexpr uint32_t kFrameWholePayload = 0xFFFFFFFF;

// Status codes of frames.
constexpr uint32_t kFrameBadParameter = 0x123067;
constexpr uint32_t kFrameBadHeader = 0x2B413000;
constexpr uint32_t kFrameLengthMismatch = 0x2B413100;
constexpr uint32_t kFrameCrcMismatch = 0x2B413200;
constexpr uint32_t kFrameUnknownFlags = 0x2B413300;
constexpr uint32_t kFrameZlibFailed = 0x2B413400;
constexpr uint32_t kFrameWrongKey = 0x2B413500;
constexpr uint32_t kFrameNestedRead = 0xA0003090;
constexpr uint32_t kFrameNestedWrite = 0xA0003091;

struct FrameCodingSettings {
    uint8_t synchro[8];
    uint8_t key[32];
    uint8_t flags;
    int32_t level;
};

// Takes the 40 bytes of a frame key material: the synchro, then the key.
inline void SetFrameKeyMaterial(FrameCodingSettings* settings, const uint8_t* material) noexcept
{
    std::memcpy(settings->synchro, material, sizeof settings->synchro);
    std::memcpy(settings->key, material + sizeof settings->synchro, sizeof settings->key);
}

// Keeps appends of frames from several encoder threads in order: Wait
// blocks until this frame may be written and answers the status of the
// writes before it (filled into the fresh record it is given).
class CRImgWriteSyncronizer {
public:
    virtual uint32_t Wait(ImgStatus* status) noexcept = 0;

protected:
    ~CRImgWriteSyncronizer() = default;
};

struct FrameWindow;

class CImgFrame {
public:
    CImgFrame() noexcept;
    ~CImgFrame();
    CImgFrame(const CImgFrame&) = delete;
    CImgFrame& operator=(const CImgFrame&) = delete;

    // A scratch buffer of at least n bytes, or null.
    void* GetBuffer(uint32_t n) noexcept;
    void ReleaseBuffer(void* p) noexcept;
    void FreeBuffers() noexcept;
    void ResetView() noexcept;

    // Encodes data/extra as one frame of frameType and appends it to the
    // sink; frameOffset and frameLength tell where it went. True when the
    // status is clear afterwards.
    bool WriteFrame(IImgIO* sink, ImgStatus* status, CRImgWriteSyncronizer* waiter = nullptr) noexcept;
    // Reads the frame at offset (length 0: from its header) and leaves the
    // decoded range [wantOffset, wantOffset + wantLength) in data/dataSize.
    bool ReadFrame(IImgIO* source, uint64_t offset, uint32_t length, ImgStatus* status, uint32_t wantOffset = 0,
                   uint32_t wantLength = kFrameWholePayload) noexcept;

    FrameCodingSettings settings;
    uint8_t frameType = 0;
    uint64_t frameOffset = 0;
    uint32_t frameLength = 0;
    const uint8_t* extra = nullptr;
    uint32_t extraSize = 0;
    const uint8_t* data = nullptr;
    uint32_t dataSize = 0;
    uint32_t decodedLength = 0;

private:
    struct Slot {
        uint8_t* buffer;
        uint32_t size;
    };
    void DoWriteFrame(IImgIO* sink, ImgStatus* status, CRImgWriteSyncronizer* waiter) noexcept;
    void DoReadFrame(IImgIO* source, uint64_t offset, uint32_t length, ImgStatus* status, uint32_t wantOffset,
                     uint32_t wantLength) noexcept;

    Slot m_slots[3] = {};
    uint32_t m_busyMask = 0;
    int32_t m_nesting = 0;
};

// The frame's key check of the first 4 bytes of a payload (missing bytes
// count as 0).
uint16_t FrameKeyCheck(const uint8_t* payload, uint32_t length) noexcept;
