// The host a recognising scanner is redirected to in the analysis tests and
// benchmarks: it answers the drive array, the disk's live infos and an IRIO
// over the disk's bytes, as a drive object does.
#pragma once

#include <cstdint>

#include "engine/drives/drive_array.h"
#include "engine/io/irio.h"
#include "engine/objects/robj.h"

namespace analysis_tests {

// Answers the drive array, the disk's live infos and the disk's bytes.
class CDriveHost final : public CRObj {
public:
    CDriveHost(IRDriveArray* array, int32_t index, IRIO* io) : m_array(array), m_index(index), m_io(io) {}
    MessageAnswer HandleMessage(MessageType type, CBufRef record) noexcept override
    {
        if (type == kMsgQueryInterface && record.size == sizeof(SRInterfaceQuery)) {
            auto* query = static_cast<SRInterfaceQuery*>(record.data);
            if (query->id == IID_IRDriveArray)
                query->result = m_array->QueryInterface(query->id);
            else if (query->id == IID_IRInfos || query->id == IID_IRInfosRW)
                query->result = m_array->GetObject(nullptr, m_index, query->id);
            else if (query->id == IID_IRIO && m_io != nullptr)
                query->result = m_io->QueryInterface(query->id);
            else
                return CRObj::HandleMessage(type, record);
            return query->result != nullptr ? kMsgHandled : kMsgNotHandled;
        }
        return CRObj::HandleMessage(type, record);
    }

private:
    IRDriveArray* m_array;
    int32_t m_index;
    IRIO* m_io;
};

}  // namespace analysis_tests
