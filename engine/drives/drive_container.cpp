#include "engine/drives/drive_container.h"

#include <atomic>
#include <cstring>
#include <new>

#include "engine/drives/drive_array.h"
#include "engine/drives/drive_info_copy.h"
#include "engine/drives/drive_relations.h"
#include "engine/drives/obj_container.h"
#include "engine/drives/relations_calc.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/object_names.h"
#include "engine/runtime/message_texts.h"
#include "engine/runtime/positional_format.h"
#include "engine/runtime/text_conversion.h"
#include "engine/runtime/trace_flags.h"

namespace {

constexpr uint32_t kFlagDelayed = 0x1;
constexpr uint32_t kFlagNoDrvCtrl = 0x10;
constexpr uint32_t kFlagNoComputer = 0x20;
constexpr uint32_t kFlagNameAdjustable = 0x8000;
constexpr uint8_t kTraceSafeMode = 0x2;

// Naming levels: what the current DI_NAME was made from.
constexpr uint32_t kNameNone = 0;
constexpr uint32_t kNameFromType = 1;
constexpr uint32_t kNameFromIdentity = 3;
constexpr uint32_t kPriorityAdjustable = 2;
constexpr uint32_t kPriorityFixed = 4;

constexpr uint32_t kMsgRecognizedName = 45313;  // "Recognized%1"
constexpr int32_t kNameUnits = 256;
constexpr uint32_t kIdentityRecordSize = 144;

std::atomic<DriveControlMaker> g_driveControlMaker{nullptr};
std::atomic<uint32_t> g_objectUidCounter{0x1827F029};

// The next process-unique object number; -1 and 0 are never handed out.
uint32_t NextDriveObjectUid() noexcept
{
    uint32_t current = g_objectUidCounter.load();
    uint32_t next;
    do {
        next = current + 1;
        while (next == 0xFFFFFFFFu || next == 0) ++next;
    } while (!g_objectUidCounter.compare_exchange_weak(current, next));
    return next;
}

bool HasInfo(IRInfos* infos, InfoId id) noexcept { return infos != nullptr && infos->GetInfo(id, CBufRef()); }

bool IsBlank(char16_t c) noexcept { return c == u' ' || c == u'\t'; }

// A run of blanks keeps its first character, leading blanks go, and one
// trailing blank is dropped. Answers the new length.
int32_t TidyBlanks(char16_t* text, int32_t length) noexcept
{
    int32_t out = 0;
    for (int32_t in = 0; in < length; ++in) {
        const char16_t c = text[in];
        if (IsBlank(c) && (out == 0 || IsBlank(text[out - 1]))) continue;
        text[out++] = c;
    }
    if (out > 0 && IsBlank(text[out - 1])) --out;
    text[out] = 0;
    return out;
}

// Appends one text field of the identity record (up to its first zero
// byte, at most `width` bytes) converted from the ANSI code page.
int32_t AppendIdentityField(char16_t* name, int32_t length, const unsigned char* field, int32_t width) noexcept
{
    int32_t bytes = 0;
    while (bytes < width && field[bytes] != 0) ++bytes;
    if (bytes == 0 || length >= kNameUnits - 1) return length;
    const int32_t written = NarrowToWide(reinterpret_cast<const char*>(field), bytes, name + length,
                                         kNameUnits - 1 - length, kCodePageAnsi);
    return written > 0 ? length + written : length;
}

class CRDriveContainer final : public CRIfsContainer {
public:
    CRDriveContainer() noexcept = default;

    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        if (id == IID_IRIfsContainerDriveMembers) return PartOf<IRIfsContainer>();
        return CRIfsContainer::GetInterface(id);
    }

    bool SetRedirect(IRObj* target, int32_t index, int32_t mode) noexcept override
    {
        if (!CRObj::SetRedirect(target, index, mode)) return false;
        m_arrayIndex.store(target != nullptr ? index : -1);
        return true;
    }

    MessageAnswer HandleMessage(MessageType type, CBufRef record) noexcept override
    {
        if (!EnterCall()) return kMsgRefused;
        const MessageAnswer answer = HandleEntryMessage(type, record);
        LeaveCall();
        return answer;
    }

    void SetOutsidePriority(uint32_t flags) noexcept
    {
        m_outsidePriority.store((flags & kFlagNameAdjustable) != 0 ? kPriorityAdjustable : kPriorityFixed);
    }

private:
    MessageAnswer HandleEntryMessage(MessageType type, CBufRef record) noexcept;
    MessageAnswer MakeMissingInterface(CBufRef record) noexcept;
    void OnIndexNotice(int32_t index) noexcept;
    void AutoName(InfoId id, const CBufRef* value) noexcept;
    bool TypeName(IRInfos* infos, char16_t* name) noexcept;
    void StoreName(IRInfosRW* infos, const char16_t* name, int32_t length) noexcept;
    // The container's own writable info set (asked of its members only).
    IRInfosRW* OwnInfos() noexcept;
    void DispatchIndex(int32_t index) noexcept
    {
        int32_t value = index;
        Dispatch(kMsgDriveIndexNotice, CBufRef(&value, sizeof value));
    }

