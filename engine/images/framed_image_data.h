// The image data object: the table of contents of a framed image archive.
// It maps (object number, kind) to the location of one frame: the info
// frame of an imaged object (kind 24) or the index frame of its data (16,
// 17, 18). The table is the last thing in the archive data: an object
// table frame (type 8, 20 bytes per entry) and a 24-byte locator frame
// (type 3) naming it.
//
// CRFramedImageDataReaderImp loads the table of an existing archive and
// answers lookups; CRFramedImageDataBuilderImp starts from the table of the
// archive being written (empty for a new one), collects entries while frames
// are written (it is the framed-object writers' index listener) and finally
// writes the table and the locator and finishes the archive. Both own their
// archive and destroy it with themselves. One thread at a time.
#pragma once

#include <cstdint>

#include "engine/images/framed_object_format.h"
#include "engine/images/img_archive.h"
#include "engine/images/img_frame.h"
#include "engine/runtime/dyn_array.h"

constexpr uint32_t kImageDataFramed = 3;
constexpr uint8_t kImageKindInfos = 24;
constexpr uint8_t kObjectTableFrameType = 8;
constexpr uint8_t kObjectTableLocatorType = 3;
constexpr uint32_t kObjectTableEntrySize = 20;
constexpr uint32_t kObjectTableLocatorSize = 24;
// The table locator's data: u64 the table frame's offset, u32 its length.
constexpr uint32_t kTableLocatorOffset = 0;
constexpr uint32_t kTableLocatorLength = 8;
// A table entry: u64 the object frame's offset, u32 its length, u32 the
// object number, u32 its kind.
constexpr uint32_t kTableEntryFrameOffset = 0;
constexpr uint32_t kTableEntryFrameLength = 8;
constexpr uint32_t kTableEntryObject = 12;
constexpr uint32_t kTableEntryKind = 16;
constexpr uint32_t kNoImageEntry = 0xFFFFFFFF;

constexpr uint32_t kImageDataNoArchive = 0x123024;
constexpr uint32_t kImageBuilderNoArchive = 0x123081;
constexpr uint32_t kImageDataTooShort = 0x2B411100;
constexpr uint32_t kImageDataBadLocator = 0x2B411200;
constexpr uint32_t kImageDataTableOutside = 0x2B411000;
constexpr uint32_t kImageDataEmptyTable = 0x2B411300;
constexpr uint32_t kImageDataWrongType = 0x2B413600;
constexpr uint32_t kImageDataNotSupported = 0x103080;
constexpr uint16_t kSiteImageEntries = 0x3082;

class IImgBase {
public:
    virtual ~IImgBase() = default;
};

struct ImageObjectEntry {
    uint64_t frameOffset;
    uint32_t frameLength;
    uint32_t objectNumber;
    uint32_t kind;  // only the low byte counts; compared by its low 7 bits
};

class CRImageData : public TImgObj<IImgBase> {
public:
    virtual uint32_t GetDataKind() noexcept = 0;
    virtual CRArchive* GetIo() noexcept = 0;
    virtual void WriteObjectTable(ImgStatus* status) noexcept = 0;
};

class CRFramedImageDataRead : public CRImageData {
public:
    virtual CRArchive* GetArchive() noexcept = 0;
    // The key material is the first 40 bytes.
    virtual const FrameCodingSettings* GetCodingSettings() noexcept = 0;
    virtual uint32_t GetLoadedEntryCount() noexcept = 0;
    virtual bool GetEntry(uint32_t index, ImageFrameLocation* location, uint32_t* objectNumber,
                          uint8_t* kind) noexcept = 0;
    virtual uint32_t GetLoadedMaxObjectNumber() noexcept = 0;
    virtual uint32_t FindEntry(uint32_t objectNumber, uint8_t kind) noexcept = 0;
    virtual bool LocateObject(uint32_t objectNumber, uint8_t kind, ImageFrameLocation* location) noexcept = 0;
};

class CRFramedImageDataBuilder : public CRFramedImageDataRead, public ObjectIndexListener {
public:
    virtual uint32_t GetEntryCount() noexcept = 0;
    virtual uint32_t GetMaxObjectNumber() noexcept = 0;
    virtual const FrameCodingSettings* GetWriteCodingSettings() noexcept = 0;
    // AddEntry (ObjectIndexListener): the new entry's index, or 0xFFFFFFFF
    // when it was refused or could not be stored.
    virtual bool RemoveEntry(uint32_t index) noexcept = 0;
};

class CRFramedImageDataReaderImp : public CRFramedImageDataBuilder {
public:
    CRFramedImageDataReaderImp(ImgStatus* status, CRArchive* archive, const uint8_t keyMaterial[40]) noexcept;
    ~CRFramedImageDataReaderImp() override;

    uint32_t GetDataKind() noexcept override { return kImageDataFramed; }
    CRArchive* GetIo() noexcept override { return m_archive; }
    void WriteObjectTable(ImgStatus* status) noexcept override;
    CRArchive* GetArchive() noexcept override { return m_archive; }
    const FrameCodingSettings* GetCodingSettings() noexcept override { return &m_settings; }
    uint32_t GetLoadedEntryCount() noexcept override { return m_loadedCount; }
    bool GetEntry(uint32_t index, ImageFrameLocation* location, uint32_t* objectNumber,
                  uint8_t* kind) noexcept override;
    uint32_t GetLoadedMaxObjectNumber() noexcept override { return m_loadedMax; }
    uint32_t FindEntry(uint32_t objectNumber, uint8_t kind) noexcept override;
    bool LocateObject(uint32_t objectNumber, uint8_t kind, ImageFrameLocation* location) noexcept override;
    uint32_t GetEntryCount() noexcept override { return m_entries.Count(); }
    uint32_t GetMaxObjectNumber() noexcept override { return m_loadedMax; }
    const FrameCodingSettings* GetWriteCodingSettings() noexcept override { return &m_settings; }
    uint32_t AddEntry(uint32_t objectNumber, uint8_t kind, const ImageFrameLocation& location) noexcept override;
    bool RemoveEntry(uint32_t index) noexcept override;

protected:
    // Loads the archive's table (the construction steps).
    void Load(ImgStatus* status) noexcept;

    CRArchive* m_archive;
    CADynArray<ImageObjectEntry> m_entries;
    uint32_t m_loadedCount = 0;
    uint32_t m_loadedMax = 0xFFFFFFFF;
    FrameCodingSettings m_settings{};
};

class CRFramedImageDataBuilderImp final : public CRFramedImageDataReaderImp {
public:
    CRFramedImageDataBuilderImp(ImgStatus* status, CRArchive* archive, const uint8_t keyMaterial[40]) noexcept;

    void WriteObjectTable(ImgStatus* status) noexcept override;
    uint32_t GetMaxObjectNumber() noexcept override { return m_maxNumber; }
    uint32_t AddEntry(uint32_t objectNumber, uint8_t kind, const ImageFrameLocation& location) noexcept override;
    bool RemoveEntry(uint32_t index) noexcept override;

private:
    uint32_t m_maxNumber = 0;
};

// Both take the archive over, also when they fail (it is then destroyed).
CRFramedImageDataReaderImp* CreateImageDataReader(ImgStatus* status, CRArchive* archive,
                                                  const uint8_t keyMaterial[40]) noexcept;
CRFramedImageDataBuilderImp* CreateImageDataBuilder(ImgStatus* status, CRArchive* archive,
                                                    const uint8_t keyMaterial[40]) noexcept;
