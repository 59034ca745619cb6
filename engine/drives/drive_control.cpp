#include "engine/drives/drive_control.h"

#include <atomic>
#include <cstring>
#include <new>

#include "engine/drives/drive_array.h"
#include "engine/drives/drive_array_queries.h"
#include "engine/drives/drive_container.h"
#include "engine/drives/drive_relations.h"
#include "engine/drives/raid_reconstructor.h"
#include "engine/drives/relations_calc.h"
#include "engine/io/cached_io.h"
#include "engine/io/io_from_description.h"
#include "engine/objects/ifs_container.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/runtime/spin_lock.h"
#include "engine/runtime/trace_flags.h"
#include "engine/objects/object_types.h"

namespace {

constexpr uint32_t kFlagConstant = 0x4;
constexpr uint32_t kFlagHaveVol = 0x40000;
constexpr uint32_t kFlagNoPartIfVol = 0x80000;
constexpr uint8_t kTraceSafe = 0x2;
constexpr uint32_t kReadAhead = 4096;
constexpr uint32_t kCacheCapacity = 65536;
constexpr int64_t kSmallestRecognizable = 513;

std::atomic<uint32_t> g_instanceCounter{0x7A928928};

SpinLockWord g_hooksLock{0};
FsRecognitionHooks g_fsHooks{};
PartitionEnumHooks g_partHooks{};

FsRecognitionHooks FsHooks() noexcept
{
    ScopedSpinLock lock(&g_hooksLock);
    return g_fsHooks;
}

PartitionEnumHooks PartHooks() noexcept
{
    ScopedSpinLock lock(&g_hooksLock);
    return g_partHooks;
}

uint32_t DwordOr(IRInfos* infos, InfoId id, uint32_t value) noexcept
{
    QueryInfoDword(infos, id, value);
    return value;
}

bool Has(IRInfos* infos, InfoId id) noexcept { return infos != nullptr && infos->GetInfo(id, CBufRef()); }

class CRDriveControl final : public CTRObjWithIfs<IRDriveCtrl> {
public:
    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        if (id == IID_IRDrvArrObjCtrl || id == IID_IRDriveCtrl) return PartOf<IRDriveCtrl>();
        return CRObj::GetInterface(id);
    }
    MessageAnswer HandleMessage(MessageType type, CBufRef record) noexcept override;

    uint32_t GetAttachStatus() noexcept override { return 0; }
    bool RefreshIo() noexcept override;
    bool RecognizeFileSystems() noexcept override;
    void RescanPartitions() noexcept override;

private:
    template <class T>
    T* Ask(InterfaceId id) noexcept
    {
        return static_cast<T*>(QueryInterface(id));
    }

    // The writable infos and a reader of the entry's I/O (cached when it
    // can be); false when either is missing or the I/O has no size.
    bool ReadingSetUp(if_ptr<IRInfosRW>* infos, if_ptr<IRIO>* reader) noexcept;
    bool Recognize(IRInfosRW* infos, IRIO* reader) noexcept;
    void EnumeratePartitions(IRInfosRW* infos, IRIO* reader) noexcept;
    void Recalculate() noexcept;
    void NewInstance() noexcept;
    void OnAttach(bool attached) noexcept;
    void Propagate(const SRInfoAfterSetNotice& notice) noexcept;
    MessageAnswer CreateObject(SRInterfaceQuery* query) noexcept;

    std::atomic<uint32_t> m_computerFlags{0};
};

void CRDriveControl::NewInstance() noexcept
{
    if_ptr<IRInfosRW> infos(Ask<IRInfosRW>(IID_IRInfosRW));
    if (!infos) return;
    const uint32_t id = NextDriveInstanceId();
    SetInfoDword(infos.get(), DI_DRV_INST_UID, &id, 0, kDriveContainerSource);
}

bool CRDriveControl::ReadingSetUp(if_ptr<IRInfosRW>* infos, if_ptr<IRIO>* reader) noexcept
{
    infos->attach(Ask<IRInfosRW>(IID_IRInfosRW));
    if (!*infos) return false;
    if_ptr<IRIO> io(Ask<IRIO>(IID_IRIO));
    if (!io || io->GetSize() <= 0) return false;
    const uint32_t readAhead = (m_computerFlags.load() & 1) != 0 ? 0 : kReadAhead;
    IRIO* cached = CreateCachedIo(io.get(), readAhead, kCacheCapacity);
    if (cached != nullptr)
        reader->attach(cached);
    else
        *reader = std::move(io);
    return true;
}

