// The analysis over scan items read from hostile stored forms: the input is
// a list of chunks {group selector (1 byte), length (2 bytes, little
// endian), stored items}, each imported into the NTFS, FAT or file-type
// group of a recognising scanner; then the NTFS and FAT analyzers run, with
// and without the candidate selection.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/fat/fat_analyzer.h"
#include "engine/fat/fat_scan_items.h"
#include "engine/fat/fat_scanners.h"
#include "engine/ntfs/ntfs_analyzer.h"
#include "engine/ntfs/ntfs_scan_items.h"
#include "engine/ntfs/ntfs_scanner.h"
#include "engine/objects/if_ptr.h"
#include "engine/scan/drive_recognize.h"
#include "engine/scan/file_type_array.h"
#include "engine/scan/subj_database.h"
#include "fuzz/analysis_plugins.h"

namespace {

using analysis_plugins::CAnalyzePlugins;
using analysis_plugins::CScanPlugins;

CScanPlugins g_scan;
CAnalyzePlugins g_ntfs(true);
CAnalyzePlugins g_fat(false);

constexpr uint32_t kGroups[] = {kFatFatsGroupId,       kFatDirsGroupId,   kFatPartsGroupId, kNtfsFilesGroupId,
                                kNtfsIdxAllocsGroupId, kNtfsPartsGroupId, kFileTypeGroupId};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GetScanHandlerDatabase().Add(&g_scan, 0);
    GetAnalyzeHandlerDatabase().Add(&g_ntfs, 0);
    GetAnalyzeHandlerDatabase().Add(&g_fat, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024) return 0;
    if_ptr<IRInterface> object(CreateDriveRecognize(nullptr));
    if (!object) return 0;
    auto* recognizer = static_cast<CRDriveRecognize*>(static_cast<IRObj*>(object.get()));
    size_t at = 0;
    while (at + 3 <= size) {
        const uint32_t group = kGroups[data[at] % (sizeof kGroups / sizeof kGroups[0])];
        size_t length = size_t(data[at + 1]) | size_t(data[at + 2]) << 8;
        at += 3;
        if (length > size - at) length = size - at;
        if (CScanGroupInt* target = recognizer->FindGroup(group))
            target->Import(CBufRef(data + at, uint32_t(length)), group, 0);
        at += length;
    }
    recognizer->Analyse(0);
    recognizer->Analyse(kAnalyseSelected | kAnalyseKeepUnconfirmed);
    recognizer->Analyse(kNtfsAnalyseBootVariant);
    return 0;
}
