#include "engine/io/file_obj.h"

#include <cstring>

#include "engine/objects/info_accessors.h"
#include "engine/objects/infos.h"

namespace {

IRInfosRW* QueryInfosRW(IRObj* object) noexcept
{
    return static_cast<IRInfosRW*>(object->QueryInterface(IID_IRInfosRW));
}

bool HasInfo(IRInfos* infos, InfoId id) noexcept { return infos->GetInfoSize(id) != kInfoSizeAbsent; }

// Adds delta to a 32-bit counter value (absent counts as 0), written as the
// I/O part so that the object does not answer its own write.
void StepCounter(IRInfosRW* infos, InfoId id, int32_t delta) noexcept
{
    uint32_t value = 0;
    QueryInfoDword(infos, id, value);
    value += uint32_t(delta);
    SetInfoDword(infos, id, &value, 0, IID_IRIO);
}

}  // namespace

int64_t ReadInfoInt64OrMinusOne(IRInfos* infos, InfoId id) noexcept
{
    uint64_t value = 0;
    if (infos == nullptr || !QueryInfoQword(infos, id, value)) return -1;
    return int64_t(value);
}

IRInterface* TakeInterface(CRObj* object, InterfaceId id, bool constructed) noexcept
{
    if (object == nullptr) return nullptr;
    IRInterface* answer = constructed ? object->QueryInterface(id) : nullptr;
    object->Release();
    return answer;
}

CRFileObj::CRFileObj() noexcept = default;

CRFileObj::~CRFileObj() { DestroyBase(); }

void CRFileObj::DestroyBase() noexcept
{
    m_validity.store(0, std::memory_order_release);
    // A transfer that passed the marker check before it was cleared holds
    // the section; it finishes before the members it uses go away.
    ScopedCriticalSectionLock wait(m_section);
}

IRIO* CRFileObj::OwnIo() noexcept { return static_cast<IRIO*>(GetInterface(IID_IRIO)); }

uint32_t CRFileObj::ApplyDynInfo(InfoId id, CBufRef value, uint32_t* flags) noexcept
{
    if (id == DI_ACCESS_MODE) {
        // Four bytes are written below; a shorter value cannot hold them.
        if (value.data == nullptr || value.size < sizeof(uint32_t)) return kDynInfoRefuse;
        if (ProvidesDynInfo(DI_ACCESS_MODE)) return kDynInfoStore;
        IRIO* io = OwnIo();
        if (io == nullptr) return kDynInfoStore;
        // The access mode of a plain file object follows its I/O part.
        const uint32_t mode = io->GetAccessMode();
        std::memcpy(value.data, &mode, sizeof mode);
        if (flags != nullptr) *flags |= kDynInfoAnswered;
        return kDynInfoStore;
    }
    if (id == DI_SIZE)
        return value.data != nullptr && value.size != 0 && ProvidesDynInfo(DI_SIZE) ? kDynInfoStore : kDynInfoRefuse;
    return kDynInfoStore;
}

MessageAnswer CRFileObj::RefreshFromIo(int32_t placement) noexcept
{
    IRInfosRW* infos = QueryInfosRW(this);
    if (infos == nullptr) return kMsgRefused;
    const bool limited = HasInfo(infos, DI_IMG_IO_LIMITED);
    if (placement == -1) {
        if (!limited) infos->DeleteInfo(DI_SIZE, 0, IID_IRIO);
        infos->Release();
        Dispatch(kMsgIoSizeGone, CBufRef());
        return kMsgHandled;
    }
    IRIO* io = OwnIo();
    if (!limited && io != nullptr) {
        const uint32_t mode = io->GetAccessMode();
        SetInfoDword(infos, DI_ACCESS_MODE, &mode, 0, IID_IRIO);
        const int64_t size = io->GetSize();
        if (size != 0) {
            const uint64_t stored = uint64_t(size);
            SetInfoQword(infos, DI_SIZE, &stored, 0, IID_IRIO);
        } else {
            infos->DeleteInfo(DI_SIZE, 0, IID_IRIO);
        }
    }
    infos->Release();
    Dispatch(kMsgIoRefreshed, CBufRef());
    return kMsgHandled;
}