void CRDriveControl::Recalculate() noexcept
{
    if_ptr<IRDriveRelsCalc> calc(Ask<IRDriveRelsCalc>(IID_IRDriveRelsCalc));
    if (calc) calc->Recalculate();
}

bool CRDriveControl::Recognize(IRInfosRW* infos, IRIO* reader) noexcept
{
    // Nothing of 512 bytes or less is shown to the file-system database.
    if (reader->GetSize() < kSmallestRecognizable) return false;
    const bool recognized = RecognizeFs(infos, reader);
    Recalculate();
    return recognized;
}

void CRDriveControl::EnumeratePartitions(IRInfosRW* infos, IRIO* reader) noexcept
{
    if_ptr<IRDriveArray> array(Ask<IRDriveArray>(IID_IRDriveArray));
    if (!array || reader->GetSize() <= 0) return;
    const PartitionEnumHooks hooks = PartHooks();
    bool found = false;
    if_ptr<IRIfsContainer> members(Ask<IRIfsContainer>(IID_IRIfsContainerDriveMembers));
    if (members) {
        const uint32_t count = members->GetCount();
        for (uint32_t i = 0; i < count && !found; ++i) {
            if_ptr<IRInterface> partitionEnum(members->GetObject(nullptr, int32_t(i), IID_IRPartEnum));
            if (!partitionEnum) continue;
            if (hooks.rescan != nullptr) hooks.rescan(partitionEnum.get());
            found = true;
        }
        if (!found && hooks.create != nullptr) {
            if (IRInterface* made = hooks.create(nullptr, infos, reader)) {
                members->SetObject(made, -1, kRedirectLocalThenForward);
                made->Release();
                found = true;
            }
        }
    } else {
        if_ptr<IRInterface> own(QueryInterface(IID_IRPartEnum));
        found = bool(own);
    }
    if (found) Recalculate();
}

bool CRDriveControl::RefreshIo() noexcept
{
    if (Dispatch(kMsgIoRebuild, CBufRef()) == kMsgHandled) return true;
    if_ptr<IRIO> io(Ask<IRIO>(IID_IRIO));
    return bool(io);
}

bool CRDriveControl::RecognizeFileSystems() noexcept
{
    if_ptr<IRInfosRW> infos;
    if_ptr<IRIO> reader;
    if (!ReadingSetUp(&infos, &reader)) return false;
    const uint32_t before = DwordOr(infos.get(), DI_FS_TYPE, 0);
    const bool recognized = Recognize(infos.get(), reader.get());
    reader.reset();
    if (DwordOr(infos.get(), DI_FS_TYPE, 0) != before && DwordOr(infos.get(), DI_OBJ_TYPE, 0) == kObjTypeVolume)
        RefreshIo();
    return recognized;
}

void CRDriveControl::RescanPartitions() noexcept
{
    if_ptr<IRDriveArray> array(Ask<IRDriveArray>(IID_IRDriveArray));
    if (!array) return;
    if_ptr<IRInfosRW> infos;
    if_ptr<IRIO> reader;
    if (ReadingSetUp(&infos, &reader)) EnumeratePartitions(infos.get(), reader.get());
}

