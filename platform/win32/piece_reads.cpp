#include "platform/win32/piece_reads.h"

#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/win32/file_api_internal.h"

namespace {

using file_internal::FileOf;

std::atomic<bool> g_oneByOne{false};
std::atomic<uint32_t> g_togetherPeak{0};

void NoteTogether(uint32_t pieces) noexcept
{
    uint32_t seen = g_togetherPeak.load(std::memory_order_relaxed);
    while (seen < pieces && !g_togetherPeak.compare_exchange_weak(seen, pieces, std::memory_order_relaxed)) {
    }
}

// The submission and completion rings of one thread, made on its first
// call and given back when the thread ends. A ring that cannot be made (or
// failed once) is not asked for again on that thread.
class PieceRing {
public:
    ~PieceRing()
    {
        if (m_sqes != nullptr) munmap(m_sqes, m_sqesBytes);
        if (m_cq != nullptr && m_cq != m_sq) munmap(m_cq, m_cqBytes);
        if (m_sq != nullptr) munmap(m_sq, m_sqBytes);
        if (m_fd >= 0) close(m_fd);
    }

    bool Usable() noexcept
    {
        if (!m_tried) {
            m_tried = true;
            m_usable = SetUp();
        }
        return m_usable;
    }

    // Reads the pieces with all of them in flight together; the answers
    // (bytes or -errno) go to results. False when the ring failed: nothing
    // is in flight then, and the ring is not used again.
    bool Read(int fd, uint8_t* buffer, uint64_t offset, uint32_t pieceBytes, uint32_t pieces, int32_t* results) noexcept
    {
        unsigned tail = *m_sqTail;
        for (uint32_t i = 0; i < pieces; ++i) {
            const unsigned index = tail & *m_sqMask;
            io_uring_sqe* sqe = &m_sqes[index];
            std::memset(sqe, 0, sizeof *sqe);
            sqe->opcode = IORING_OP_READ;
            sqe->fd = fd;
            sqe->addr = reinterpret_cast<uint64_t>(buffer + uint64_t(i) * pieceBytes);
            sqe->len = pieceBytes;
            sqe->off = offset + uint64_t(i) * pieceBytes;
            sqe->user_data = i;
            m_sqArray[index] = index;
            ++tail;
        }
        __atomic_store_n(m_sqTail, tail, __ATOMIC_RELEASE);
        uint32_t submitted = 0;
        while (submitted < pieces) {
            const long n = syscall(__NR_io_uring_enter, m_fd, pieces - submitted, 0, 0, nullptr, 0);
            if (n > 0) {
                submitted += uint32_t(n);
                continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EBUSY)) continue;
            // Nothing more was taken: what was submitted is waited for, and
            // the entries not taken are left to a ring that is not used
            // again.
            break;
        }
        uint32_t reaped = 0;
        while (reaped < submitted) {
            unsigned head = *m_cqHead;
            const unsigned ready = __atomic_load_n(m_cqTail, __ATOMIC_ACQUIRE);
            for (; head != ready; ++head) {
                const io_uring_cqe& cqe = m_cqes[head & *m_cqMask];
                if (cqe.user_data < pieces) results[cqe.user_data] = cqe.res;
                ++reaped;
            }
            __atomic_store_n(m_cqHead, head, __ATOMIC_RELEASE);
            if (reaped >= submitted) break;
            // The wait is asked again after an interrupt: a piece still in
            // flight writes into the caller's buffer, so the call never
            // returns before every piece submitted has come back.
            syscall(__NR_io_uring_enter, m_fd, 0, submitted - reaped, IORING_ENTER_GETEVENTS, nullptr, 0);
        }
        if (submitted < pieces) {
            m_usable = false;
            return false;
        }
        return true;
    }

private:
    bool SetUp() noexcept
    {
        io_uring_params params;
        std::memset(&params, 0, sizeof params);
        m_fd = int(syscall(__NR_io_uring_setup, kMaxFilePieces, &params));
        if (m_fd < 0) return false;
        if (params.sq_entries < kMaxFilePieces || params.cq_entries < kMaxFilePieces) return false;
        m_sqBytes = params.sq_off.array + params.sq_entries * sizeof(unsigned);
        m_cqBytes = params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe);
        const bool single = (params.features & IORING_FEAT_SINGLE_MMAP) != 0;
        if (single) m_sqBytes = m_cqBytes = m_sqBytes > m_cqBytes ? m_sqBytes : m_cqBytes;
        void* sq =
            mmap(nullptr, m_sqBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, m_fd, IORING_OFF_SQ_RING);
        if (sq == MAP_FAILED) return false;
        m_sq = static_cast<uint8_t*>(sq);
        if (single) {
            m_cq = m_sq;
        } else {
            void* cq =
                mmap(nullptr, m_cqBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, m_fd, IORING_OFF_CQ_RING);
            if (cq == MAP_FAILED) return false;
            m_cq = static_cast<uint8_t*>(cq);
        }
        m_sqesBytes = params.sq_entries * sizeof(io_uring_sqe);
        void* sqes =
            mmap(nullptr, m_sqesBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, m_fd, IORING_OFF_SQES);
        if (sqes == MAP_FAILED) return false;
        m_sqes = static_cast<io_uring_sqe*>(sqes);
        m_sqTail = reinterpret_cast<unsigned*>(m_sq + params.sq_off.tail);
        m_sqMask = reinterpret_cast<unsigned*>(m_sq + params.sq_off.ring_mask);
        m_sqArray = reinterpret_cast<unsigned*>(m_sq + params.sq_off.array);
        m_cqHead = reinterpret_cast<unsigned*>(m_cq + params.cq_off.head);
        m_cqTail = reinterpret_cast<unsigned*>(m_cq + params.cq_off.tail);
        m_cqMask = reinterpret_cast<unsigned*>(m_cq + params.cq_off.ring_mask);
        m_cqes = reinterpret_cast<io_uring_cqe*>(m_cq + params.cq_off.cqes);
        return true;
    }

    int m_fd = -1;
    bool m_tried = false;
    bool m_usable = false;
    uint8_t* m_sq = nullptr;
    uint8_t* m_cq = nullptr;
    size_t m_sqBytes = 0, m_cqBytes = 0, m_sqesBytes = 0;
    io_uring_sqe* m_sqes = nullptr;
    unsigned *m_sqTail = nullptr, *m_sqMask = nullptr, *m_sqArray = nullptr;
    unsigned *m_cqHead = nullptr, *m_cqTail = nullptr, *m_cqMask = nullptr;
    io_uring_cqe* m_cqes = nullptr;
};

