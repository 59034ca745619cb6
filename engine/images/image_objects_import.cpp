/*
 * The entry table is walked once: info frames go to the importer, and two maps are filled, one
 * from importer index to object number, the other from object number to data kind. Later passes
 * join the two maps on each object, spread marks from objects with data to their parents, and
 * derive the final flags from those marks. The passes depend on this order, since each reads items
 * the one before it wrote. Sessions are collected as importer indexes, not object numbers.
 */
#include "engine/images/image_objects_import.h"

#include <cstring>

#include "engine/drives/drive_info_copy.h"
#include "engine/drives/drive_relations.h"
#include "engine/images/image_sessions.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/hash_map.h"
#include "engine/objects/object_types.h"

namespace {

constexpr uint32_t kComputerTypeImage = 3;
constexpr uint32_t kDefaultSessionFlags = 0x8F0;
constexpr uint32_t kMapBuckets = 117;
constexpr uint32_t kFlagsCleared = 0x8D00;
constexpr uint32_t kFlagsNoData = 0x25;
constexpr uint32_t kFlagsData = 0x5;
constexpr uint32_t kFlagsDataDisk = 0x4;

// Values the imaging run left that mean nothing in the image.
constexpr InfoId kStaleIds[] = {DI_SNAPSHOT_TYPE,     DI_NCLT_REM_NUM,    DI_IMG_OBJ_NUM,
                                DI_IMG_IO_OBJ_TYPE,   DI_IMG_IO_CHILDREN, DI_VOL_CONTAINER_MIN,
                                DI_VOL_CONTAINER_MAX, DI_VOL_BOUNDS,      DI_VOL_COPY_RES};

bool Has(IRInfos* infos, InfoId id) noexcept { return infos->GetInfoSize(id) != kInfoSizeAbsent; }

// Starts from 0, so an item the query does not fill reads as 0, which the passes below take as no
// data.
uint32_t Dword(IRInfos* infos, InfoId id) noexcept
{
    uint32_t value = 0;
    QueryInfoDword(infos, id, value);
    return value;
}

bool SetEmpty(IRInfosRW* infos, InfoId id) noexcept { return infos->SetInfo(id, CBufRef(), 0, 0); }

}  // namespace

