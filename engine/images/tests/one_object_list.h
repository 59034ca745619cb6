// A drive list of one object for the image builder tests: an I/O object
// and its property set, each of whose references it takes over.
#pragma once

#include <cstdint>

#include "engine/io/irio.h"
#include "engine/objects/ifs_container.h"
#include "engine/objects/infos.h"
#include "engine/objects/robj.h"

namespace img_test {

class OneObjectList final : public CTRObjWithIfs<IRIfsContainer> {
public:
    OneObjectList(IRIO* io, IRInfosRW* infos) : m_io(io), m_infos(infos) {}
    ~OneObjectList() override
    {
        m_io->Release();
        m_infos->Release();
    }
    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        return id == IID_IRIfsContainer ? PartOf<IRIfsContainer>() : CRObj::GetInterface(id);
    }
    uint32_t GetCount() noexcept override { return 1; }
    IRInterface* GetObject(void*, int32_t index, InterfaceId id) noexcept override
    {
        if (index != 0) return nullptr;
        if (id == IID_IRIO) return m_io->AddRefInterface(m_io);
        if (id == IID_IRInfos || id == IID_IRInfosRW) return m_infos->QueryInterface(id);
        return nullptr;
    }
    int32_t SetObject(IRInterface*, int32_t, uint32_t) noexcept override { return -1; }

private:
    IRIO* m_io;
    IRInfosRW* m_infos;
};

}  // namespace img_test
