#pragma once

#include <cstdint>

#include "engine/filetypes/chain_parser.h"

// FLAC: the metadata blocks, then the frames, each header found by its sync
// code, CRC-8 and number; the last frame (by the stream's sample count) is
// decoded to its end and its CRC-16 checked.
class CRFTParserFlac : public CRFTChainParser {
public:
    ~CRFTParserFlac() override;
    static constexpr uint64_t kMaxFrame = uint64_t(1) << 24;

protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;

private:
    struct FrameHeader {
        uint32_t length = 0;  // bytes, CRC-8 included
        uint32_t blockSize = 0, channels = 0, assignment = 0, bits = 0;
        uint64_t number = 0;
        bool variable = false;
    };
    // 1: a header of `length` bytes; 0: none; kNeedMore: more bytes needed.
    static constexpr int kNeedMore = -1;
    int ReadFrameHeader(const uint8_t* b, uint32_t n, FrameHeader* h) const noexcept;
    bool Expected(const FrameHeader& h) const noexcept;
    // The frame's length without its CRC-16; 0: cut (more bytes needed);
    // kBad: not a frame.
    static constexpr uint64_t kBad = ~uint64_t(0);
    uint64_t DecodedLength(const uint8_t* frame, uint64_t size) const noexcept;

    uint32_t m_minBlock = 0, m_maxBlock = 0, m_maxFrame = 0, m_bits = 0, m_channels = 0;
    uint64_t m_samples = 0;      // the stream's total, 0: unknown
    uint64_t m_next = 0;         // the first sample of the next frame
    uint64_t m_frames = 0;       // frames seen
    uint64_t m_frameAt = 0;      // where the current frame began
    FrameHeader m_last;          // the last frame's header
    uint8_t* m_frame = nullptr;  // the last frame's bytes, collected
    uint64_t m_have = 0, m_limit = 0;
};

CRFTParser* CreateParserFlac(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;

// The row's check: the first metadata block is a STREAMINFO block of 34
// bytes whose block sizes, sample rate and sample size a stream can have.
bool CheckFlacStreamInfo(CBufRef span, FileTypeMatch* result, bool head) noexcept;
