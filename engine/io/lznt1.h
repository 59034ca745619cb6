// LZNT1, the compression of NTFS compression units.
//
// A unit's stored bytes are a run of chunks, each with a 16-bit header:
// bits 0-11 the chunk's size minus 3 (header included), bits 12-14 the
// signature 3, bit 15 set for a compressed chunk; a zero size ends the
// data. Every chunk stands for 4096 bytes of output: an uncompressed one
// holds them as they are, a compressed one as groups of a flag byte and
// eight items (a literal byte, or a 16-bit back reference whose split
// between length and displacement depends on the position in the chunk).
// A chunk that expands to less than 4096 bytes is followed by zeros.
//
// The input is outside data: every length and displacement is checked; the
// output never passes its limit, and decoding stops with success when the
// output is full.
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes [input, end) into output[0, limit); bytes not produced by a chunk
// (a short chunk's tail, everything after the last chunk) are zero. False,
// with "Invalid data to decompress" logged, for a header, a token or a
// length that does not fit the format.
bool DecompressLznt1(const uint8_t* input, const uint8_t* end, uint8_t* output, uint32_t limit) noexcept;
