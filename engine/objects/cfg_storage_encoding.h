// The encoding layer of the product's configuration files (the portable
// marker and the emergency file): the image in an envelope that tells a
// configuration file from any other file and finds damage.
//
// Envelope, little-endian: the four bytes "QMC1", the image length (32-bit),
// the CRC-32 of the image (32-bit), then the image. Decoding fails for a
// wrong mark, a length beyond the input or a CRC that does not match; bytes
// after the image (such as the zero fill of a fixed buffer) are ignored.
#pragma once

#include <cstdint>

#include "engine/objects/cfg_core.h"

class CCfgChecksumEncoding final : public CCfgEncodingLayer {
public:
    static constexpr uint32_t kHeaderSize = 12;

    bool Transform(uint32_t direction, const void* input, uint32_t inputLength, void* output,
                   uint32_t* outLength) noexcept override;
};

// The process-wide instance the product's file storages use; it holds no
// state.
CCfgEncodingLayer* GetCfgFileEncoding() noexcept;
