// The file objects that stand directly on an operating-system file or
// device: CROSFile (built on CRFileStd, file_std.h), opened through the OS
// file-system layer either by path, with the streaming interface
// IRIOSequential beside IRIO, or from an object's property set
// (DI_OS_OBJ_NAME, DI_ACCESS_MODE, DI_NATIVE_NAME), random access only.
// The drive objects derive from CROSFile and reuse its reading code, its
// reopening after a lost medium (their MapOsError answers 0x2B840000 for
// it) and the read that tolerates failures past a boundary.
//
// Reopening (a change of DI_ACCESS_MODE, a lost medium) opens the new
// handle first and exchanges it for the old one under the object's
// critical section, so a transfer running on another thread finishes on
// the old handle and the next one starts on the new; a failed reopen
// leaves the old handle open.
//
// Also here: the factories of OS-file objects for a property set, by path,
// and for a disk-image file that is to be opened as a drive.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/io/file_std.h"
#include "engine/io/irio_sequential.h"
#include "engine/io/os_device.h"
#include "engine/objects/infos.h"
#include "engine/runtime/critical_section.h"
#include "engine/runtime/spin_lock.h"
#include "engine/runtime/wide_char_array.h"

class IRVfs;

// The open request of a CROSFile built by path. `ok` is set on input to
// ask for the open and reports success on output.
struct OsFileOpenRequest {
    const char16_t* path = nullptr;
    uint32_t openFlags = 0;  // the layer's open flags (abs_file.h)
    const uint32_t* attrWord = nullptr;
    uint32_t* osError = nullptr;  // receives the open's error when given
    bool ok = false;
};

class CROSFile;

// The IRIOSequential part of a CROSFile.
class CROSFileSequential final : public CTIfRedirector<IRIOSequential> {
public:
    explicit CROSFileSequential(CROSFile* file) noexcept;

    int64_t Seek(int64_t offset, uint32_t origin) noexcept override;
    int64_t Tell() noexcept override;
    int64_t GetSize() noexcept override;
    uint32_t ReadNext(void* buffer, uint32_t length, IoErrorTriple* error) noexcept override;
    uint32_t WriteNext(const void* buffer, uint32_t length, IoErrorTriple* error) noexcept override;
    uint32_t GetOpenFlags() noexcept override;
    bool Flush() noexcept override;

    CROSFile* File() const noexcept { return m_file; }

private:
    uint32_t Transfer(bool write, void* buffer, uint32_t length, IoErrorTriple* error) noexcept;

    CROSFile* m_file;
};

class CROSFile : public CRFileStd {
public:
    // By path.
    explicit CROSFile(OsFileOpenRequest* request) noexcept;
    // From a property set; *ok tells whether a file is open.
    CROSFile(IRInfos* infos, bool* ok) noexcept;
    ~CROSFile() override;

    IRInterface* GetInterface(InterfaceId id) noexcept override;

    // Slot 8.
    bool ProvidesDynInfo(InfoId) noexcept override { return false; }
    // Slot 9: DI_ACCESS_MODE reopens the file when it asks for access bits
    // the file is not open with; other ids go to CRFileObj.
    uint32_t ApplyDynInfo(InfoId id, CBufRef value, uint32_t* flags) noexcept override;
    // Slot 11: opens DI_OS_OBJ_NAME with the access bits (0 to 3) | 0x10,
    // | 0x20 when the set holds DI_NATIVE_NAME. The new handle replaces the
    // current one only when it opened.
    virtual bool OpenFromInfos(IRInfos* infos, uint32_t accessBits) noexcept;
    // Slot 12: the status of the last OS error (the engine code of
    // MapOsErrorToStatus, its unknown code becoming 0x2B820000 for a write
    // and 0x2B810000 for a read); nothing for a null status or one holding
    // 0x20000.
    virtual void MapOsError(CRIoStatus* status, bool write) noexcept;

