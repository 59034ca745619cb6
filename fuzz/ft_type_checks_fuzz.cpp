#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <cstring>

#include "engine/filetypes/formats/gzip.h"
#include "engine/filetypes/formats/smacker.h"
#include "engine/filetypes/type_checks.h"

// The checks on the input as a head and as a tail; then the input split at
// its first zero byte into a pattern and a text for the pattern matcher.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const CBufRef span(static_cast<const void*>(data), uint32_t(size));
    const FileTypeCheckFn checks[] = {&CheckDbaseTable, &CheckDosExecutable, &CheckMpegAudio,    &CheckPdfDocument,
                                      &CheckMpegStream, &CheckGzipHeader,    &CheckSmackerHeader};
    for (FileTypeCheckFn check : checks)
        for (bool head : {true, false}) {
            FileTypeMatch match;
            check(span, &match, head);
        }
    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t patternLength = zero != nullptr ? size_t(zero - data) : size;
    if (patternLength > 24) return 0;  // every class tries each split: keep the work bounded
    const char* text = reinterpret_cast<const char*>(data) + patternLength + (zero != nullptr ? 1 : 0);
    const size_t textLength = size - patternLength - (zero != nullptr ? 1 : 0);
    CADynArray<PatternPiece> pieces;
    MatchPattern(&pieces, text, int32_t(textLength > 4096 ? 4096 : textLength), reinterpret_cast<const char*>(data),
                 int32_t(patternLength));
    for (const PatternPiece& piece : pieces)
        if (piece.text < text || piece.text + piece.length > text + textLength) __builtin_trap();
    FindBytes(data, uint32_t(size), "endobj", 6);
    return 0;
}
