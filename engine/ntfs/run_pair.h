// The codec of one NTFS mapping pair: a header byte whose low nibble is
// the size L of the run length and whose high nibble is the size O of the
// signed cluster offset relative to the previous run, then the two fields.
// L = 0 ends a run list; O = 0 is a sparse run. Decoding reads only within
// the cursor's bytes; a pair that claims more bytes than remain reads
// nothing and still answers its size, so the caller sees the overrun.
#pragma once

#include <cstdint>

struct SRunCursor {
    const uint8_t* bytes;
    uint64_t remaining;
};

struct SRunPair {
    uint64_t length = 0;    // clusters, from min(L, 8) bytes
    int64_t delta = 0;      // from min(O, 8) bytes, sign-extended from the last
    bool sparse = false;    // O = 0
    bool overLong = false;  // L or O above 8
};

// 1 + L + O, 0 at the end marker, -1 without bytes.
int8_t DecodeRunPair(SRunCursor cursor, SRunPair* pair) noexcept;

struct SRunWriteCursor {
    uint8_t* bytes;
    uint64_t remaining;
};

// Writes the pair with the fewest bytes that keep each value's sign (at
// least one; none for the offset of a sparse run); answers its size, and
// writes nothing when fewer bytes remain.
uint32_t EncodeRunPair(SRunWriteCursor cursor, int64_t delta, uint64_t length, bool sparse) noexcept;