    // IRIO part.
    uint32_t GetAccessMode() noexcept override { return m_reportedMode.load(std::memory_order_acquire); }
    int64_t GetSize() noexcept override;
    uint32_t ReadImpl(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override;
    uint32_t WriteImpl(const void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override;

    // For drive objects: reads up to the boundary as usual and returns at
    // once when that comes up short; bytes past the boundary (where the
    // system's size is not reliable) are read with failures skipped and
    // filled, so the full length is returned.
    uint32_t ReadWithOptionalTail(int64_t boundary, void* buffer, int64_t offset, uint32_t length,
                                  CRIoStatus* status) noexcept;

    uint32_t OpenAccessBits() const noexcept { return m_openBits.load(std::memory_order_acquire); }
    bool IsOpen() noexcept;

    // Writes wait for the disk (write-through) unless a caller turns that
    // off: a long copy does, so that its writes are cached, flushes once at
    // the end and turns it on again. The file is reopened by the name it
    // was opened with, with the same access; false (nothing changed) when
    // that fails or the file was not opened by name.
    bool SetWriteThrough(bool on) noexcept;
    // FlushFileBuffers of the handle in use: true when the file's cached
    // writes reached the disk; false with the OS error kept.
    bool FlushBuffers() noexcept;
    // The file times (as AbsSetFileTimes) set on the handle in use: 0 or
    // the OS error.
    uint32_t SetTimes(const uint64_t* creationTime, const uint64_t* lastWriteTime,
                      const uint64_t* lastAccessTime) noexcept;
    // The attribute word (as AbsSetAttributes) set on the handle in use: 0
    // or the OS error.
    uint32_t SetAttributes(uint32_t attrWord) noexcept;

protected:
    // The Win32 error of the last OS operation of the random-access path
    // (an open, a transfer).
    uint32_t LastOsError() const noexcept { return m_lastError; }

    // For drive objects, with the object's section held: the handle in use
    // (a reopened one waiting for the section is put in place first), the
    // transfer with its bounce buffer, and the open access bits after a
    // reopen the drive made itself.
    COsHandle* CurrentHandle() noexcept;
    COsDeviceTransfer& DeviceTransfer() noexcept { return m_transfer; }
    void SetOpenAccessBits(uint32_t bits) noexcept { m_openBits.store(bits, std::memory_order_release); }
    void SetLastOsError(uint32_t error) noexcept { m_lastError = error; }

private:
    friend class CROSFileSequential;

    uint32_t Transfer(bool write, void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept;
    // Puts a new handle in place of the current one under both sections and
    // closes the old one afterwards. Without `wait` (the caller holds a lock
    // of the property set, which a transfer may be waiting for) a section
    // that is busy is not waited for: the handle is parked and the next
    // user of the sections puts it in place.
    void Exchange(COsHandle* handle, bool wait) noexcept;
    bool OpenFromInfos(IRInfos* infos, uint32_t accessBits, bool wait) noexcept;
    // Under the sections: the parked handle replaces the current one.
    void AdoptParked() noexcept;

    COsHandle* m_handle = nullptr;  // exchanged under the object's and the sequential section
    std::atomic<COsHandle*> m_parked{nullptr};
    // The name the file was opened by, for reopens asked while the property
    // set is locked (which then must not be read: a second writer of the
    // value holds the set's lock while it waits for the first).
    SpinLockWord m_nameLock{0};
    CWideCharArray m_openName;
    bool m_openNative = false;
    std::atomic<bool> m_writeThrough{true};
    uint32_t m_lastError = 0;      // under the object's section
    COsDeviceTransfer m_transfer;  // under the object's section
    CriticalSection m_sequentialSection;
    const bool m_sequentialEnabled;
    std::atomic<uint32_t> m_openBits{0};
    std::atomic<uint32_t> m_reportedMode{0};
    CROSFileSequential m_sequential;
};

// A CROSFile opened by path, answered as its IRIOSequential (0x11080), or
// null with the open's error in *osError (when given).
IRIOSequential* CreateOsFileByPath(const char16_t* path, uint32_t openFlags, const uint32_t* attrWord,
                                   uint32_t* osError) noexcept;

// The file times of a file CreateOsFileByPath opened, set on its open
// handle (as AbsSetFileTimes sets them by path); ERROR_NOT_SUPPORTED for
// any other object.
uint32_t SetOsFileTimes(IRIOSequential* file, const uint64_t* creationTime, const uint64_t* lastWriteTime,
                        const uint64_t* lastAccessTime) noexcept;
// The attribute word of such a file, set on its open handle (as
// AbsSetAttributes sets it by path); ERROR_NOT_SUPPORTED for any other
// object.
uint32_t SetOsFileAttributes(IRIOSequential* file, uint32_t attrWord) noexcept;

// The IRIO of the OS file a property set describes, by DI_IMAGE_USE_VFS
// (0: 3 when DI_COMPUTERS lists a computer, else 1): 1 a CROSFile built
// from the set; 2 DI_OS_OBJ_NAME opened through the VFS over the OS mount
// points; 3 opened through the VFS of the first computer of DI_COMPUTERS.
// Null otherwise.
IRIO* CreateOsFileForInfos(IRInfos* infos) noexcept;

// Modes of OpenImageFileObject.
constexpr uint32_t kImageOpenDetect = 0;
constexpr uint32_t kImageOpenPlainFile = 1;
constexpr uint32_t kImageOpenFramed = 2;

// The property set of a file that is to be shown as a drive (a disk
// image), with one reference, or null. `source` is the VFS that holds the
// path (may be null); `flags` go to DI_FLAGS with 0xC0000; `imageArgument`
// is passed to the creation of an image computer.
IRInfosRW* OpenImageFileObject(IRVfs* source, const char16_t* path, uint32_t mode, uint32_t flags,
                               void* imageArgument) noexcept;
