// Positioned reads of several pieces at once.
//
// A drive object reads a long request in pieces no longer than its device
// takes in one transfer. Read one after the other, the pieces reach the
// device one at a time, each only after the one before has come back, where
// one long pread hands the kernel all its parts at once. ReadFilePieces
// hands the kernel every piece in one submission (io_uring), so the device
// has them in flight side by side; where the system offers no io_uring (an
// older kernel, a sandbox that refuses it) the pieces are read one after
// the other, as pread would read them.
#pragma once

#include <cstdint>

#include "platform/win32/handle.h"
#include "platform/win32/win_types.h"

// The most pieces one call reads.
constexpr uint32_t kMaxFilePieces = 32;

// Reads `pieces` (at most kMaxFilePieces) pieces of `pieceBytes` bytes each,
// back to back from `offset` of the file, into `buffer`, back to back.
// Answers how many pieces, from the first on, came back whole; what the
// pieces after the first one that came back short hold is not to be used
// (the caller reads that one again on its own, which tells its error). A
// handle whose transfers need alignment needs it of the buffer, the offset
// and the piece length as for ReadFile. Only handles of files and block
// devices readable by the caller are read; others answer 0.
uint32_t ReadFilePieces(HANDLE file, void* buffer, uint64_t offset, uint32_t pieceBytes, uint32_t pieces) noexcept;

// Test hook: true makes ReadFilePieces read one piece after the other as
// where no io_uring is offered; false gives it back.
void SetFilePiecesOneByOneForTest(bool oneByOne) noexcept;
// For tests: the most pieces one call had in flight together since the
// last call (1 for pieces read one by one, 0 when none was read), and a
// new count.
uint32_t TakeFilePiecesTogetherPeak() noexcept;
