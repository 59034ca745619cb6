// CRComputerAdvancedImage: an opened image archive shown in the drive array
// as a computer whose drives, partitions and volumes are the objects stored
// in the image.
//
// On each enumeration of its drives the computer opens the image file (once
// per computer object), reads its object table, checks the password against
// the first session and imports the image's objects into the drive array
// under itself. Nothing is imported before the password check passed; the
// status of a failed enumeration is the computer's attach status, through
// which the drive array refuses the entry. Image drives find their data
// through IRComputerImgFramed (0x20064) and hold a reference on the
// computer, which keeps the image data and the archive alive.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/drives/computer_generic.h"
#include "engine/images/framed_image_data.h"
#include "engine/objects/infos.h"
#include "engine/runtime/status_codes.h"

constexpr uint32_t kImageComputerFlags = 0x890;
constexpr uint32_t kMsgImageComputerName = 45340;  // "Image"
constexpr uint32_t kComputerTypeImage = 3;

class IRComputerImgFramed : public IRInterface {
public:
    // Slot 3: the image data (no reference: valid while the computer is).
    virtual CRFramedImageDataRead* GetImageData() noexcept = 0;

protected:
    ~IRComputerImgFramed() = default;
};

class CRComputerAdvancedImage final : public CRComputerGeneric {
public:
    CRComputerAdvancedImage() noexcept : m_imgPart(this) {}
    ~CRComputerAdvancedImage() override;

    IRInterface* GetInterface(InterfaceId id) noexcept override;
    IRInterface* GetComputerVfs() noexcept override { return nullptr; }
    bool EnumerateDrives(IRDriveArray* array, int32_t index, uint32_t flags,
                         CADynArray<uint32_t>* changed) noexcept override
    {
        return EnumerateImageDrives(array, index, flags, changed);
    }
    uint32_t GetAttachStatus() noexcept override { return GetLastStatus(); }

    bool EnumerateImageDrives(IRDriveArray* array, int32_t index, uint32_t flags,
                              CADynArray<uint32_t>* newDrives) noexcept;
    CRFramedImageDataRead* GetImageData() noexcept;
    uint32_t GetLastStatus() const noexcept { return m_lastStatus.load(); }
    // How often an archive was opened (tests).
    uint32_t OpenCount() const noexcept { return m_opens; }

private:
    class ImgPart final : public CTIfRedirector<IRComputerImgFramed> {
    public:
        explicit ImgPart(CRComputerAdvancedImage* owner) noexcept : CTIfRedirector(owner), m_computer(owner) {}
        CRFramedImageDataRead* GetImageData() noexcept override { return m_computer->GetImageData(); }

    private:
        CRComputerAdvancedImage* m_computer;
    };

    bool OpenImage(IRDriveArray* array) noexcept;
    bool MountImageData(IRDriveArray* array, int32_t index, uint64_t archiveId) noexcept;

    CRFramedImageDataRead* m_imageData = nullptr;
    std::atomic<uint32_t> m_lastStatus{0};
    uint32_t m_opens = 0;
    ImgPart m_imgPart;
};

// The info set of an image computer for the archive at the path (may be
// null), opened with the callback (may be null; the caller keeps it alive
// while the computer exists).
IRInfosRW* CreateImageComputerInfos(const char16_t* path, CRMultiVolImgCallback* callback) noexcept;
// A new image computer with its creation reference.
IRInterface* CreateImageComputer() noexcept;