void CRDriveControl::OnAttach(bool attached) noexcept
{
    if_ptr<IRInfosRW> infos(Ask<IRInfosRW>(IID_IRInfosRW));
    if (!infos) return;
    const uint32_t index = DwordOr(infos.get(), DI_ARR_IDX, 0xFFFFFFFFu);
    if (index == 0xFFFFFFFFu) {
        if_ptr<IRDriveRelsDBase> dbase(Ask<IRDriveRelsDBase>(IID_IRDriveRelsDBase));
        if ((dbase && int32_t(dbase->GetIndex()) != -1) || !Has(infos.get(), DI_SNAPSHOT_TYPE)) return;
    }
    NewInstance();
    if (!attached && DwordOr(infos.get(), DI_IO_REBUILDING, 0) != 0) return;
    Dispatch(kMsgDriveInstanceChanged, CBufRef());
    if (!attached) return;
    if_ptr<IRDriveArray> array(Ask<IRDriveArray>(IID_IRDriveArray));
    if (array) m_computerFlags.store(GetDriveComputerFlags(static_cast<IRObj*>(this), 0, 0, nullptr));
    if (DwordOr(infos.get(), DI_IO_REBUILD_NO_READ, 0) != 0) return;
    const uint32_t f = DwordOr(infos.get(), DI_FLAGS, 0);
    const bool recognise =
        (f & kFlagHaveVol) != 0 && ((f & kFlagConstant) == 0 || DwordOr(infos.get(), DI_FS_TYPE, 0) == 0);
    bool enumerate = (GetTraceFlags() & kTraceSafe) == 0;
    if ((f & kFlagConstant) != 0 && DwordOr(infos.get(), DI_PART_SCAN_UID, 0) != 0 &&
        DwordOr(infos.get(), DI_PART_LAYOUTS, 0) == 0)
        enumerate = false;
    if (Has(infos.get(), DI_REC_PART_UID)) enumerate = false;
    if (DwordOr(infos.get(), DI_PART_LAYOUTS, 0) == 0 && DwordOr(infos.get(), DI_PART_LAYOUT_DETECT, 0) == 0 &&
        DwordOr(infos.get(), DI_PART_LAYOUT_FORCE, 0) == 0)
        enumerate = false;
    if (!recognise && !enumerate) return;
    if_ptr<IRInfosRW> readInfos;
    if_ptr<IRIO> reader;
    if (!ReadingSetUp(&readInfos, &reader)) return;
    if (recognise) Recognize(readInfos.get(), reader.get());
    if (enumerate && ((f & kFlagNoPartIfVol) == 0 || DwordOr(readInfos.get(), DI_FS_TYPE, 0) == 0))
        EnumeratePartitions(readInfos.get(), reader.get());
}

void CRDriveControl::Propagate(const SRInfoAfterSetNotice& notice) noexcept
{
    if (notice.id != DI_MOUNTPOINTS && notice.id != DI_SWAP_NAMES) return;
    if_ptr<IRInfosRW> infos(Ask<IRInfosRW>(IID_IRInfosRW));
    if (!infos || DwordOr(infos.get(), DI_OBJ_TYPE, 0) != kObjTypeVolume) return;
    const uint32_t own = DwordOr(infos.get(), DI_ARR_IDX, 0xFFFFFFFFu);
    CADynArray<uint32_t> equals;
    ReadInfoIndexList(infos.get(), DI_EQUALS, equals);
    const bool deletion = (notice.flags & kInfoWriteDelete) != 0;
    const CBufRef value = notice.buffer != nullptr ? *notice.buffer : CBufRef();
    for (uint32_t index : equals) {
        if (index == own) continue;
        if_ptr<IRInfosRW> other(
            static_cast<IRInfosRW*>(GetArrayObject(static_cast<IRObj*>(this), int32_t(index), IID_IRInfosRW)));
        if (!other) continue;
        // Marked as the control member's own write: the equal volume's
        // control member does not send it back.
        if (deletion)
            other->DeleteInfo(notice.id, 0, kDriveContainerSource);
        else
            other->SetInfo(notice.id, value, 0, kDriveContainerSource);
    }
}

