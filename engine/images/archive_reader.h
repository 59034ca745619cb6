// CRArchiveReader: the volume files of one image archive as one readable
// archive. Opened from any volume: the header names the archive, the volume
// numbers lead to the last volume, whose trailer and table tell where every
// byte of the archive data lies. Missing or unreadable volumes are asked for
// through the callback; idle volumes are closed before a reopening.
//
// Reads may run on several threads at once. The users lock guards the
// users counts and the closing of idle volumes; the table lock is held for
// a whole volume search. No path holds both.
#pragma once

#include <cstdint>

#include "engine/images/archive_volume.h"
#include "engine/images/img_archive.h"
#include "engine/images/img_file_sets.h"
#include "engine/images/volume_names.h"
#include "engine/runtime/critical_section.h"
#include "engine/runtime/dyn_array.h"

constexpr uint32_t kArchiveNoProvider = 0x123016;
constexpr uint32_t kArchiveNoBuffer = 0x123017;
constexpr uint32_t kArchiveTooShort = 0x2B410200;
constexpr uint32_t kArchiveNoHeader = 0x2B410300;
constexpr uint32_t kArchiveOtherVolume = 0x2B410400;
constexpr uint32_t kArchiveBadTable = 0x2B410500;
constexpr uint32_t kArchiveSizeMismatch = 0x2B410600;
constexpr uint32_t kArchiveOffsetBeforeEntry = 0xA0003010;

struct VolumeEntry {
    uint64_t start;
    uint64_t size;
    uint8_t isLast;
    uint32_t headerSize;
    uint32_t users;
    uint32_t failureCode;
    IImgIO* volume;
    char16_t* name;  // malloc'd; null when closed
};

class CRArchiveReader : public CRArchive {
public:
    CRArchiveReader(ImgStatus* status, CArcGetFiles* provider, CRMultiVolImgCallback* callback,
                    bool openNow = true) noexcept;
    ~CRArchiveReader() override;

    uint64_t GetSize() noexcept override;
    uint32_t Read(void* buffer, uint64_t offset, uint32_t size, ImgStatus* status) noexcept override;
    uint32_t GetPartCount() noexcept override { return m_table.Count(); }
    IImgIO* GetPart(uint32_t index) noexcept override;
    uint32_t LocatePart(uint64_t* offset) noexcept override;
    CAbsFile* GetNativeFile() noexcept override { return nullptr; }
    uint64_t GetMaxSize() noexcept override { return ~0ull; }
    uint32_t GetPendingSize() noexcept override { return 0; }
    uint32_t Append(const void* buffer, uint32_t size, ImgStatus* status) noexcept override;
    uint32_t Finish(void* buffer, uint32_t size, ImgStatus* status) noexcept override;
    bool IsWritable() noexcept override { return false; }
    uint32_t WriteAt(const void* buffer, int64_t offset, uint32_t size, ImgStatus* status) noexcept override;

    void GetArchiveInfo(ArchiveInfo* out) noexcept override;
    uint32_t GetVolumeCount() noexcept override { return m_table.Count(); }
    bool AreAllVolumesOpen() noexcept override;
    bool AreVolumesOpen(const uint32_t* indexes, uint32_t n) noexcept override;
    const char16_t* GetReplacedFileNames(uint32_t* length) noexcept override;
    const char16_t* GetLastVolumeName() noexcept override { return nullptr; }
    bool DeleteCreatedVolumes() noexcept override { return false; }

protected:
    // Opens volume v (-1: the file the user opened). name, when given, is
    // the only candidate and receives the best candidate's name.
    bool OpenVolume(int64_t v, ImgStatus* status, char16_t* name) noexcept;
    bool EnsureVolumeOpen(uint32_t v, ImgStatus* status) noexcept;
    void CloseIdleVolumes() noexcept;
    void Construct(ImgStatus* status) noexcept;
    void CloseEntry(VolumeEntry* entry) noexcept;

    VolumeNameSet* m_names = nullptr;
    CArcGetFiles* m_provider;
    CRMultiVolImgCallback* m_callback;
    ArchiveInfo m_info;
    CriticalSection m_usersLock;
    CriticalSection m_tableLock;
    CADynArray<VolumeEntry> m_table;

private:
    uint32_t TryCandidate(int64_t v, const char16_t* candidate, ImgStatus* status, uint32_t* level,
                          uint32_t* number) noexcept;
    uint32_t ReadTable(uint32_t n, const VolumeTrailer& trailer, uint32_t trailerSize) noexcept;
};

CRArchiveReader* CreateArchiveReader(ImgStatus* status, CArcGetFiles* provider,
                                     CRMultiVolImgCallback* callback) noexcept;
