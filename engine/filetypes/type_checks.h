// Check callbacks of the types whose signature alone is weak evidence:
// dBASE tables, DOS and Windows executables, MPEG audio streams, PDF
// documents, TrueVision pictures, Kodak PhotoCD image packs, Matroska/WebM
// media and MPEG program and video streams (the text checks are in
// text_parsers.h, those of the formats of formats/ in their own files). Each confirms or
// refutes a match, may change its weight and type and may state the size.
#pragma once

#include <cstdint>

#include "engine/filetypes/file_type.h"
#include "engine/runtime/dyn_array.h"

bool CheckDbaseTable(CBufRef span, FileTypeMatch* result, bool head) noexcept;
bool CheckDosExecutable(CBufRef span, FileTypeMatch* result, bool head) noexcept;
bool CheckMpegAudio(CBufRef span, FileTypeMatch* result, bool head) noexcept;
bool CheckPdfDocument(CBufRef span, FileTypeMatch* result, bool head) noexcept;
bool CheckTrueVisionImage(CBufRef span, FileTypeMatch* result, bool head) noexcept;
bool CheckPhotoCd(CBufRef span, FileTypeMatch* result, bool head) noexcept;
bool CheckMatroska(CBufRef span, FileTypeMatch* result, bool head) noexcept;
bool CheckMpegStream(CBufRef span, FileTypeMatch* result, bool head) noexcept;

// Position of the first occurrence of the bytes, or -1.
int64_t FindBytes(const uint8_t* data, uint32_t size, const char* text, uint32_t length) noexcept;

struct PatternPiece {
    const char* text;
    uint32_t length;
};

// The check patterns: a byte below 0x20 (as a signed byte) whose low three
// bits are 1 any character, 2 white space, 3 decimal digit or 4 letter or
// digit is a class (0x08 negates it, 0x10 captures what it matches); any
// other byte is itself. A class takes one or more characters, greedily at
// the pattern's end and as few as possible elsewhere; the text may go on
// after the pattern. Captured runs are appended to the pieces. A negative
// length means up to the terminator.
bool MatchPattern(CADynArray<PatternPiece>* pieces, const char* text, int32_t textLength, const char* pattern,
                  int32_t patternLength) noexcept;
