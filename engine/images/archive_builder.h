// CKSIArchiveBuilderImp: writes the archive data stream of a new image into
// volume files made by a writing file-set provider: each volume gets its
// header, a new volume starts at the split size, the medium's limit or when
// the medium is full, the callback is asked when a volume cannot be created
// or written, and Finish appends the volume table, the padding and the
// trailer. Given a reading provider for an archive already at the target,
// it continues that archive with further volumes.
//
// Padding and trailer always go whole into one volume: when the room left
// is smaller, they start a new volume. A header that cannot be rewritten
// when a volume is completed fails the completion.
#pragma once

#include "engine/images/archive_reader.h"

constexpr uint32_t kBuilderNoMakeProvider = 0x123018;
constexpr uint32_t kBuilderNoBuffer = 0x123019;
constexpr uint32_t kBuilderCannotFinish = 0x12301A;
constexpr uint32_t kBuilderBadTrailerKind = 0x12301B;
constexpr uint64_t kMinimumSplitSize = 4096;

struct ArchiveParams {
    uint32_t kind = 3;
    uint32_t formatA = 2;
    uint32_t formatB = 3;
    uint64_t formatC = 16;
    uint64_t archiveId = 0;
    uint8_t newId = 1;
    uint64_t splitSize = ~0ull;
};

class CKSIArchiveBuilderImp final : public CRArchiveReader {
public:
    CKSIArchiveBuilderImp(ImgStatus* status, CArcGetFiles* reading, CArcMakeFiles* making,
                          CRMultiVolImgCallback* callback, const ArchiveParams& params) noexcept;
    ~CKSIArchiveBuilderImp() override;

    uint32_t Append(const void* buffer, uint32_t size, ImgStatus* status) noexcept override;
    uint32_t Finish(void* buffer, uint32_t size, ImgStatus* status) noexcept override;
    const char16_t* GetReplacedFileNames(uint32_t* length) noexcept override;
    const char16_t* GetLastVolumeName() noexcept override;
    bool DeleteCreatedVolumes() noexcept override;

private:
    bool FinishVolume(ImgStatus* status, bool last) noexcept;
    void DropOpenVolume() noexcept;
    bool NewVolume(ImgStatus* status) noexcept;
    uint32_t Ask(const ImgStatus& status, uint32_t v, uint32_t mode) noexcept;
    void AddMovedAside(const char16_t* oldName, const char16_t* newName) noexcept;

    CArcMakeFiles* m_make;
    uint64_t m_splitSize;
    uint32_t m_headerSize = 0;
    uint32_t m_existing = 0;
    bool m_continue = false;
    bool m_overwrite = false;
    bool m_volumeOpen = false;
    bool m_patchHeader = false;
    uint8_t m_headerCopy[kFramedHeaderSize] = {};
    CADynArray<char16_t> m_movedAside;
    char16_t m_lastVolumeName[kVolumeNameChars] = {};
};

CKSIArchiveBuilderImp* CreateArchiveBuilder(ImgStatus* status, CArcGetFiles* reading, CArcMakeFiles* making,
                                            CRMultiVolImgCallback* callback, const ArchiveParams& params) noexcept;
