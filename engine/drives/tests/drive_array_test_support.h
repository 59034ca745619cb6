// Small engine objects for the container and drive-array tests: a probe
// that answers chosen interface ids and records the placement notices it
// gets, and a stand-in drive control member that makes an entry's I/O object
// on request and counts what the array asks of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

#include "engine/drives/drive_array.h"
#include "engine/drives/drive_container.h"
#include "engine/drives/drive_control.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"

namespace array_test {

// Keeps the index that a message of the wanted type carries (an int32).
inline void KeepIndexOf(MessageType wanted, MessageType type, CBufRef record, std::vector<int32_t>* indices)
{
    if (type != wanted || record.size != sizeof(int32_t)) return;
    int32_t index;
    std::memcpy(&index, record.data, sizeof index);
    indices->push_back(index);
}

// Answers the given ids with its IRObj part; records placements.
class CProbe : public CRObj {
public:
    CProbe(std::initializer_list<InterfaceId> ids, bool* destroyed = nullptr) : m_ids(ids), m_destroyed(destroyed) {}
    ~CProbe() override
    {
        if (m_destroyed != nullptr) *m_destroyed = true;
    }

    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        for (InterfaceId own : m_ids)
            if (own == id) return static_cast<IRObj*>(this);
        return CRObj::GetInterface(id);
    }
    MessageAnswer HandleMessage(MessageType type, CBufRef record) noexcept override
    {
        KeepIndexOf(kMsgPlacement, type, record, &placements);
        return CRObj::HandleMessage(type, record);
    }

    std::vector<int32_t> placements;

private:
    std::vector<InterfaceId> m_ids;
    bool* m_destroyed;
};

inline CProbe* NewProbe(std::initializer_list<InterfaceId> ids = {}, bool* destroyed = nullptr)
{
    return new CProbe(ids, destroyed);
}

// Counters of the stand-in drive control members.
struct ControlLog {
    static inline std::atomic<int> ioMade{0};
    static inline std::atomic<int> recognized{0};
    static inline std::atomic<uint32_t> attachStatus{0};
    static void Reset()
    {
        ioMade = 0;
        recognized = 0;
        attachStatus = 0;
    }
};

class CFakeControl : public CTRObjWithIfs<IRDriveCtrl> {
public:
    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        if (id == IID_IRDrvArrObjCtrl || id == IID_IRDriveCtrl) return PartOf<IRDriveCtrl>();
        return CRObj::GetInterface(id);
    }
    MessageAnswer HandleMessage(MessageType type, CBufRef record) noexcept override
    {
        if (type == kMsgCreateInterfaceObject && record.size == sizeof(SRInterfaceQuery)) {
            auto* query = static_cast<SRInterfaceQuery*>(record.data);
            if (query->id == IID_IRIO) {
                ++ControlLog::ioMade;
                query->result = static_cast<IRObj*>(new (std::nothrow) CProbe({IID_IRIO}));
                return kMsgHandled;
            }
        }
        return CRObj::HandleMessage(type, record);
    }
    uint32_t GetAttachStatus() noexcept override { return ControlLog::attachStatus.load(); }
    bool RefreshIo() noexcept override { return true; }
    bool RecognizeFileSystems() noexcept override
    {
        ++ControlLog::recognized;
        return true;
    }
    void RescanPartitions() noexcept override {}
};

inline IRInterface* MakeFakeControl() noexcept { return static_cast<IRObj*>(new (std::nothrow) CFakeControl()); }

// Installs the stand-in drive control maker for one test.
class ScopedFakeControl {
public:
    ScopedFakeControl()
    {
        ControlLog::Reset();
        SetDriveControlMaker(&MakeFakeControl);
    }
    ~ScopedFakeControl() { SetDriveControlMaker(nullptr); }
};

inline uint32_t Dword(IRInfos* infos, InfoId id, uint32_t absent = 0xDEADBEEF)
{
    uint32_t value = absent;
    QueryInfoDword(infos, id, value);
    return value;
}

inline void PutDword(IRInfosRW* infos, InfoId id, uint32_t value) { SetInfoDword(infos, id, &value); }

inline void PutQword(IRInfosRW* infos, InfoId id, uint64_t value) { SetInfoQword(infos, id, &value); }

inline void PutList(IRInfosRW* infos, InfoId id, std::initializer_list<uint32_t> values)
{
    std::vector<uint32_t> items(values);
    infos->SetInfo(id, CBufRef(items.empty() ? nullptr : items.data(), uint32_t(items.size() * 4)), 0, 0);
}

inline std::vector<uint32_t> List(IRInfos* infos, InfoId id)
{
    std::vector<uint32_t> out;
    const uint32_t size = infos != nullptr ? infos->GetInfoSize(id) : kInfoSizeAbsent;
    if (size == kInfoSizeAbsent || size < 4) return out;
    out.resize(size / 4);
    if (!infos->GetInfo(id, CBufRef(out.data(), size))) out.clear();
    return out;
}

inline std::u16string Text(IRInfos* infos, InfoId id)
{
    const uint32_t size = infos != nullptr ? infos->GetInfoSize(id) : kInfoSizeAbsent;
    if (size == kInfoSizeAbsent) return u"<absent>";
    std::u16string text(size / 2, u'\0');
    infos->GetInfo(id, CBufRef(text.data(), size));
    while (!text.empty() && text.back() == u'\0') text.pop_back();
    return text;
}

// A definition: DI_OBJ_TYPE and DI_FLAGS, plus a name when given.
inline if_ptr<IRInfosRW> Definition(uint32_t type, uint32_t flags, const char16_t* name = nullptr)
{
    return if_ptr<IRInfosRW>(CreateObjInfos(type, flags, name));
}

template <class T>
if_ptr<T> Entry(IRDriveArray* array, int32_t index, InterfaceId id)
{
    return if_ptr<T>(static_cast<T*>(array->GetObject(nullptr, index, id)));
}

}  // namespace array_test