    std::atomic<uint32_t> m_nameLevel{kNameNone};
    std::atomic<uint32_t> m_outsidePriority{kPriorityFixed};
    std::atomic<int32_t> m_arrayIndex{-1};  // the index given with the redirect target
};

IRInfosRW* CRDriveContainer::OwnInfos() noexcept
{
    SRInterfaceQuery query{nullptr, IID_IRInfosRW, nullptr};
    if (HandleWithMembers(kMsgQueryInterface, CBufRef(&query, sizeof query)) != kMsgHandled) return nullptr;
    return static_cast<IRInfosRW*>(query.result);
}

MessageAnswer CRDriveContainer::HandleEntryMessage(MessageType type, CBufRef record) noexcept
{
    if (type == kMsgPlacement && record.data != nullptr && record.size == sizeof(int32_t)) {
        int32_t index;
        std::memcpy(&index, record.data, sizeof index);
        OnIndexNotice(index);
        return kMsgHandled;
    }

    if (type == kMsgInfoBeforeSet && record.data != nullptr && record.size == sizeof(SRInfoNotice)) {
        const auto* notice = static_cast<const SRInfoNotice*>(record.data);
        if (notice->id == DI_NAME && (notice->flags & kInfoWriteDelete) == 0 &&
            notice->source != kDriveContainerSource) {
            // A name from outside replaces an automatic one only when it
            // ranks at least as high.
            const uint32_t priority = m_outsidePriority.load();
            if (m_nameLevel.load() > priority) return kMsgRefused;
            m_nameLevel.store(priority);
        }
    } else if (type == kMsgInfoAfterSet && record.data != nullptr && record.size == sizeof(SRInfoAfterSetNotice)) {
        const auto* notice = static_cast<const SRInfoAfterSetNotice*>(record.data);
        if ((notice->flags & kInfoWriteDelete) == 0 && notice->source != kDriveContainerSource)
            AutoName(notice->id, notice->buffer);
    }

    const MessageAnswer answer = HandleWithMembers(type, record);
    if (type == kMsgQueryInterface && answer == kMsgNotHandled && record.data != nullptr &&
        record.size == sizeof(SRInterfaceQuery))
        return MakeMissingInterface(record);
    return answer;
}

MessageAnswer CRDriveContainer::MakeMissingInterface(CBufRef record) noexcept
{
    SRInterfaceQuery request = *static_cast<const SRInterfaceQuery*>(record.data);
    request.result = nullptr;
    MessageAnswer answer = kMsgNotHandled;
    if (Dispatch(kMsgCreateInterfaceObject, CBufRef(&request, sizeof request)) == kMsgHandled) {
        answer = HandleWithMembers(kMsgQueryInterface, record);
        if (answer == kMsgNotHandled && request.result != nullptr) {
            if (SetObject(request.result, -1, kRedirectLocalThenForward) >= 0) {
                answer = HandleWithMembers(kMsgQueryInterface, record);
            } else {
                // An object already redirected elsewhere (made for another
                // drive object) cannot be a member: it answers itself.
                auto* query = static_cast<SRInterfaceQuery*>(record.data);
                query->result = request.result->QueryInterface(query->id);
                if (query->result != nullptr) answer = kMsgHandled;
            }
        }
    }
    if (request.result != nullptr) request.result->Release();
    return answer;
}

void CRDriveContainer::OnIndexNotice(int32_t index) noexcept
{
    if_ptr<IRInfosRW> infos(OwnInfos());
    if (!infos) return;
    if (index == -1) {
        infos->DeleteInfo(DI_ARR_IDX, 0, kDriveContainerSource);
        DispatchIndex(-1);
        return;
    }
    const uint32_t value = uint32_t(index);
    SetInfoDword(infos.get(), DI_ARR_IDX, &value, 0, kDriveContainerSource);
    DispatchIndex(index);

    uint32_t flags = 0;
    QueryInfoDword(infos.get(), DI_FLAGS, flags);
    if ((flags & kFlagDelayed) == 0 && (GetTraceFlags() & kTraceSafeMode) == 0) {
        uint32_t uid = 0;
        QueryInfoDword(infos.get(), DI_DRV_OBJ_UID, uid);
        if_ptr<IRDriveIoIfUpdater> updater(static_cast<IRDriveIoIfUpdater*>(QueryInterface(IID_IRDriveIoIfUpdater)));
        if (updater) updater->UpdateIoIf(index, uid);
    }

    if (m_nameLevel.load() <= kNameFromType) AutoName(DI_OBJ_TYPE, nullptr);
}

