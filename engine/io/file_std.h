// CTFileStd<Part>: a file object that is its own I/O part, and CRFileStd,
// its closed form over CRIOStd.
//
// The object derives from CRFileObj and from the part (CRIOStd or a class
// built on it); the part's reference slots resolve to the object's own, so
// the IRIO answered under 0x11001 is the object itself and keeps it alive.
// Subclasses supply the part's GetAccessMode, GetSize, ReadImpl and
// WriteImpl. GetInterface: 0x11001 the I/O part, 1 the object.
#pragma once

#include <cstdint>

#include "engine/io/file_obj.h"
#include "engine/io/io_std.h"

template <class Part>
class CTFileStd : public CRFileObj, public Part {
public:
    CTFileStd() noexcept : Part(CRFileObj::ValidityMarker(), static_cast<IRObj*>(this), CRFileObj::Section()) {}

    IRInterface* QueryInterface(InterfaceId id) noexcept override { return CRObj::QueryInterface(id); }
    IRInterface* AddRefInterface(IRInterface* part) noexcept override { return CRObj::AddRefInterface(part); }
    void Release() noexcept override { CRObj::Release(); }

    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        if (id == IID_IRIO) return IoPart();
        return CRFileObj::GetInterface(id);
    }

    IRIO* IoPart() noexcept { return static_cast<IRIO*>(static_cast<Part*>(this)); }

protected:
    ~CTFileStd() override = default;
};

class CRFileStd : public CTFileStd<CRIOStd> {
public:
    // Slot 10: the OS error of the last failure; -1 for objects that have
    // none.
    virtual int32_t GetOsErrorCode() noexcept { return -1; }

protected:
    ~CRFileStd() override = default;
};