MessageAnswer CRFileObj::BeforeSet(CBufRef record) noexcept
{
    auto* notice = static_cast<SRInfoNotice*>(record.data);
    if (notice->source != IID_IRIO) {
        const CBufRef value = notice->buffer != nullptr ? *notice->buffer : CBufRef();
        const uint32_t answer = ApplyDynInfo(notice->id, value, &notice->flags);
        if (answer != kDynInfoStore) return answer;
    }
    return OnSizeChanged(record, IID_IRIO);
}

void CRFileObj::AfterSet(CBufRef record, MessageAnswer* answer, bool* answered) noexcept
{
    const auto* notice = static_cast<const SRInfoAfterSetNotice*>(record.data);
    if (notice->source == IID_IRIO || (notice->flags & kInfoWriteChanged) == 0) return;
    if (!ProvidesDynInfo(notice->id)) {
        if (notice->id == DI_ACCESS_MODE) Dispatch(kMsgIoAccessModeChanged, CBufRef());
        return;
    }
    IRInfosRW* infos = QueryInfosRW(this);
    const int64_t sizeBefore = ReadInfoInt64OrMinusOne(infos, DI_SIZE);
    if (infos != nullptr) StepCounter(infos, DI_IO_REBUILDING, 1);
    const MessageAnswer rebuilt = OnInfoChanged(record, IID_IRIO, u"");
    if (infos != nullptr) {
        StepCounter(infos, DI_IO_REBUILDING, -1);
        const int64_t sizeAfter = ReadInfoInt64OrMinusOne(infos, DI_SIZE);
        const bool present = HasInfo(infos, DI_SIZE);
        infos->Release();
        if (sizeAfter != sizeBefore) Dispatch(present ? kMsgIoRefreshed : kMsgIoSizeGone, CBufRef());
    }
    if (rebuilt != 1) {
        *answer = rebuilt;
        *answered = true;
    }
}

MessageAnswer CRFileObj::CheckAccessMode() noexcept
{
    IRInfosRW* infos = QueryInfosRW(this);
    IRIO* io = OwnIo();
    if (infos == nullptr || io == nullptr) {
        if (infos != nullptr) infos->Release();
        return kMsgRefused;
    }
    const uint32_t mode = io->GetAccessMode();
    uint32_t stored = 0;
    if (QueryInfoDword(infos, DI_ACCESS_MODE, stored) && stored == mode) {
        infos->Release();
        return kMsgHandled;
    }
    SetInfoDword(infos, DI_ACCESS_MODE, &mode, 0, IID_IRIO);
    infos->Release();
    return Dispatch(kMsgIoAccessModeChanged, CBufRef());
}

MessageAnswer CRFileObj::HandleMessage(MessageType type, CBufRef record) noexcept
{
    if (!IsValid()) return CRObj::HandleMessage(type, record);
    switch (type) {
    case kMsgPlacement:
        if (record.data != nullptr && record.size == sizeof(int32_t)) {
            int32_t placement;
            std::memcpy(&placement, record.data, sizeof placement);
            return RefreshFromIo(placement);
        }
        break;
    case kMsgInfoBeforeSet:
        if (record.data != nullptr && record.size == sizeof(SRInfoNotice)) return BeforeSet(record);
        break;
    case kMsgInfoAfterSet:
        if (record.data != nullptr && record.size == sizeof(SRInfoAfterSetNotice)) {
            // Leaving the container may drop the container's reference to
            // this object; ours keeps it alive until the handler is done.
            IRInterface* self = AddRefInterface(static_cast<IRObj*>(this));
            if (self == nullptr) return kMsgRefused;
            MessageAnswer answer = kMsgNotHandled;
            bool answered = false;
            AfterSet(record, &answer, &answered);
            if (!answered) answer = CRObj::HandleMessage(type, record);
            self->Release();
            return answer;
        }
        break;
    case kMsgIoPing:
        return kMsgHandled;
    case kMsgIoRebuild: {
        IRInterface* self = AddRefInterface(static_cast<IRObj*>(this));
        if (self == nullptr) return kMsgRefused;
        uint32_t id = IID_IRIO;
        const MessageAnswer answer = Dispatch(kMsgLeave, CBufRef(&id, sizeof id));
        self->Release();
        return answer;
    }
    case kMsgIoCheckAccessMode:
        return CheckAccessMode();
    default:
        break;
    }
    return CRObj::HandleMessage(type, record);
}