void ImportImageObjects(CRFramedImageDataRead* data, CRInfosImporter* importer, const FrameCodingSettings* coding,
                        CADynArray<uint32_t>* sessions) noexcept
{
    if (data == nullptr || importer == nullptr || sessions == nullptr) return;
    CImgFrame frame;
    if (coding != nullptr) {
        std::memcpy(frame.settings.synchro, coding->synchro, sizeof coding->synchro);
        std::memcpy(frame.settings.key, coding->key, sizeof coding->key);
    }
    frame.settings.flags = 0;
    frame.settings.level = 0;
    CTHashMap<uint32_t, uint32_t> numberOf(kMapBuckets);
    CTHashMap<uint32_t, uint32_t> dataKindOf(kMapBuckets);

    for (uint32_t i = 0; i < data->GetLoadedEntryCount(); ++i) {
        ImageFrameLocation location;
        uint32_t number = 0;
        uint8_t kind = 0;
        if (!data->GetEntry(i, &location, &number, &kind)) continue;
        // The top bit of the kind is ignored, here and in the frame's own type: 0x81 is handled
        // like 0x01.
        switch (kind & 0x7F) {
        case kImageKindInfos: {
            ImgStatus status;
            if (!frame.ReadFrame(data->GetArchive(), location.offset, location.length, &status) ||
                (frame.frameType & 0x7F) != kImageKindInfos)
                break;
            bool end = false;
            // The importer answers with the index of the object the records belong to; a negative
            // one means there is nothing to map. This index and the entry's object number are
            // separate numberings.
            const int64_t index = importer->ImportRecords(CBufRef(frame.data, frame.dataSize), &end);
            if (index >= 0 && index <= int64_t(UINT32_MAX)) numberOf.Set(uint32_t(index), number);
            break;
        }
        case OBJ_INDEX_PLAIN:
        case OBJ_INDEX_MAC:
            dataKindOf.Set(number, 1u);
            break;
        case OBJ_INDEX_SPARSE:
            dataKindOf.Set(number, 3u);
            break;
        default:
            break;
        }
    }
    frame.FreeBuffers();

    sessions->RemoveAll();
    const uint32_t count = importer->GetObjectCount();
    for (uint32_t d = 0; d < count; ++d) {
        IRInfosRW* infos = importer->FindInfos(d);
        if (infos == nullptr) continue;
        // Must come before the number and kind are set below: DI_IMG_OBJ_NUM and
        // DI_IMG_IO_OBJ_TYPE are themselves in the list, as is DI_IMG_IO_CHILDREN, which the
        // marking loop tests.
        for (InfoId id : kStaleIds) infos->DeleteInfo(id, 0, 0);
        const uint32_t* number = numberOf.Find(d);
        if (number == nullptr) continue;
        SetInfoDword(infos, DI_IMG_OBJ_NUM, number);
        if (Has(infos, DI_COMP_IMG_SESSIONS) && Dword(infos, DI_COMPUTER_TYPE) == kComputerTypeImage) {
            sessions->Append(d);
            continue;
        }
        // Looked up by object number, not by d. If the infos of index 4 came under number 9 and a
        // sparse entry also has number 9, numberOf gives 9 for 4, dataKindOf gives 3 for 9, and
        // object 4 gets kind 3.
        const uint32_t* kind = dataKindOf.Find(*number);
        if (!Has(infos, DI_COMPUTER_TYPE) && kind != nullptr) SetInfoDword(infos, DI_IMG_IO_OBJ_TYPE, kind);
    }

    // Marks climb one level per pass, from objects with data through
    // partitions and disks that lack complete data of their own.
    for (bool marked = true; marked;) {
        // Another pass is needed when a parent has a lower index than its child and was already
        // visited; the loop ends after a pass that marks nothing.
        marked = false;
        for (uint32_t d = 0; d < count; ++d) {
            IRInfosRW* infos = importer->FindInfos(d);
            if (infos == nullptr || (Dword(infos, DI_IMG_IO_OBJ_TYPE) == 0 && !Has(infos, DI_IMG_IO_CHILDREN)))
                continue;
            CADynArray<uint32_t> parents;
            ReadInfoIndexList(infos, DI_PARENTS, parents);
            for (uint32_t p : parents) {
                IRInfosRW* parent = p < count ? importer->FindInfos(p) : nullptr;
                // A parent already marked is passed over, which lets the loop end even if parents
                // refer to each other. Computers stop the climb, and a parent with its own data is
                // marked only if it carries DI_IMG_IO_LIMITED.
                if (parent == nullptr || Has(parent, DI_IMG_IO_CHILDREN) || Has(parent, DI_COMPUTER_TYPE) ||
                    (Dword(parent, DI_IMG_IO_OBJ_TYPE) != 0 && !Has(parent, DI_IMG_IO_LIMITED)))
                    continue;
                SetEmpty(parent, DI_IMG_IO_LIMITED);
                SetEmpty(parent, DI_IMG_IO_CHILDREN);
                marked = true;
            }
        }
    }

    for (uint32_t d = 0; d < count; ++d) {
        IRInfosRW* infos = importer->FindInfos(d);
        if (infos == nullptr || !Has(infos, DI_IMG_OBJ_NUM) || Has(infos, DI_COMPUTER_TYPE)) continue;
        // Flags 0x8D10 become 0x10 here, then 0x35 without data, 0x15 with data, or 0x14 for a
        // physical drive with data.
        const uint32_t flags = Dword(infos, DI_FLAGS) & ~kFlagsCleared;
        uint32_t value;
        if (Dword(infos, DI_IMG_IO_OBJ_TYPE) == 0 && !Has(infos, DI_IMG_IO_CHILDREN)) {
            value = flags | kFlagsNoData;
        } else {
            const uint32_t readOnly = 1;
            SetInfoDword(infos, DI_ACCESS_MODE, &readOnly);
            value = flags | (Dword(infos, DI_OBJ_TYPE) == kObjTypePhysicalDrive ? kFlagsDataDisk : kFlagsData);
        }
        SetInfoDword(infos, DI_FLAGS, &value);
    }

    if (sessions->Count() == 0) {
        IRInfosRW* session = CreateObjInfos(kObjTypeComputer, kDefaultSessionFlags, u"Session");
        if (session != nullptr) {
            const uint32_t type = kComputerTypeImage;
            const uint32_t stamp = 0;
            SetInfoDword(session, DI_COMPUTER_TYPE, &type);
            SetInfoDword(session, DI_COMP_IMG_SESSIONS, &stamp);
            // The default session takes the index just past the last object and is listed only if
            // its infos were copied there.
            const uint32_t n = importer->GetObjectCount();
            IRInfosRW* target = importer->GetInfos(n);
            if (target != nullptr && CopyInfos(session, target, 0, nullptr)) sessions->Append(n);
            session->Release();
        }
    }
}
