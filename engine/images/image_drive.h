// CRDriveAdvancedImageContnuous: the IRIO of an object imported from an
// image (a disk, partition or volume). Its content comes from its own
// framed object in the archive, and from the children that have data of
// their own: reads are cut at the boundaries of a sorted list of extents,
// each borrowing a range of a child's IRIOBitmaped, and what lies between
// extents comes from the own object, or reads as zeros when there is none.
//
// Reads with a presence bitmap (IRIOBitmaped, 0x11101) tell, unit by unit of
// this object's grid, whether the image holds data there. Unreadable blocks
// of the own object go to the IO hook, which may have them replaced by the
// fill pattern. Writes are refused. The object holds a reference on the
// image computer, which keeps the image data and the archive alive.
#pragma once

#include <cstdint>

#include "engine/images/framed_object_reader.h"
#include "engine/io/file_std.h"
#include "engine/io/irio_bitmaped.h"
#include "engine/objects/infos.h"
#include "engine/runtime/dyn_array.h"

constexpr uint32_t kImageDriveNotSupported = 0x100000;
constexpr uint32_t kImageDriveNoData = 0x120000;
constexpr uint32_t kImageDriveNoMemory = 0xA1000000;
// The image names a data stream of the object that its table does not list.
constexpr uint32_t kImageDriveObjectMissing = 0x2B411400;

struct ImageDriveExtent {
    IRIOBitmaped* source;  // one reference
    int64_t start;
    int64_t sourceOffset;
    int64_t length;
};

class CRDriveAdvancedImage : public CRFileStd {
public:
    CRDriveAdvancedImage() noexcept : m_bitmapedPart(this, static_cast<IRObj*>(this)) {}

    IRInterface* GetInterface(InterfaceId id) noexcept override;
    // No value of the infos is provided dynamically.
    bool ProvidesDynInfo(InfoId) noexcept override { return false; }
    uint32_t GetAccessMode() noexcept override { return kIoAccessRead; }
    int64_t GetSize() noexcept override;
    uint32_t ReadImpl(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override;
    uint32_t WriteImpl(const void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override;

    virtual int64_t GetImageObjectSize() noexcept = 0;
    virtual bool HasImageObject() noexcept = 0;
    virtual uint32_t ReadImageObject(void* buffer, int64_t offset, uint32_t size, const IoPresenceBitmap& bitmap,
                                     CRIoStatus* status) noexcept = 0;
    virtual uint32_t GetUnitSize() noexcept = 0;
    virtual int64_t GetUnitStart() noexcept = 0;
    virtual uint32_t ReadWithPresence(void* buffer, int64_t offset, uint32_t size, const IoPresenceBitmap& bitmap,
                                      CRIoStatus* status) noexcept = 0;

protected:
    ~CRDriveAdvancedImage() override = default;
    int64_t m_size = 0;

private:
    class BitmapedPart final : public CTIfRedirector<IRIOBitmaped> {
    public:
        BitmapedPart(CRDriveAdvancedImage* drive, IRInterface* owner) noexcept : CTIfRedirector(owner), m_drive(drive)
        {
        }
        uint32_t GetUnitSize() noexcept override { return m_drive->GetUnitSize(); }
        int64_t GetUnitStart() noexcept override { return m_drive->GetUnitStart(); }
        uint32_t ReadWithPresence(void* buffer, int64_t offset, uint32_t size, const IoPresenceBitmap& bitmap,
                                  CRIoStatus* status) noexcept override
        {
            return m_drive->ReadWithPresence(buffer, offset, size, bitmap, status);
        }

    private:
        CRDriveAdvancedImage* m_drive;
    };
    BitmapedPart m_bitmapedPart;
};

class CRDriveAdvancedImageContnuous final : public CRDriveAdvancedImage {
public:
    CRDriveAdvancedImageContnuous(IRInfos* infos, bool* ok) noexcept;
    ~CRDriveAdvancedImageContnuous() override;

    int64_t GetImageObjectSize() noexcept override;
    bool HasImageObject() noexcept override { return m_objectReader != nullptr; }
    uint32_t ReadImageObject(void* buffer, int64_t offset, uint32_t size, const IoPresenceBitmap& bitmap,
                             CRIoStatus* status) noexcept override;
    uint32_t GetUnitSize() noexcept override;
    int64_t GetUnitStart() noexcept override;
    uint32_t ReadWithPresence(void* buffer, int64_t offset, uint32_t size, const IoPresenceBitmap& bitmap,
                              CRIoStatus* status) noexcept override;

    uint32_t ExtentCount() const noexcept { return m_extents.Count(); }
    const ImageDriveExtent& Extent(uint32_t i) const noexcept { return m_extents[i]; }
    // Inserts an extent (its source reference is taken over).
    void InsertExtent(ImageDriveExtent extent) noexcept;

private:
    CRFramedObjectReader* OpenOwnImageObject(IRInfos* infos) noexcept;
    void BuildChildExtents(IRInfos* infos) noexcept;

    CADynArray<ImageDriveExtent> m_extents;
    bool m_extentsBuilt = false;
    IRObj* m_computer = nullptr;
    CRFramedObjectReader* m_objectReader = nullptr;
    uint32_t m_ownFailure = 0;  // the infos name an own object that did not open
};

// The IRIO of an image object described by the infos, or null.
IRIO* CreateImageDriveIo(IRInfos* infos) noexcept;
