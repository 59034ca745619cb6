// libFuzzer target for drive definitions read from outside: the input is
// a stream of saved info records, turned into definitions by the info
// importer and imported into a drive array (whose relations databases and
// calculators then act on whatever relations, rules and keys the records
// carry) and into a numbered list; the same bytes are also handed to the
// drive object-definitions importer. Nothing may read out of bounds, every
// import must report success for a valid target, and every entry of the
// array must carry its own index.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/drives/drive_array.h"
#include "engine/drives/drive_defs_import.h"
#include "engine/drives/obj_defs_rebuild.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_importer.h"

namespace {

void Check(bool condition)
{
    if (!condition) std::abort();
}

constexpr uint32_t kMaxDefinitions = 24;

// Remembers which sets the stream created, so holes stay holes.
class CollectingImporter : public CRInfosImporter {
public:
    CollectingImporter() noexcept : CRInfosImporter(kMaxDefinitions) {}
    std::vector<IRInfos*> items = std::vector<IRInfos*>(kMaxDefinitions, nullptr);

protected:
    void OnObjectCreated(uint32_t objectIndex, IRInfosRW* infos) noexcept override
    {
        if (objectIndex < items.size()) items[objectIndex] = infos;
    }
};

void ImportIntoArray(const SDriveDefinitions& definitions, uint32_t flags)
{
    if_ptr<IRDriveArray> array(CreateDriveArray());
    Check(bool(array));
    if_ptr<IRInfosRW> computer(CreateObjInfos(8, 0x810, nullptr));
    Check(bool(computer));
    const int32_t computerIndex = array->SetDrive(computer.get(), -1, nullptr);
    Check(computerIndex == 0);
    const SDriveImportTarget target{kDriveImportToArray, flags, array.get(), uint64_t(computerIndex)};
    Check(ImportDrivesIntoArray(&definitions, &target));
    for (uint32_t i = 0; i < array->GetCount(); ++i) {
        if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(i), IID_IRInfos)));
        uint32_t index = 0;
        if (infos && infos->GetInfoSize(DI_ARR_IDX) != kInfoSizeAbsent) {
            Check(QueryInfoDword(infos.get(), DI_ARR_IDX, index));
            Check(index == i);
        }
    }
}

void ImportIntoList(const SDriveDefinitions& definitions)
{
    CRInfosImporter list(4 * kMaxDefinitions);
    Check(list.GetInfos(2) != nullptr);
    const SDriveImportTarget target{kDriveImportToList, kDriveImportCopyComputer, &list, 2};
    Check(ImportDrivesIntoArray(&definitions, &target));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 65536) return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    // A block of exactly the input's size, so a read past it is caught.
    auto* block = static_cast<uint8_t*>(std::malloc(size != 0 ? size : 1));
    Check(block != nullptr);
    if (size != 0) std::memcpy(block, data, size);

    if ((mode & 0x80) != 0) {
        IRIO* root = RebuildFromObjectDefinitions(block, size, nullptr);
        if (root != nullptr) {
            Check(root->GetSize() >= 0);
            root->Release();
        }
    } else {
        CollectingImporter importer;
        bool end = false;
        importer.ImportRecords(CBufRef(block, uint32_t(size)), &end);
        const SDriveDefinitions definitions{kMaxDefinitions, importer.items.data()};
        ImportIntoArray(definitions, mode & kDriveImportCopyComputer);
        ImportIntoList(definitions);
    }
    std::free(block);
    return 0;
}
