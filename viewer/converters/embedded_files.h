// The packed embedded files, generated at build time by pack_resource:
// each is a zlib stream whose every byte is XORed with kEmbeddedFileMask.
#pragma once

#include <cstdint>

constexpr unsigned char kEmbeddedFileMask = 0xA7;

struct EmbeddedFileData {
    const unsigned char* packed;
    uint32_t packedSize;
    uint32_t loadedSize;
};

extern const EmbeddedFileData kEmbeddedWvHtml;
extern const EmbeddedFileData kEmbeddedDocxStylesheet;
