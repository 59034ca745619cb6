#include "engine/scan/lost_files.h"

#include <cstring>
#include <new>

#include "engine/drives/computer_lookups.h"
#include "engine/drives/drive_array.h"
#include "engine/drives/drive_relations.h"
#include "engine/io/virtual_object_io.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/objects/interface_ids.h"
#include "engine/runtime/message_texts.h"
#include "engine/scan/file_type_array.h"
#include "engine/scan/fs_database.h"
#include "engine/scan/scan_interfaces.h"
#include "engine/scan/subj_database.h"

namespace {

constexpr uint32_t kTextExtraFiles = 45344;       // "ExtraFiles"
constexpr uint32_t kTextExtraFoundFiles = 45345;  // "Extra Found Files"

template <class T>
T* QueryPart(IRInterface* object, InterfaceId id) noexcept
{
    return object != nullptr ? static_cast<T*>(object->QueryInterface(id)) : nullptr;
}

}  // namespace

CRLostFilesFsEnum::CRLostFilesFsEnum(bool& opened, IRInfos* fsObject) noexcept : CRFsEnum(opened, fsObject)
{
    if (!opened) return;
    opened = false;
    if (fsObject == nullptr || LostFileGroup() == nullptr) return;
    m_entry = SFsEnumEntry{};
    m_name = SFsEnumName{0, nullptr};
    m_info.locatorSize = 4;
    m_info.rootId = 16;
    m_info.expectedEntries = LostFileGroup()->GetCount();
    m_info.flags |= kFsEnumFlagLostFilesFs;
    RewindLostFiles();
    m_entry.id = 15;
    opened = true;
}

void CRLostFilesFsEnum::Rewind() noexcept
{
    RewindLostFiles();
    m_entry.id = 15;
}

IRIO* CRLostFilesFsEnum::OpenData(IRIO** out, void* context, const void* locator, uint32_t locatorSize,
                                  CRIoStatus*) noexcept
{
    if (out != nullptr) *out = nullptr;
    if (locator == nullptr || locatorSize < 4) return nullptr;
    uint32_t index;
    std::memcpy(&index, locator, 4);
    return OpenItemRange(out, context, index);
}

template <class Enum>
bool CTFsScanItemsHandler<Enum>::Name(IRInfosRW* infos) noexcept
{
    if (infos == nullptr || !SetInfoDword(infos, DI_FS_TYPE, &m_fsType)) return false;
    const char16_t* name = GetFsName();
    return name != nullptr && SetInfoWString(infos, DI_FSNAME, name, 0);
}

template <class Enum>
const char16_t* CTFsScanItemsHandler<Enum>::GetFsName() noexcept
{
    return GetEngineText(m_nameText);
}

template <class Enum>
IRInterface* CTFsScanItemsHandler<Enum>::CreateFsObject(void*, IRInfos* infos) noexcept
{
    uint32_t options = 0;
    if (infos == nullptr || (QueryInfoDword(infos, DI_FS_CREATE_OPTS, options) && (options & kFsCreateLabelOnly) != 0))
        return nullptr;
    bool opened = true;
    auto* enumerator = new (std::nothrow) Enum(opened, infos);
    return FsEnumFirst(nullptr, enumerator, IID_IRFsEnum, opened);
}

template <class Enum>
CRFsAnalyzer* CTFsScanItemsHandler<Enum>::CreateAnalyzer(IRInterface* source) noexcept
{
    return new (std::nothrow) CRScanItemsFsAnalyzer(static_cast<IRScanItems*>(source), this, GetFsName(),
                                                    GetEngineText(m_displayText), m_fsType);
}

bool CRScanItemsFsAnalyzer::Run(uint32_t request, IRProgressSimple*, SExistingPartList*) noexcept
{
    switch (request & 0xFF) {
    case 1:
        return true;
    case 5:
        return Publish();
    default:
        return false;
    }
}

bool CRScanItemsFsAnalyzer::Publish() noexcept
{
    if_ptr<IRInfos> drive(QueryPart<IRInfos>(static_cast<IRInterface*>(Source()), IID_IRInfos));
    if (!drive || Owner() == nullptr) return false;
    uint32_t index = 0;
    uint64_t size = 0;
    if (!QueryInfoDword(drive.get(), DI_ARR_IDX, index) || !QueryInfoQword(drive.get(), DI_SIZE, size)) return false;
    if_ptr<IRDriveArray> array(QueryPart<IRDriveArray>(drive.get(), IID_IRDriveArray));
    if (!array) return false;
    if (m_fsType == kFsTypeExtraFiles) {
        CADynArray<uint32_t> children;
        ReadInfoIndexList(drive.get(), DI_CHILDREN, children);
        for (uint32_t child : children) {
            if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(child), IID_IRInfos)));
            uint32_t type = 0;
            if (infos && infos->GetInfoSize(DI_REC_PART_UID) != 0xFFFFFFFF &&
                QueryInfoDword(infos.get(), DI_FS_TYPE, type) && (type & 0x1000) != 0)
                return true;  // the extra-files partition is there already
        }
    }
    if_ptr<IRInfosRW> infos(CreatePartitionInfos(int32_t(index), 0, int64_t(size), m_display, 0));
    if (!infos) return false;
    Owner()->AfterRecognize(infos.get());
    SetInfoDword(infos.get(), DI_FS_TYPE, &m_fsType);
    const uint32_t id = NextRecPartId();
    SetInfoDword(infos.get(), DI_REC_PART_UID, &id);
    array->SetDrive(infos.get(), -1, nullptr);
    return true;
}

template class CTFsScanItemsHandler<CRLostFilesFsEnum>;

CTFsScanItemsHandler<CRLostFilesFsEnum>& GetLostFilesHandler() noexcept
{
    static CTFsScanItemsHandler<CRLostFilesFsEnum> handler(kTextExtraFiles, kTextExtraFoundFiles, kFsTypeExtraFiles);
    return handler;
}

bool RegisterLostFilesHandler() noexcept
{
    CTFsScanItemsHandler<CRLostFilesFsEnum>& handler = GetLostFilesHandler();
    if (CRFsDatabase* database = GetFsDatabase()) database->AddHandler(&handler);
    GetAnalyzeHandlerDatabase().Add(&handler, kAnalyzePriorityLostFiles);
    return true;
}
