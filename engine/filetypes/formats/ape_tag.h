// An APEv2 tag that writers of lossless audio (Monkey's Audio, True Audio,
// Musepack) append after the stream: a 32-byte header "APETAGEX", the
// version (1000 or 2000), the tag's size counting its items and its 32-byte
// footer but not the header, the item count and the flags (bit 29: this is
// the header), then 8 zero bytes.
#pragma once

#include <cstdint>

namespace ape_tag {
constexpr uint32_t kHeader = 32;
}  // namespace ape_tag

// The whole tag's length (header, items, footer) when the 32 bytes at `b`
// are a tag's header; 0 otherwise.
uint32_t ApeTagLength(const uint8_t* b) noexcept;