// One piece by pread, as MoveBytes reads a file: again after an interrupt
// and after a short read until the piece is whole or the file ends.
bool ReadWhole(int fd, uint8_t* target, uint64_t offset, uint32_t bytes) noexcept
{
    uint32_t done = 0;
    while (done < bytes) {
        const ssize_t got = pread(fd, target + done, bytes - done, off_t(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += uint32_t(got);
    }
    return true;
}

}  // namespace

void SetFilePiecesOneByOneForTest(bool oneByOne) noexcept { g_oneByOne.store(oneByOne); }

uint32_t TakeFilePiecesTogetherPeak() noexcept { return g_togetherPeak.exchange(0); }

uint32_t ReadFilePieces(HANDLE file, void* buffer, uint64_t offset, uint32_t pieceBytes, uint32_t pieces) noexcept
{
    if (buffer == nullptr || pieceBytes == 0 || pieces == 0 || pieces > kMaxFilePieces) return 0;
    ObjectRef<FileObject> object = FileOf(file);
    if (!object || !object->CanRead()) return 0;
    const FileObject::Kind kind = object->GetKind();
    if (kind != FileObject::Kind::File && kind != FileObject::Kind::BlockDevice) return 0;
    const uint64_t span = uint64_t(pieceBytes) * pieces;
    if (offset > uint64_t(INT64_MAX) - span) return 0;
    const int fd = object->Descriptor();
    auto* bytes = static_cast<uint8_t*>(buffer);
    thread_local PieceRing ring;
    int32_t results[kMaxFilePieces];
    uint32_t whole = 0;
    if (!g_oneByOne.load(std::memory_order_relaxed) && ring.Usable() &&
        ring.Read(fd, bytes, offset, pieceBytes, pieces, results)) {
        NoteTogether(pieces);
        while (whole < pieces && results[whole] == int32_t(pieceBytes)) ++whole;
        // A piece the kernel gave back in part (a buffered file can) is
        // read on as pread would read it.
        if (whole < pieces && results[whole] > 0 &&
            ReadWhole(fd, bytes + uint64_t(whole) * pieceBytes + uint32_t(results[whole]),
                      offset + uint64_t(whole) * pieceBytes + uint32_t(results[whole]),
                      pieceBytes - uint32_t(results[whole])))
            for (++whole; whole < pieces && results[whole] == int32_t(pieceBytes);) ++whole;
    } else {
        NoteTogether(1);
        while (whole < pieces &&
               ReadWhole(fd, bytes + uint64_t(whole) * pieceBytes, offset + uint64_t(whole) * pieceBytes, pieceBytes))
            ++whole;
    }
    // As after a positioned ReadFile, the handle's pointer follows the
    // bytes read.
    const int64_t end = int64_t(offset + uint64_t(whole) * pieceBytes);
    std::unique_lock<std::mutex> lock(object->PointerLock(), std::defer_lock);
    if (object->KeepsPointer()) lock.lock();
    if (lock.owns_lock() && object->KeepsPointer())
        object->SetPointer(end);
    else
        lseek(fd, off_t(end), SEEK_SET);
    return whole;
}
