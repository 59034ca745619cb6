// CKsiImageBuilder: writes a disk image of drive-array objects in the framed
// image format, a full image or a differential session appended to an
// existing one. The caller configures it (compression level, password or
// frame key, description, commands run before and after), adds the objects
// with AddObject, runs Build on a worker thread and polls the progress,
// where it may Cancel from another thread.
//
// A password enciphers the objects' data frames with the key material the
// image computer derives from the password (the bytes and their terminating
// zero), and the session carries only a one-way verifier of it, never the
// material; a frame key given with SetImageKey enciphers them with that key.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/images/archive_builder.h"
#include "engine/images/framed_image_data.h"
#include "engine/images/image_builder_parts.h"
#include "engine/images/image_object_copy.h"
#include "engine/images/img_file_sets.h"
#include "engine/objects/ifs_container.h"
#include "engine/objects/info_importer.h"
#include "engine/runtime/critical_section.h"
#include "engine/scan/image_builder_support.h"

class IRVfs;

constexpr uint32_t kImageItemFirstMatch = 0x10;
constexpr uint32_t kImageItemMatchBase = 0x20;
constexpr uint32_t kImageItemMatchRequired = 0x40;

constexpr uint32_t kImageOpPart = 0x42410001;
constexpr uint32_t kImageOpWhole = 0x42410002;

constexpr uint32_t kStatusImageCommandFailed = 0x1CB40000;
constexpr uint32_t kStatusImageNotFramed = 0xA0003050;
constexpr uint32_t kStatusImageNoTempInfos = 0xA0003051;
constexpr uint32_t kStatusImageNoObjectInfos = 0xA0003052;
constexpr uint32_t kStatusImageNoArchive = 0xA0003059;
constexpr uint32_t kStatusImageNoBuilderMemory = 0xA000305B;
constexpr uint32_t kStatusImageNoSessionInfos = 0xA0003080;
constexpr uint32_t kStatusImageNoSessionSlot = 0xA0003081;
constexpr uint32_t kStatusImageJoinFailed = 0xA0003082;
constexpr uint32_t kStatusImageNoRecordBuffer = 0xA16C3083;
constexpr uint32_t kStatusImageCanceled = 0x20000;
constexpr uint32_t kStatusImageRegionRead = 0x2B810000;
constexpr uint32_t kStatusImageRegionWriter = 0x2B820000;
constexpr uint32_t kStatusImageNoMemory = 0xA1000000;

// The snapshot mode, its two words and its data form the snapshot
// parameter block the copies and the volume-lock service receive.
struct ImageOptions {
    uint32_t snapshotMode = 0xFFFFFFFF;
    uint32_t snapshotWord1 = 0;
    uint32_t snapshotWord2 = 0;
    uint8_t snapshotData[1024] = {};
    char16_t preCommand[256] = {};
    char16_t postCommand[256] = {};
};
static_assert(offsetof(ImageOptions, preCommand) == kSnapshotBlockSize, "the snapshot block leads the options");

struct ImageArchiveSettings {
    const char16_t* path = nullptr;
    CRMultiVolImgCallback* callback = nullptr;
    bool appendToExisting = false;
    uint64_t splitSize = ~0ull;
};

class CKsiImageBuilder {
public:
    // Takes the image data over; the array gets a reference.
    CKsiImageBuilder(IRIfsContainer* array, CRFramedImageDataBuilder* imageData) noexcept;
    ~CKsiImageBuilder();
    CKsiImageBuilder(const CKsiImageBuilder&) = delete;
    CKsiImageBuilder& operator=(const CKsiImageBuilder&) = delete;

    void SetIoErrorHook(CopyErrorHook hook, void* data) noexcept;
    uint32_t GetCompressionLevel() const noexcept { return m_level; }
    void SetCompressionLevel(uint32_t level) noexcept { m_level = level > 9 ? 9 : level; }
    // Bytes in the ANSI code page; a last zero byte is not counted. Only on
    // a new image.
    bool SetPassword(const void* bytes, uint32_t length) noexcept;
    bool SetImageKey(const uint8_t key[40]) noexcept;
    bool SetDescription(const char16_t* text) noexcept;
    void GetImageOptions(ImageOptions* out) const noexcept { *out = m_options; }
    void SetImageOptions(const ImageOptions& options) noexcept { m_options = options; }
    bool AddObject(uint32_t flags, uint32_t driveIndex, IRVfs* scanFs, const char16_t* scanPath,
                   uint32_t scanOptions) noexcept;
    uint32_t Build() noexcept;
    // The extended status of the last failure (flags, system error, text,
    // path); its code is the progress state. GetError reads both as one.
    const SImageErrorDetail* GetErrorInfo() const noexcept { return &m_error; }
    uint32_t GetError(SImageErrorDetail* detail) noexcept;
    uint32_t GetSkippedErrorCount() const noexcept { return m_skipped; }
    const char16_t* GetLastVolumeName() noexcept;

    CKsiImageBuilderProgress* Progress() noexcept { return &m_progress; }

    // The number of the matching object of the image continued, -1 for none.
    int32_t FindBaseObject(IRInfos* object, bool firstMatch) noexcept;

private:
    struct Item {
        uint32_t flags = 0;
        uint32_t driveIndex = 0;
        int32_t baseObjectNumber = -1;
        bool wholeObject = false;
        uint32_t scanOptions = 0;
        IRVfs* scanFs = nullptr;  // one reference
        std::u16string scanPath;
    };

    bool Framed() noexcept;
    void ImportBaseImageInfos() noexcept;
    void SetStatus(uint32_t code, const ImgStatus* detail) noexcept;
    bool RunCommand(const char16_t* command, const std::u16string& environment, const char16_t* stage) noexcept;
    bool ImageItem(Item& item, uint32_t number, IRInfos** sourceInfos, ImageSnapshotReport* snapshot) noexcept;
    bool ImageLayoutRegions(Item& item, uint32_t number) noexcept;
    bool RecordObjectInfos(const Item& item, uint32_t number, IRInfos* sourceInfos,
                           const ImageSnapshotReport& snapshot) noexcept;
    uint32_t WriteSessionRecords(uint32_t startTime, ImgStatus* detail) noexcept;

    IRIfsContainer* m_array = nullptr;
    std::unique_ptr<CRFramedImageDataBuilder> m_data;
    std::vector<Item> m_items;
    CriticalSection m_lock;
    CRInfosImporter m_imageSets{4096};
    CRInfosImporter m_objectSets{4096};
    uint32_t m_counter = 0;
    CopyErrorHook m_hook = nullptr;
    void* m_hookData = nullptr;
    SImageErrorDetail m_error{};
    uint32_t m_skipped = 0;
    uint32_t m_level = 1;
    bool m_password = false;
    uint8_t m_passwordKey[40] = {};    // frame key: the password with its zero
    uint8_t m_passwordCheck[40] = {};  // verifier material: the password alone
    bool m_keySet = false;
    uint8_t m_key[40] = {};
    char16_t m_description[512] = {};
    ImageOptions m_options;
    CKsiImageBuilderProgress m_progress{nullptr};
};

// Creates the archive (a new image, or one continued when asked), its image
// data and the builder over them; null with the status on failure.
CKsiImageBuilder* CreateImageBuilder(IRIfsContainer* array, const ImageArchiveSettings& settings,
                                     const ImgFsMakeSettings& files, ImgStatus* status) noexcept;

// Test hook: the callback counter of the commands starts again.
void ResetImageCallbackCounterForTest() noexcept;
