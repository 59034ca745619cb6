// The streaming payload decoders of the frame reader and the byte window
// they work in. A decoder takes a chunk of its input that starts at its
// consumed position, may rewrite it in place (CRC-32, GOST) or replace it
// with a chunk of its own output (zlib), and answers a status code.
#pragma once

#include <zlib.h>

#include <cstdint>

#include "engine/images/gost.h"

constexpr uint32_t kDecoderGap = 0x12307E;
constexpr uint32_t kDecoderBeyondInput = 0x12307F;
constexpr uint32_t kDecoderNoOutputWindow = 0xA0003077;
constexpr uint32_t kDecoderNoInputOrRoom = 0xA0003078;
constexpr uint32_t kFrameNoProgress = 0xA0003079;
constexpr uint32_t kFrameMarkOutside = 0xA000307A;
constexpr uint32_t kFrameChunkOutside = 0xA000307B;
constexpr uint32_t kFrameWantMarkOutside = 0xA000307C;
constexpr uint32_t kFrameResultOutside = 0xA000307D;
// zlib never expands data more than this many times.
constexpr uint64_t kZlibMaxRatio = 1032;

struct FrameWindow {
    uint8_t* buffer = nullptr;
    uint32_t capacity = 0;
    uint32_t base = 0;  // stream position of buffer[0]
    uint32_t used = 0;
    uint8_t* mark = nullptr;

    bool Holds(const uint8_t* p) const noexcept { return buffer != nullptr && p >= buffer && p <= buffer + used; }
    void Compact() noexcept;
    // False for an address outside buffer..buffer + used.
    bool SetMark(uint8_t* p) noexcept;
};

struct FrameChunk {
    uint8_t* pointer;
    uint32_t length;
};

class CFrameDecoder {
public:
    virtual uint32_t Decode(FrameChunk* chunk, uint32_t* outPosition) noexcept = 0;
    virtual void SetOutputBuffer(FrameWindow* window) noexcept { (void)window; }
    virtual ~CFrameDecoder() = default;

    bool ready = false;
    uint32_t consumed = 0;
    uint32_t inputLength = 0;
};

class CFrameDecoderCrc32 final : public CFrameDecoder {
public:
    CFrameDecoderCrc32(uint32_t expected, uint32_t length) noexcept;
    uint32_t Decode(FrameChunk* chunk, uint32_t* outPosition) noexcept override;

private:
    uint32_t m_expected;
    uint32_t m_running = 0;  // zlib's form of the running CRC
};

class CFrameDecoderGost final : public CFrameDecoder {
public:
    CFrameDecoderGost(uint16_t keyCheck, uint16_t padLength, uint32_t length, const uint8_t synchro[8],
                      const uint8_t key[32]) noexcept;
    ~CFrameDecoderGost() override;
    uint32_t Decode(FrameChunk* chunk, uint32_t* outPosition) noexcept override;
    uint16_t PadLength() const noexcept { return m_padLength; }
    // End of the deciphered bytes handed on so far (padding excluded).
    uint32_t OutputEnd() const noexcept
    {
        return consumed < inputLength - m_padLength ? consumed : inputLength - m_padLength;
    }

private:
    uint16_t m_keyCheck;
    uint16_t m_padLength;
    GostGammaState m_state;
};

class CFrameDecoderZip final : public CFrameDecoder {
public:
    CFrameDecoderZip(uint32_t expectedLength, uint32_t length) noexcept;
    ~CFrameDecoderZip() override;
    uint32_t Decode(FrameChunk* chunk, uint32_t* outPosition) noexcept override;
    void SetOutputBuffer(FrameWindow* window) noexcept override { m_window = window; }
    uint32_t ExpectedLength() const noexcept { return m_expected; }
    FrameWindow* Window() const noexcept { return m_window; }

private:
    uint32_t m_expected;
    uint32_t m_produced = 0;
    bool m_initialised = false;
    bool m_ended = false;
    z_stream m_stream{};
    FrameWindow* m_window = nullptr;
};