void CRDriveContainer::AutoName(InfoId id, const CBufRef* value) noexcept
{
    if_ptr<IRInfosRW> infos(OwnInfos());
    if (!infos) return;

    if (id == DI_FLAGS) {
        if (value != nullptr && value->data != nullptr && value->size >= sizeof(uint32_t)) {
            uint32_t flags;
            std::memcpy(&flags, value->data, sizeof flags);
            SetOutsidePriority(flags);
        }
        return;
    }

    char16_t name[kNameUnits] = {};
    if (m_nameLevel.load() < kNameFromIdentity && id == DI_IDENTIFY) {
        if (value == nullptr || value->data == nullptr || value->size < kIdentityRecordSize) return;
        const auto* record = static_cast<const unsigned char*>(value->data);
        int32_t length = 0;
        length = AppendIdentityField(name, length, record, 32);       // vendor
        length = AppendIdentityField(name, length, record + 32, 64);  // product
        length = AppendIdentityField(name, length, record + 96, 16);  // revision
        length = TidyBlanks(name, length);
        m_nameLevel.store(kNameFromIdentity);
        StoreName(infos.get(), name, length);
        return;
    }

    if (m_nameLevel.load() <= kNameFromType && m_arrayIndex.load() != -1 &&
        (id == DI_OBJ_TYPE || id == DI_OS_DRIVE_TYPE || id == DI_RECOGNIZED)) {
        if (!TypeName(infos.get(), name)) return;
        m_nameLevel.store(kNameFromType);
        int32_t length = 0;
        while (length < kNameUnits - 1 && name[length] != 0) ++length;
        StoreName(infos.get(), name, length);
    }
}

bool CRDriveContainer::TypeName(IRInfos* infos, char16_t* name) noexcept
{
    CAFmtArg indexArg;
    indexArg.SetInt(m_arrayIndex.load(), 0, kFmtSigned);
    if (HasInfo(infos, DI_RECOGNIZED))
        return FormatArgsW(name, kNameUnits, GetEngineText(kMsgRecognizedName), indexArg) > 0;

    const char16_t* typeName = nullptr;
    uint32_t type = 0;
    if (QueryInfoDword(infos, DI_OS_DRIVE_TYPE, type) && type != 0)
        typeName = GetDeviceTypeName(type);
    else if (QueryInfoDword(infos, DI_OBJ_TYPE, type) && type != 0)
        typeName = GetObjTypeName(type);
    if (typeName == nullptr) return false;
    CAFmtArg typeArg;
    typeArg.SetWStr(typeName, 0, 0, 0);
    return FormatArgs2W(name, kNameUnits, u"%1%2", typeArg, indexArg) > 0;
}

void CRDriveContainer::StoreName(IRInfosRW* infos, const char16_t* name, int32_t length) noexcept
{
    // Written with the container's own source, so neither the refusal rule
    // nor automatic naming react to it.
    infos->SetInfo(DI_NAME, CBufRef(const_cast<char16_t*>(name), uint32_t(length + 1) * sizeof(char16_t)), 0,
                   kDriveContainerSource);
}

// Appends a member and drops the creation reference, so the container holds
// the only one. A null member is left out.
void AppendMember(IRIfsContainer* container, IRInterface* member) noexcept
{
    if (member == nullptr) return;
    container->SetObject(member, -1, kRedirectLocalThenForward);
    member->Release();
}

}  // namespace

void SetDriveControlMaker(DriveControlMaker maker) noexcept { g_driveControlMaker.store(maker); }

IRIfsContainer* CreateDriveContainer(IRInfos* definition) noexcept
{
    auto* container = new (std::nothrow) CRDriveContainer();
    if (container == nullptr) return nullptr;
    IRIfsContainer* members = static_cast<IRIfsContainer*>(container);

    uint32_t flags = 0;
    bool hasSnapshot = false;
    bool hasComputerType = false;
    if (definition != nullptr) {
        QueryInfoDword(definition, DI_FLAGS, flags);
        container->SetOutsidePriority(flags);
        hasSnapshot = HasInfo(definition, DI_SNAPSHOT_TYPE);
        hasComputerType = HasInfo(definition, DI_COMPUTER_TYPE);
    }

    IRInfosRW* own = CreateDynInfos();
    if (own == nullptr) {
        members->Release();
        return nullptr;
    }
    const uint32_t uid = NextDriveObjectUid();
    SetInfoDword(own, DI_DRV_OBJ_UID, &uid);
    members->SetObject(own, -1, kRedirectLocalThenForward);

    if ((flags & kFlagNoDrvCtrl) == 0) {
        if (DriveControlMaker maker = g_driveControlMaker.load()) AppendMember(members, maker());
    }
    if (!hasSnapshot) AppendMember(members, CreateRelsDbase());
    if ((flags & kFlagNoComputer) == 0 && hasComputerType) AppendMember(members, CreateComputerObject(definition));
    if ((flags & kFlagNoDrvCtrl) == 0 && !hasSnapshot) AppendMember(members, CreateRelsCalculator());

    // The entry's own copy of the definition; its array index is not
    // inherited.
    if (CopyInfos(definition, own, kCopyInfosOverwrite, nullptr)) own->DeleteInfo(DI_ARR_IDX, 0, kDriveContainerSource);
    own->Release();
    return members;
}
