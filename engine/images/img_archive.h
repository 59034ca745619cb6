// The archive side of the image I/O interfaces: the base of IImgIO
// implementations with its closed flag, the abstract multi-volume archive,
// the description of an archive, the callback through which an archive asks
// its user about a missing volume or a failed write, and the request it
// hands to that callback.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/io/img_io.h"

constexpr uint32_t kImgStatusClosed = 0xA0010000;

template <class I>
class TImgObj : public I {
protected:
    // False, with the closed status in `status`, once Finish has run.
    bool StillOpen(ImgStatus* status) noexcept
    {
        if (!m_closed) return true;
        status->Set(kImgStatusClosed);
        return false;
    }

    uint8_t m_closed = 0;  // set by Finish
};

// The description of an archive (also what DetectArchive fills).
struct ArchiveInfo {
    uint32_t kind = 0;  // 2 plain headers, 3 framed headers
    uint32_t formatA = 0;
    uint32_t formatB = 0;  // 3: framed image data
    uint64_t formatC = 0;
    uint64_t archiveId = 0;
    uint32_t volumeNumber = 0;
};
static_assert(sizeof(ArchiveInfo) == 40);

class CRArchive : public TImgObj<IImgIO> {
public:
    // Kind, format words and archive id (volumeNumber is left as it is).
    virtual void GetArchiveInfo(ArchiveInfo* out) noexcept = 0;
    virtual uint32_t GetVolumeCount() noexcept = 0;
    virtual bool AreAllVolumesOpen() noexcept = 0;
    virtual bool AreVolumesOpen(const uint32_t* indexes, uint32_t n) noexcept = 0;
    // Old and new names, each zero-terminated, of files moved out of the
    // way of new volumes; null and 0 for a reader.
    virtual const char16_t* GetReplacedFileNames(uint32_t* length) noexcept = 0;
    virtual const char16_t* GetLastVolumeName() noexcept = 0;
    virtual bool DeleteCreatedVolumes() noexcept = 0;
};

// What a file-set provider reports of where its volumes live.
constexpr uint32_t kArcProviderVfs = 2;
constexpr uint32_t kArcProviderMemory = 4;
struct ArcProviderInfo {
    uint32_t kind = 0;
    void* object = nullptr;
};

// The common root of the file-set providers (engine/images/img_file_sets.h).
class CArcGetMakeFiles {
public:
    virtual ~CArcGetMakeFiles() = default;
    virtual bool GetVfs(ArcProviderInfo* out) noexcept = 0;
};

// Request modes.
constexpr uint32_t kVolumeRequestOpen = 0x420;      // the reader cannot open a volume
constexpr uint32_t kVolumeRequestRead = 0;          // a read from an open volume failed
constexpr uint32_t kVolumeRequestCreate = 0x30;     // about to create a volume, or creating it failed
constexpr uint32_t kVolumeRequestWrite = 0x10;      // writing archive data failed
constexpr uint32_t kVolumeRequestHopeless = 0x200;  // trying again cannot help

struct VolumeRequest {
    uint32_t flags = 0;
    uint32_t systemError = 0;
    char16_t text[kImgStatusTextChars] = {};
    char16_t path[kImgStatusPathChars] = {};  // on return of a reader request: the file the user chose
    ArcProviderInfo provider;
    uint32_t statusCode = 0;
    uint32_t volumeNumber = 0;
    uint64_t context = 0;
};

// Reference-counted (1 at creation); destroyed when the count reaches 0.
class CRMultiVolImgCallback {
public:
    virtual ~CRMultiVolImgCallback() = default;
    // 0: try again (reader) or go on (builder); anything else gives up with
    // that code.
    virtual uint32_t Ask(VolumeRequest* request) noexcept = 0;

    void AddRef() noexcept { m_refs.fetch_add(1); }
    void Release() noexcept
    {
        if (m_refs.fetch_sub(1) == 1) delete this;
    }

private:
    std::atomic<uint32_t> m_refs{1};
};

// Fills a request from a status, the provider (may be null), a volume
// number, a file name (null: the status's path) and a mode.
void BuildVolumeRequest(VolumeRequest* out, const ImgStatus& status, CArcGetMakeFiles* provider, uint32_t volumeNumber,
                        const char16_t* name, uint32_t mode) noexcept;

// Copies a zero-terminated text into capacity units, cut and terminated
// (empty for a null source).
void CopyImgText(char16_t* target, uint32_t capacity, const char16_t* source) noexcept;
