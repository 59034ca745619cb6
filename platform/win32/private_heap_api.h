// A private heap shaped after HeapCreate and friends: one anonymous mapping
// with its own first-fit block list and lock, so that memory prepared for a
// crash survives a damaged process heap. Nothing of it touches malloc, and
// every call is async-signal-safe.
#pragma once

#include "platform/win32/win_types.h"

constexpr DWORD HEAP_ZERO_MEMORY = 0x08;

// A heap over one anonymous mapping of `maximumSize` bytes (0: 16 MiB),
// with its own first-fit block list and lock; nothing of it touches malloc.
HANDLE HeapCreate(DWORD options, SIZE_T initialSize, SIZE_T maximumSize) noexcept;
BOOL HeapDestroy(HANDLE heap) noexcept;
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) noexcept;
LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes) noexcept;
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block) noexcept;
// Usable size of a block; (SIZE_T)-1 for a bad block.
SIZE_T HeapSize(HANDLE heap, DWORD flags, LPCVOID block) noexcept;
