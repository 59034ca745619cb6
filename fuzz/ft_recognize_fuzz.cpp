/*
 * Registers a small table of file types, then recognizes each input with recognizers 0 and 1 and
 * traps when their answers break a rule. A found type must carry an id, must match what a
 * brute-force search finds, and must not be ruled out by the look at the first sector alone. The
 * table has to be filled before a recognizer is asked, and it stays in place for all later inputs.
 */
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "engine/filetypes/file_type_recognizer.h"
#include "engine/filetypes/file_type_registry.h"
#include "engine/filetypes/tests/brute_force_recognize.h"
#include "engine/filetypes/text_parsers.h"
#include "engine/filetypes/type_checks.h"

namespace {

void Type(uint32_t id, uint32_t flags, int32_t offset, const char* signature, uint32_t length,
          FileTypeCheckFn check = nullptr)
{
    BeginFileType(id, 3, flags);
    // A type without a signature rests on its check alone, as TXTA does below.
    if (signature != nullptr)
        AddFileTypeSignature(id, offset, length, reinterpret_cast<const uint8_t*>(signature), kHeadTopSet);
    if (check != nullptr) SetFileTypeCheck(id, check);
    CommitFileType(id);
}

bool Registered()
{
    Type(FileTypeId("ZIP"), 0, 0, "PK\x03\x04", 4);
    Type(FileTypeId("NTFS"), 0, 3, "NTFS    ", 8);
    Type(FileTypeId("EXT"), 0, 1080, "\x53\xEF", 2);
    Type(FileTypeId("TAR"), 0, 257, "ustar", 5);
    Type(FileTypeId("_EXE"), 0, 0, "MZ", 2, &CheckDosExecutable);
    Type(FileTypeId("PDF"), 0, 0, "%PDF-", 5, &CheckPdfDocument);
    Type(FileTypeId("_MPG"), 0, 0, "\xFF", 1, &CheckMpegAudio);
    Type(FileTypeId("TXTA"), TXT_ANSI, 0, nullptr, 0, &CheckAnsiText);
    const uint32_t any = FileTypeId("CPIO");
    BeginFileType(any, 3, 0);
    // No input can hold both 070701 and 070707 at offset 0, so the two go into an any-of set
    // instead of straight into the top set.
    const uint32_t set = NewFileTypeAnyOfSet(any, 1, kHeadTopSet);
    AddFileTypeSignature(any, 0, 6, reinterpret_cast<const uint8_t*>("070701"), set);
    AddFileTypeSignature(any, 0, 6, reinterpret_cast<const uint8_t*>("070707"), set);
    CommitFileType(any);
    BeginFileType(0x80000001, 0x80000001, 0);
    AddFileTypeSignatureRange(0x80000001, 0, 200, 3, reinterpret_cast<const uint8_t*>("QmK"), kHeadTopSet);
    CommitFileType(0x80000001);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The static initializer runs on the first input only, so the types are not begun and
    // committed again for each one.
    static const bool registered = Registered();
    (void)registered;
    const CBufRef span(static_cast<const void*>(data), uint32_t(size));
    for (uint32_t kind : {0u, 1u}) {
        FileTypeMatch match;
        const CRFileType* type = GetFileTypesRecognizer(kind)->Recognize(span, &match);
        if (type != nullptr && match.typeId == 0) __builtin_trap();
        if (size >= 8) {
            FileTypeMatch slow;
            // This also runs when nothing was recognized: both matches must then still agree on
            // id, window start and weight.
            if (BruteForceRecognize(*GetFileTypesRecognizer(kind), span, &slow) != type ||
                slow.typeId != match.typeId || slow.windowStart != match.windowStart || !(slow.weight == match.weight))
                __builtin_trap();
        }
        // A sector's own answer never turns away a type found in a span
        // that starts with it.
        const auto* recognizer = static_cast<const CRFileTypesRecognizerImp*>(GetFileTypesRecognizer(kind));
        // MayStartInSector takes no length, so it is asked only when 512 bytes are there to read.
        if (type != nullptr && size >= 512 && !recognizer->MayStartInSector(data)) __builtin_trap();
    }
    return 0;
}
