/*
 * Recognises file-system and partitioning structures in raw bytes and answers with a type id and a
 * weight. Each check passes one shared gate (head flag, pointers, smallest size), hands the bytes
 * to a parser or plausibility test, and fills the match only after that has passed, so a refused
 * candidate leaves the match untouched. RegisterFsStructChecks binds each function to one slot.
 */
#include "engine/fat/fs_struct_checks.h"

#include "engine/drives/mbr_check.h"
#include "engine/drives/partition_layouts.h"
#include "engine/fat/fat_boot_sector.h"
#include "engine/fat/fat_dir_entry.h"
#include "engine/fat/fat_dir_quality.h"
#include "engine/fat/fat_table.h"
#include "engine/fat/fs_struct_tests.h"
#include "engine/filetypes/builtin_check_slots.h"
#include "engine/io/hfs_node_check.h"

namespace {

// The high byte is the exponent: 0x0A for 2^10, 0x08 for 2^8.
constexpr MatchWeight kWeight10 = 0x0A01;
constexpr MatchWeight kWeight8 = 0x0801;

const uint8_t* Bytes(CBufRef data) noexcept { return static_cast<const uint8_t*>(data.data); }

// Tests result as well, so that Report can write through it unchecked.
bool Usable(CBufRef data, FileTypeMatch* result, bool head, uint32_t minimum) noexcept
{
    return head && data.data != nullptr && result != nullptr && data.size >= minimum;
}

bool Report(FileTypeMatch* result, const char* type, MatchWeight weight = kWeight10) noexcept
{
    result->typeId = FileTypeId(type);
    result->weight = weight;
    result->size = kUnknownFileSize;
    return true;
}

}  // namespace

bool CheckBsdSliceTable(CBufRef data, FileTypeMatch* result, bool head) noexcept
{
    if (!Usable(data, result, head, kBsdLabelMinSize)) return false;
    const uint8_t* b = Bytes(data);
    // The label carries its magic in two places; asking for both keeps a chance match of one from
    // passing.
    if (Le32(b, kBsdLabelMagic) != kBsdLabelMagicValue || Le32(b, kBsdLabelMagic2) != kBsdLabelMagicValue) return false;
    return Report(result, "ICES");
}

bool CheckMasterBootRecord(CBufRef data, FileTypeMatch* result, bool head) noexcept
{
    if (!Usable(data, result, head, 1)) return false;
    MbrCheckResult counts{};
    // Nothing past the first 512 bytes counts, however long the buffer; a shorter one is passed on
    // with its real size.
    const uint32_t size = data.size < 512 ? data.size : 512;
    if (!CheckMbrSector(Bytes(data), size, 0xFFFFFFFF, &counts) || !MbrSectorVerdict(counts, false)) return false;
    return Report(result, "ABLG", kWeight8);
}

bool CheckHfsBTreeNode(CBufRef data, FileTypeMatch* result, bool head) noexcept
{
    if (!Usable(data, result, head, 512) || CheckHfsNodeSize(Bytes(data), data.size) == 0) return false;
    return Report(result, "NODE");
}

bool CheckHfsVolumeHeader(CBufRef data, FileTypeMatch* result, bool head) noexcept
{
    // The gate asks for the smaller structure only. The HFS+ test refuses anything under 512 bytes
    // by itself, so 200 bytes can still match as a master directory block.
    if (!Usable(data, result, head, kMdbReadSize)) return false;
    if (!TestHfsPlusVolumeHeader(Bytes(data), data.size) && !TestHfsMasterDirectoryBlock(Bytes(data), data.size))
        return false;
    return Report(result, "ADER");
}

bool CheckUfsSuperBlock(CBufRef data, FileTypeMatch* result, bool head) noexcept
{
    if (!Usable(data, result, head, kUfsReadSize) || !TestUfsSuperBlock(Bytes(data), data.size)) return false;
    return Report(result, "LOCL");
}

bool CheckExtSuperBlock(CBufRef data, FileTypeMatch* result, bool head) noexcept
{
    if (!Usable(data, result, head, kExtReadSize) || !TestExt2SuperBlock(Bytes(data), data.size)) return false;
    return Report(result, "LOCK");
}

bool CheckFatDirEntry(CBufRef data, FileTypeMatch* result, bool head) noexcept
{
    if (!Usable(data, result, head, kFatDirEntrySize)) return false;
    // Whole entries only: 100 bytes are scored as 96, three entries of 32.
    const uint32_t length = data.size / kFatDirEntrySize * kFatDirEntrySize;
    CFatDirQuality exFat(64, 0x0FFFFFFF, false);
    exFat.Evaluate(Bytes(data), length, false, nullptr, nullptr, 0, nullptr, 0);
    // The exFAT reading comes first and wins: data that scores -10 or better under both readings
    // is reported as _REE.
    if (exFat.Quality() >= -10) return Report(result, "_REE");
    CFatDirQuality fat(32, 0x0FFFFFFF, false);
    fat.Evaluate(Bytes(data), length, false, nullptr, nullptr, 0, nullptr, 0);
    if (fat.Quality() < -10) return false;
    SFatLfnSlot slot;
    // The first entry alone decides between the two types.
    return Report(result, DecodeLfnSlot(Bytes(data), &slot) ? "NAME" : "_REC");
}

bool CheckFatTable(CBufRef data, FileTypeMatch* result, bool head) noexcept
{
    if (!Usable(data, result, head, 1)) return false;
    SFatPieceResult piece;
    if (!TestFatPiece(&piece, Bytes(data), data.size, false)) return false;
    // The width is the one the test found in the data; whatever is neither 12 nor 16 becomes ABLH.
    return Report(result, piece.bits == 12 ? "ABLE" : piece.bits == 16 ? "ABLF" : "ABLH");
}

bool CheckFatBootSector(CBufRef data, FileTypeMatch* result, bool head) noexcept
{
    if (!Usable(data, result, head, kBpbCommonSize)) return false;
    SFatParams params;
    if (!ParseFatBootSector(&params, data, true)) return false;
    switch (params.bits) {
    case 12:
    case 16:
        return Report(result, "_SEC");
    case 32:
        return Report(result, "_SED");
    case kFatBitsExFat:
        return Report(result, "_SEF");
    case kFatBitsBitLocker:
        // Report builds its id from a string, while this one is a number, so the fields are set
        // here and must follow any change to Report.
        result->typeId = 0x5F28471D;
        result->weight = kWeight10;
        result->size = kUnknownFileSize;
        return true;
    default:
        return false;
    }
}

void RegisterFsStructChecks() noexcept
{
    // A slot's id need not be the type reported: the check bound under _SEC can also answer _SED
    // or _SEF.
    SetBuiltinFileTypeCheck(FileTypeId("_SEC"), &CheckFatBootSector);
    SetBuiltinFileTypeCheck(FileTypeId("ABLE"), &CheckFatTable);
    SetBuiltinFileTypeCheck(FileTypeId("_REC"), &CheckFatDirEntry);
    SetBuiltinFileTypeCheck(FileTypeId("LOCK"), &CheckExtSuperBlock);
    SetBuiltinFileTypeCheck(FileTypeId("LOCL"), &CheckUfsSuperBlock);
    SetBuiltinFileTypeCheck(FileTypeId("ADER"), &CheckHfsVolumeHeader);
    SetBuiltinFileTypeCheck(FileTypeId("NODE"), &CheckHfsBTreeNode);
    SetBuiltinFileTypeCheck(FileTypeId("ABLG"), &CheckMasterBootRecord);
    SetBuiltinFileTypeCheck(FileTypeId("ICES"), &CheckBsdSliceTable);
}
