#include "engine/io/os_device.h"

#include <atomic>
#include <cstring>
#include <new>

#include "engine/io/abs_os_api.h"
#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/piece_reads.h"
#include "platform/win32/unbuffered_disk_api.h"
#include "platform/win32/win_errors.h"

namespace {

// Largest piece moved through the bounce buffer at once.
constexpr uint32_t kBouncePieceBytes = 1u << 20;

std::atomic<OsFileTransferHook> g_transferHook{nullptr};
std::atomic<void*> g_transferHookContext{nullptr};
std::atomic<uint32_t> g_alignmentOverride{0};

bool IsAligned(uint64_t value, uint32_t alignment) noexcept { return value % alignment == 0; }

// One positioned ReadFile or WriteFile: the OVERLAPPED record carries the
// offset on the synchronous handle, so a request the file can fill is one
// pread or pwrite. The end of the file counts as a short transfer the
// system did not report, as for a transfer at the file pointer.
uint32_t PositionedTransfer(COsHandle& handle, bool write, void* buffer, int64_t offset, uint32_t count,
                            uint32_t* osError) noexcept
{
    ScopedErrorModeSuppress quiet;
    OVERLAPPED at{};
    at.Offset = uint32_t(uint64_t(offset));
    at.OffsetHigh = uint32_t(uint64_t(offset) >> 32);
    DWORD done = 0;
    const BOOL ok = write ? WriteFile(handle.file.Handle(), buffer, count, &done, &at)
                          : ReadFile(handle.file.Handle(), buffer, count, &done, &at);
    uint32_t error = ok ? 0 : GetLastError();
    if (error == ERROR_HANDLE_EOF) error = 0;
    if (done < count && error == 0) error = write ? kAbsShortWriteError : kAbsShortReadError;
    *osError = done < count ? error : 0;
    return done;
}

// One transfer as the device sees it.
uint32_t RawTransfer(COsHandle& handle, uint32_t objectUid, bool write, void* buffer, int64_t offset, uint32_t count,
                     uint32_t* osError) noexcept
{
    if (count == 0) {
        *osError = 0;
        return 0;
    }
    if (OsFileTransferHook hook = g_transferHook.load(std::memory_order_acquire)) {
        uint32_t done = 0;
        uint32_t error = 0;
        if (hook(g_transferHookContext.load(std::memory_order_acquire), objectUid, write, offset, count, &done,
                 &error)) {
            // The device moves the bytes before the failing place, then stops.
            if (done > count) done = count;
            uint32_t moved = 0;
            if (done > 0) {
                uint32_t movedError = 0;
                moved = PositionedTransfer(handle, write, buffer, offset, done, &movedError);
                if (moved < done) error = movedError;
            }
            *osError = moved < count ? (error != 0 ? error : (write ? kAbsShortWriteError : kAbsShortReadError)) : 0;
            return moved;
        }
    }
    return PositionedTransfer(handle, write, buffer, offset, count, osError);
}

}  // namespace

void SetOsFileTransferHook(OsFileTransferHook hook, void* context) noexcept
{
    g_transferHookContext.store(context, std::memory_order_release);
    g_transferHook.store(hook, std::memory_order_release);
}

void SetOsFileAlignmentOverride(uint32_t alignment) noexcept
{
    g_alignmentOverride.store(alignment, std::memory_order_release);
}

COsHandle* OpenOsHandle(const char16_t* path, uint32_t openFlags, uint32_t* osError) noexcept
{
    auto* handle = new (std::nothrow) COsHandle();
    if (handle == nullptr) return nullptr;
    if (!handle->file.Open(path, openFlags)) {
        *osError = handle->file.GetError();
        return handle;
    }
    *osError = 0;
    DWORD alignment = 0;
    if (MakeDiskHandleUnbuffered(handle->file.Handle(), &alignment)) {
        handle->alignment = alignment;
    } else {
        handle->alignment = g_alignmentOverride.load(std::memory_order_acquire);
    }
    return handle;
}

bool COsDeviceTransfer::EnsureBounce(uint32_t alignment) noexcept
{
    // A whole number of sectors, at least one; a larger buffer a drive
    // reserved serves as well.
    if (m_bounce.Size() >= alignment && m_bounce.Size() % alignment == 0 &&
        reinterpret_cast<uintptr_t>(m_bounce.Data()) % alignment == 0)
        return true;
    uint32_t size = kBouncePieceBytes - kBouncePieceBytes % alignment;
    if (size == 0) size = alignment;
    return m_bounce.Reset(size, alignment);
}

uint8_t* COsDeviceTransfer::ReserveBounce(uint32_t size, uint32_t alignment) noexcept
{
    if (alignment == 0) alignment = 1;
    if (m_bounce.Data() != nullptr && m_bounce.Size() >= size &&
        reinterpret_cast<uintptr_t>(m_bounce.Data()) % alignment == 0)
        return m_bounce.Data();
    return m_bounce.Reset(size, alignment) ? m_bounce.Data() : nullptr;
}

