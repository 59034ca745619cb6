// The volume objects the file-set providers hand out: a volume file of the
// OS file layer, one opened through the engine VFS, and a volume over a
// growable byte array in memory; and the mapping of OS errors to image
// status codes with the detail the archive layer turns into its questions.
//
// Appended data is flushed whenever more than 0x7FFFFFF bytes were appended
// since the last flush; Finish of a volume written through the OS layer
// flushes it to the disk. Those flushes run on a helper thread while the
// appends go on (the next one, and Finish, wait for it first), so that the
// writer does not stop for the disk every 128 MiB; a failed one fails
// Finish, as the data it was to flush may be lost.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/images/img_archive.h"
#include "engine/io/abs_file.h"
#include "engine/runtime/thread.h"
#include "engine/runtime/typed_array.h"

class IRVfs;
class IRIOSequential;
class IRIO;

constexpr uint64_t kVolumeFlushThreshold = 0x7FFFFFF;
constexpr uint32_t kVolumePathChars = 255;

// Engine status of a Win32 error by its kind; `fallback` for any other.
uint32_t MapOsErrorToStatus(uint32_t osError, uint32_t fallback) noexcept;
uint32_t MapVfsErrorToStatus(IRVfs* vfs, uint32_t osError, uint32_t fallback) noexcept;

class CImgIOOverFsFile : public TImgObj<IImgIO> {
public:
    uint64_t GetSize() noexcept override { return m_size; }
    uint32_t GetPartCount() noexcept override { return 0; }
    IImgIO* GetPart(uint32_t) noexcept override { return nullptr; }
    uint32_t LocatePart(uint64_t*) noexcept override { return 0xFFFFFFFF; }
    uint64_t GetMaxSize() noexcept override { return m_maxSize; }
    uint32_t GetPendingSize() noexcept override { return 0; }
    uint32_t Finish(void* buffer, uint32_t size, ImgStatus* status) noexcept override;
    bool IsWritable() noexcept override { return true; }
    uint64_t UnflushedBytes() const noexcept { return m_unflushed; }
    uint32_t FlushCount() const noexcept { return m_flushes; }

protected:
    void SetPath(const char16_t* path) noexcept;
    // Code and detail; the path is the object's.
    void Fail(ImgStatus* status, uint32_t code, uint32_t flags, uint32_t osError, const char16_t* text) noexcept;
    void NotOpen(ImgStatus* status) noexcept;
    virtual bool FlushFile() noexcept = 0;
    // The flush of the helper thread (it must not touch what the writer's
    // thread uses meanwhile).
    virtual bool FlushFromHelper() noexcept = 0;
    void CountAppended(uint32_t n) noexcept;
    // Waits for a flush of the helper thread; false when one failed since
    // the last call. The derived objects call it before their file goes.
    bool WaitForFlush() noexcept;

    uint64_t m_maxSize = ~0ull;
    uint64_t m_size = 0;
    uint64_t m_unflushed = 0;
    uint32_t m_flushes = 0;
    uint8_t m_positioned = 0;
    uint8_t m_forWrite = 0;
    char16_t m_path[kVolumePathChars + 1] = {};

private:
    static unsigned FlushThread(void* self) noexcept;
    void WaitForFlushKeepingFailure() noexcept;
    CAThread m_flusher;
    bool m_flushRunning = false;
    std::atomic<bool> m_flushFailed{false};
};

class CImgIOOverAbsFile final : public CImgIOOverFsFile {
public:
    CImgIOOverAbsFile(ImgStatus* status, const char16_t* path, bool forWrite) noexcept;
    ~CImgIOOverAbsFile() override { WaitForFlush(); }
    uint32_t Read(void* buffer, uint64_t offset, uint32_t size, ImgStatus* status) noexcept override;
    uint32_t Append(const void* buffer, uint32_t size, ImgStatus* status) noexcept override;
    uint32_t WriteAt(const void* buffer, int64_t offset, uint32_t size, ImgStatus* status) noexcept override;
    CAbsFile* GetNativeFile() noexcept override { return m_file.IsOpen() ? &m_file : nullptr; }

private:
    bool FlushFile() noexcept override { return m_file.Flush(); }
    bool FlushFromHelper() noexcept override;
    void FailOs(ImgStatus* status, uint32_t fallback, uint32_t flags) noexcept;
    CAbsFile m_file;
};

class CImgIOOverVfsFile final : public CImgIOOverFsFile {
public:
    CImgIOOverVfsFile(ImgStatus* status, IRVfs* vfs, const char16_t* path, bool forWrite) noexcept;
    ~CImgIOOverVfsFile() override;
    uint32_t Read(void* buffer, uint64_t offset, uint32_t size, ImgStatus* status) noexcept override;
    uint32_t Append(const void* buffer, uint32_t size, ImgStatus* status) noexcept override;
    uint32_t WriteAt(const void* buffer, int64_t offset, uint32_t size, ImgStatus* status) noexcept override;
    CAbsFile* GetNativeFile() noexcept override { return nullptr; }

private:
    bool FlushFile() noexcept override;
    bool FlushFromHelper() noexcept override { return FlushFile(); }
    IRIOSequential* m_sequential = nullptr;
    IRIO* m_io = nullptr;
};

using ImgByteArray = CTypedArray<>;

class CImgIOOverMemBuffer final : public TImgObj<IImgIO> {
public:
    explicit CImgIOOverMemBuffer(ImgByteArray* array) noexcept;
    uint64_t GetSize() noexcept override { return m_size; }
    uint32_t Read(void* buffer, uint64_t offset, uint32_t size, ImgStatus* status) noexcept override;
    uint32_t GetPartCount() noexcept override { return 0; }
    IImgIO* GetPart(uint32_t) noexcept override { return nullptr; }
    uint32_t LocatePart(uint64_t*) noexcept override { return 0xFFFFFFFF; }
    CAbsFile* GetNativeFile() noexcept override { return nullptr; }
    uint64_t GetMaxSize() noexcept override { return 0xFFFFFFFF; }
    uint32_t GetPendingSize() noexcept override { return 0; }
    uint32_t Append(const void* buffer, uint32_t size, ImgStatus* status) noexcept override;
    uint32_t Finish(void* buffer, uint32_t size, ImgStatus* status) noexcept override;
    bool IsWritable() noexcept override { return true; }
    uint32_t WriteAt(const void* buffer, int64_t offset, uint32_t size, ImgStatus* status) noexcept override;

private:
    uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
    ImgByteArray* m_array;
};

// A volume file through the VFS when one is given, else through the OS
// layer on the path's extended form; null (object destroyed) on failure.
IImgIO* CreateFileVolume(ImgStatus* status, IRVfs* vfs, const char16_t* path, bool forWrite) noexcept;

// Forces the folder that holds path to the disk (after files in it were
// created or renamed); true on success.
bool SyncParentFolder(const char16_t* path) noexcept;