MessageAnswer CRDriveControl::CreateObject(SRInterfaceQuery* query) noexcept
{
    const InterfaceId id = query->id;
    if (id >= IID_IRIOChunkedCompressed && id <= IID_IRIOAttrView) {
        if_ptr<IRIO> io(Ask<IRIO>(IID_IRIO));
        return io ? kMsgHandled : kMsgRefused;
    }
    if (id == 0x10021) {
        if_ptr<IRInterface> partitionEnum(QueryInterface(IID_IRPartEnum));
        return partitionEnum ? kMsgHandled : kMsgRefused;
    }
    if_ptr<IRInfosRW> infos(Ask<IRInfosRW>(IID_IRInfosRW));
    if (!infos) return kMsgNotHandled;
    void* parameter = query->context;
    IRInterface* made = nullptr;
    const FsRecognitionHooks fs = FsHooks();
    switch (id) {
    case IID_IRPartEnum: {
        // Made with a reader by the partition enumeration; not on request
        // while the partition code has not installed its maker.
        const PartitionEnumHooks part = PartHooks();
        if (part.create != nullptr) {
            if_ptr<IRIO> io(Ask<IRIO>(IID_IRIO));
            if (io) made = part.create(parameter, infos.get(), io.get());
        }
        break;
    }
    case IID_IRFsEnum:
        if (fs.createFsDatabase != nullptr) made = fs.createFsDatabase(parameter, infos.get());
        break;
    case IID_IRRecognize:
    case IID_IRRecognizeAlt:
    case IID_IRScanningInt:
        if (fs.createDriveRecognize != nullptr) made = fs.createDriveRecognize(parameter);
        break;
    case IID_IRRaidReconstructor:
        // Without a drive object in the parameter the detector is made
        // without a redirect: the container adds it as a member, and the
        // member's redirect to the entry is the one it asks the drive
        // array and the infos through. A detector made with a redirect of
        // its own could not become a member.
        made = CreateRaidReconstructor(static_cast<IRObj*>(parameter));
        break;
    case IID_IRIO:
        if (IRIO* io = CreateFileObjForInfos(infos.get())) made = io;
        break;
    default:
        break;
    }
    if (made == nullptr) return kMsgNotHandled;
    query->result = made;
    return kMsgHandled;
}

MessageAnswer CRDriveControl::HandleMessage(MessageType type, CBufRef record) noexcept
{
    switch (type) {
    case kMsgPlacement:
        if (record.data != nullptr && record.size == sizeof(int32_t)) {
            int32_t value;
            std::memcpy(&value, record.data, sizeof value);
            if (value != -1) NewInstance();
        }
        break;
    case kMsgInfoAfterSet:
        if (record.data != nullptr && record.size == sizeof(SRInfoAfterSetNotice)) {
            const auto* notice = static_cast<const SRInfoAfterSetNotice*>(record.data);
            if (notice->source != kDriveContainerSource) Propagate(*notice);
        }
        break;
    case kMsgEntryDetached:
        OnAttach(false);
        break;
    case kMsgEntryAttached:
        OnAttach(true);
        break;
    case kMsgCreateInterfaceObject:
        if (record.data != nullptr && record.size == sizeof(SRInterfaceQuery)) {
            const MessageAnswer answer = CreateObject(static_cast<SRInterfaceQuery*>(record.data));
            if (answer != kMsgNotHandled) return answer;
        }
        break;
    default:
        break;
    }
    return CRObj::HandleMessage(type, record);
}

}  // namespace

void SetFsRecognitionHooks(const FsRecognitionHooks* hooks) noexcept
{
    ScopedSpinLock lock(&g_hooksLock);
    g_fsHooks = hooks != nullptr ? *hooks : FsRecognitionHooks{};
}

void SetPartitionEnumHooks(const PartitionEnumHooks* hooks) noexcept
{
    ScopedSpinLock lock(&g_hooksLock);
    g_partHooks = hooks != nullptr ? *hooks : PartitionEnumHooks{};
}

bool RecognizeFs(IRInfosRW* infos, IRIO* reader) noexcept
{
    const FsRecognitionHooks hooks = FsHooks();
    return hooks.recognize != nullptr && infos != nullptr && reader != nullptr && hooks.recognize(infos, reader);
}

IRInterface* CreateDriveControl() noexcept
{
    auto* control = new (std::nothrow) CRDriveControl();
    return control != nullptr ? static_cast<IRObj*>(control) : nullptr;
}

uint32_t NextDriveInstanceId() noexcept
{
    uint32_t current = g_instanceCounter.load();
    uint32_t next;
    do {
        next = current + 1;
        while (next == 0xFFFFFFFFu || next == 0) ++next;
    } while (!g_instanceCounter.compare_exchange_weak(current, next));
    return next;
}

void SetDriveInstanceCounterForTest(uint32_t value) noexcept { g_instanceCounter.store(value); }
