// Electronic Arts audio streams (.asf, .mus): a chain of blocks, each a
// 4-byte tag and its size (little-endian, on some consoles big-endian) (the 8 bytes of both included): the
// header "SCHl" (its patch of the sound's parameters), an optional count
// "SCCl", the data blocks "SCDl", loop blocks "SCLl", and "SCEl" at the end
// (a movie's video blocks, tagged alike, run between them).
#pragma once

#include <cstdint>

#include "engine/filetypes/file_type.h"

// The row's check: a header of a few kilobytes at most and a tagged block
// after it; the size when the span holds the chain to its end block.
bool CheckEaAudio(CBufRef span, FileTypeMatch* result, bool head) noexcept;
