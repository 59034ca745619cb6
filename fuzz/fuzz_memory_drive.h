// A drive array whose one physical drive is the fuzzer's input held in
// memory, set up the way the partition tests set up an image file: the
// real drive control, the partition enumeration, and a file-system
// recognition that only looks for a signature. Adding the drive runs the
// enumeration with the chosen layouts; a rescan, when asked, runs it again
// over the objects the first one made, so the reconciling paths are
// reached too (it roughly doubles the cost of an input).
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/drives/drive_array.h"
#include "engine/drives/drive_container.h"
#include "engine/drives/drive_control.h"
#include "engine/drives/partition_enum.h"
#include "engine/drives/partition_scanner.h"
#include "engine/io/io_from_description.h"
#include "engine/io/memory_io.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"

namespace fuzz_drive {

// The bytes the opener hands out; set for each input.
inline CBufRef g_disk;

inline bool RecognizeSignature(IRInfosRW*, IRIO* reader) noexcept
{
    char bytes[11] = {};
    return reader->Read(bytes, 0, 11, nullptr) == 11 && std::memcmp(bytes + 3, "QMFAKEFS", 8) == 0;
}

inline void InstallOnce() noexcept
{
    static const bool done = [] {
        SetDriveControlMaker(&CreateDriveControl);
        DriveOpeners openers{};
        openers.openNtDrive = [](IRInfos*, void*) noexcept { return CreateMemRefIo(g_disk, false); };
        SetDriveOpeners(&openers);
        const FsRecognitionHooks fs{&RecognizeSignature, nullptr, nullptr};
        SetFsRecognitionHooks(&fs);
        RegisterPartitionEnumeration();
        return true;
    }();
    (void)done;
}

// Enumerates the partitions of `disk` for the layouts of `detect`, then
// rescans when `rescan` is set; the array and its objects go when it
// returns.
inline void Enumerate(uint8_t* disk, size_t size, uint32_t detect, bool rescan) noexcept
{
    InstallOnce();
    g_disk = CBufRef(disk, uint32_t(size));
    if_ptr<IRDriveArray> array(CreateDriveArray());
    if (!array) return;
    if_ptr<IRInfosRW> def(CreateObjInfos(kObjTypePhysicalDrive, 0, nullptr));
    if (!def) return;
    static const char16_t kName[] = u"fuzzdisk";
    def->SetInfo(DI_OS_OBJ_NAME, CBufRef(const_cast<char16_t*>(kName), sizeof kName), 0, 0);
    uint32_t access = kIoAccessRead;
    SetInfoDword(def.get(), DI_ACCESS_MODE, &access);
    SetInfoDword(def.get(), DI_PART_LAYOUT_DETECT, &detect);
    const int32_t index = array->SetDrive(def.get(), -1, nullptr);
    if (index < 0) return;
    if (!rescan) return;
    if_ptr<IRDriveCtrl> control(static_cast<IRDriveCtrl*>(array->GetObject(nullptr, index, IID_IRDriveCtrl)));
    if (control) control->RescanPartitions();
}

}  // namespace fuzz_drive
