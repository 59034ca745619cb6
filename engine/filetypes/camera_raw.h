// Validators of the compressed sensor data of two camera makes whose TIFF
// directories point to the data without its length: Panasonic RW2 and the
// Sony A100. Each decodes the data with the camera's own scheme, keeping no
// pixel, and reports where a complete image ends; a value out of range means
// the data is not (or no longer) the image. The data given to a call always
// starts where the previous call stopped.
#pragma once

#include <cstdint>

#include "engine/runtime/dyn_array.h"

constexpr uint32_t kRawInvalid = 0;
constexpr uint32_t kRawMoreData = 1;
constexpr uint32_t kRawDone = 2;

struct RawResult {
    uint32_t status;
    uint32_t consumed;
};

// Visible width and height of a Panasonic sensor of width w and height h.
void AdjustPanasonicDimensions(uint16_t w, uint16_t h, uint16_t* visibleWidth, uint16_t* height) noexcept;

class PanasonicRawDecoder {
public:
    void Init(uint16_t sensorWidth, uint16_t sensorHeight) noexcept;
    RawResult Validate(const uint8_t* data, uint32_t size) noexcept;

    uint16_t height = 0, visibleWidth = 0, rawWidth = 0;
    int32_t row = 0, column = 0;

private:
    // The data come in blocks of this size, each stored rotated: its bytes
    // from kSplit on first, then those before it.
    static constexpr uint32_t kBlockSize = 0x4000;
    static constexpr uint32_t kSplit = 0x2008;

    struct BitState {
        uint32_t position, bits, shift;
        int32_t prediction[2];
        uint32_t nonZero[2];
    };
    uint32_t Bits(BitState& s, uint32_t count) noexcept;
    uint32_t Pixel(BitState& s, int32_t column) noexcept;

    uint32_t m_split = kSplit;
    BitState m_state = {};
    const uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
    // One block and a zero byte after it: the 16-bit read at its last byte
    // takes that zero as its high half.
    uint8_t m_block[kBlockSize + 1] = {};
};

class SonyRawDecoder {
public:
    SonyRawDecoder() noexcept;
    void Init(uint16_t rawHeight, uint16_t rawWidth, bool a100) noexcept;
    RawResult Validate(const uint8_t* data, uint32_t size) noexcept;

    uint16_t height = 0, width = 0;
    int32_t row = 0, column = 0;

private:
    struct Reader {
        uint32_t position, buffer;
        int32_t count;
        bool stop;
        bool ranPast;
        int32_t sum;
    };
    bool Fill(Reader& r, int32_t need) noexcept;
    bool ReadBits(Reader& r, int32_t count, uint32_t* value) noexcept;
    bool ReadCode(Reader& r, uint32_t* value) noexcept;
    bool Difference(Reader& r) noexcept;
    uint8_t ByteAt(uint32_t index, bool* past) const noexcept;

    CADynArray<uint8_t> m_carry;
    const uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
    Reader m_reader = {};
    uint16_t m_table[32768];
};