uint32_t COsDeviceTransfer::Transfer(COsHandle& handle, uint32_t objectUid, bool write, void* buffer, int64_t offset,
                                     uint32_t count, uint32_t* osError) noexcept
{
    const uint32_t alignment = handle.alignment;
    if (alignment <= 1 || (IsAligned(reinterpret_cast<uintptr_t>(buffer), alignment) &&
                           IsAligned(uint64_t(offset), alignment) && IsAligned(count, alignment)))
        return RawTransfer(handle, objectUid, write, buffer, offset, count, osError);
    return Aligned(handle, objectUid, write, static_cast<uint8_t*>(buffer), offset, count, osError);
}

uint32_t COsDeviceTransfer::ReadPieces(COsHandle& handle, uint8_t* buffer, int64_t offset, uint32_t pieceBytes,
                                       uint32_t pieces) noexcept
{
    if (offset < 0 || g_transferHook.load(std::memory_order_acquire) != nullptr) return 0;
    const uint32_t alignment = handle.alignment;
    if (alignment > 1 && !(IsAligned(reinterpret_cast<uintptr_t>(buffer), alignment) &&
                           IsAligned(uint64_t(offset), alignment) && IsAligned(pieceBytes, alignment)))
        return 0;
    ScopedErrorModeSuppress quiet;
    return ReadFilePieces(handle.file.Handle(), buffer, uint64_t(offset), pieceBytes, pieces);
}

uint32_t COsDeviceTransfer::Aligned(COsHandle& handle, uint32_t objectUid, bool write, uint8_t* buffer, int64_t offset,
                                    uint32_t count, uint32_t* osError) noexcept
{
    *osError = 0;
    const auto* start = m_bounce.Data();
    if (start != nullptr && buffer + count > start && buffer < start + m_bounce.Size()) {
        // A drive's piece in the bounce buffer that the device still cannot
        // take (its sector is smaller than the device's): a second buffer
        // for this transfer only.
        AlignedBuffer own;
        return AlignedThrough(own, handle, objectUid, write, buffer, offset, count, osError);
    }
    return AlignedThrough(m_bounce, handle, objectUid, write, buffer, offset, count, osError);
}

uint32_t COsDeviceTransfer::AlignedThrough(AlignedBuffer& bounceBuffer, COsHandle& handle, uint32_t objectUid,
                                           bool write, uint8_t* buffer, int64_t offset, uint32_t count,
                                           uint32_t* osError) noexcept
{
    const uint32_t alignment = handle.alignment;
    const bool own = &bounceBuffer == &m_bounce;
    const uint32_t pieces =
        kBouncePieceBytes > alignment ? kBouncePieceBytes - kBouncePieceBytes % alignment : alignment;
    if (own ? !EnsureBounce(alignment) : !bounceBuffer.Reset(pieces, alignment)) {
        *osError = ERROR_NOT_ENOUGH_MEMORY;
        return 0;
    }
    uint8_t* bounce = bounceBuffer.Data();
    const uint32_t bounceSize = bounceBuffer.Size();
    uint32_t done = 0;
    while (done < count) {
        const int64_t position = offset + done;
        const int64_t start = position - position % alignment;
        const uint32_t head = uint32_t(position - start);
        // The caller's bytes that fit into this piece.
        const uint32_t useful = count - done < bounceSize - head ? count - done : bounceSize - head;
        const uint32_t end = head + useful;
        const uint32_t span = end % alignment == 0 ? end : end + (alignment - end % alignment);
        if (!write) {
            const uint32_t got = RawTransfer(handle, objectUid, false, bounce, start, span, osError);
            const uint32_t copied = got > head ? (got - head < useful ? got - head : useful) : 0;
            std::memcpy(buffer + done, bounce + head, copied);
            done += copied;
            if (copied < useful) {
                if (*osError == 0) *osError = kAbsShortReadError;
                return done;
            }
            continue;
        }
        // A write covering part of a sector keeps the rest of that sector:
        // the partial first and last sectors are read before they are
        // written back whole. A sector that cannot be read is not written.
        if (head != 0) {
            if (RawTransfer(handle, objectUid, false, bounce, start, alignment, osError) < alignment) return done;
        }
        if (end % alignment != 0 && (span > alignment || head == 0)) {
            const uint32_t last = span - alignment;
            if (RawTransfer(handle, objectUid, false, bounce + last, start + last, alignment, osError) < alignment)
                return done;
        }
        std::memcpy(bounce + head, buffer + done, useful);
        const uint32_t written = RawTransfer(handle, objectUid, true, bounce, start, span, osError);
        const uint32_t counted = written > head ? (written - head < useful ? written - head : useful) : 0;
        done += counted;
        if (counted < useful) {
            if (*osError == 0) *osError = kAbsShortWriteError;
            return done;
        }
    }
    *osError = 0;
    return done;
}
