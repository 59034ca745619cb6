// Positioned transfers of the OS file objects.
//
// An OS file object holds its open file or device as a COsHandle: the
// layer's CAbsFile and the alignment its transfers must keep. Each piece is
// one positioned ReadFile or WriteFile (an OVERLAPPED record with the
// offset on the synchronous handle): one pread or pwrite, no seek. Image files
// and other regular files are read buffered (alignment 0). A block device
// opened for a drive or image object is switched to unbuffered transfers,
// so that a failing sector is asked of the device itself rather than of the
// page cache; its transfers then go in whole sectors through a
// sector-aligned bounce buffer (COsDeviceTransfer), unless the caller's
// buffer, offset and length are already aligned. A write that covers part
// of a sector reads that sector first and writes it back whole.
//
// Test seam: a transfer hook (SetOsFileTransferHook) sees every positioned
// transfer that reaches the device and may replace its outcome, so the
// tests can make a device report a lost medium or an I/O error exactly
// where real hardware would; an alignment override makes regular files
// behave like devices with that sector size.
#pragma once

#include <cstdint>

#include "engine/io/abs_file.h"
#include "engine/runtime/aligned_buffer.h"

struct COsHandle {
    CAbsFile file;
    uint32_t alignment = 0;  // 0 or 1: buffered; else the sector size of an unbuffered device
};

// Opens a handle for a drive or image object: the layer's open, then
// unbuffered transfers when the handle is a block device. Null when memory
// is short; otherwise the handle, open or not (*osError says which: 0 or
// the open's error).
COsHandle* OpenOsHandle(const char16_t* path, uint32_t openFlags, uint32_t* osError) noexcept;

// Moves the bytes of one positioned transfer, cut into sector-aligned
// pieces where the handle needs them. Used under the owning object's
// critical section (the bounce buffer is the object's).
//
// The bounce buffer is the object's one: a drive object that splits
// requests into sectors itself borrows it (ReserveBounce) for partial
// sectors and unaligned caller buffers, and hands its pieces back in it,
// already aligned.
class COsDeviceTransfer {
public:
    // Bytes transferred; *osError receives 0 after a full transfer, else
    // the error of the piece that came up short.
    uint32_t Transfer(COsHandle& handle, uint32_t objectUid, bool write, void* buffer, int64_t offset, uint32_t count,
                      uint32_t* osError) noexcept;

    // Reads `pieces` pieces of `pieceBytes` each from offset on with all of
    // them in flight at once (ReadFilePieces); answers the pieces that came
    // back whole from the first on. 0 (nothing read) where the pieces need
    // a bounce buffer (buffer, offset or length off the handle's
    // alignment) and while a transfer hook is set, which sees each piece
    // as a transfer of its own: the caller then transfers them one by one.
    uint32_t ReadPieces(COsHandle& handle, uint8_t* buffer, int64_t offset, uint32_t pieceBytes,
                        uint32_t pieces) noexcept;

    // The bounce buffer with at least `size` bytes at an address aligned to
    // `alignment` (a power of two); the present one is kept when it is large
    // and aligned enough. Null when memory is short (the buffer is empty
    // then, and the next reservation tries again).
    uint8_t* ReserveBounce(uint32_t size, uint32_t alignment) noexcept;
    uint32_t BounceSize() const noexcept { return m_bounce.Size(); }

private:
    uint32_t Aligned(COsHandle& handle, uint32_t objectUid, bool write, uint8_t* buffer, int64_t offset, uint32_t count,
                     uint32_t* osError) noexcept;
    uint32_t AlignedThrough(AlignedBuffer& bounceBuffer, COsHandle& handle, uint32_t objectUid, bool write,
                            uint8_t* buffer, int64_t offset, uint32_t count, uint32_t* osError) noexcept;
    bool EnsureBounce(uint32_t alignment) noexcept;

    AlignedBuffer m_bounce;
};

// The test hook: called before each transfer that reaches the device with
// the object's uid, the direction, offset and count. Answering true
// cuts the transfer as a failing device would: only the first *done bytes
// are moved, and the transfer ends with *osError. Answering false lets the
// transfer run. Null removes the hook.
using OsFileTransferHook = bool (*)(void* context, uint32_t objectUid, bool write, int64_t offset, uint32_t count,
                                    uint32_t* done, uint32_t* osError) noexcept;
void SetOsFileTransferHook(OsFileTransferHook hook, void* context) noexcept;

// Test override: regular files opened by OpenOsHandle are given this
// alignment as if they were devices with that sector size (0 ends it).
void SetOsFileAlignmentOverride(uint32_t alignment) noexcept;
