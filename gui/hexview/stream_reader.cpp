#include "engine/runtime/event.h"
#include "gui/hexview/stream_reader.h"

#include <algorithm>
#include <mutex>

#include "gui/hexview/data_file.h"
#include "platform/win32/sync_api.h"

namespace {

// The other side hands a block over within microseconds (a block is read or
// searched in tens of them): polling a flag for a short while before the
// blocking wait keeps both threads from sleeping and waking for every
// block. The flag only says when to wait; the events hand the block over.
template <class Ready>
DWORD waitForEither(const HANDLE handles[2], Ready ready)
{
    for (int spin = 0; spin < 1000 && !ready(); ++spin) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    return WaitForMultipleObjects(2, handles, FALSE, INFINITE);
}

}  // namespace

CStreamBuffer::CStreamBuffer(uint32_t unit)
    : filled(std::make_unique<CAEvent>()),
      free(std::make_unique<CAEvent>()),
      capacity(CStreamReader::kBlockUnits * unit),
      allocatedSize((CStreamReader::kBlockUnits + 1) * unit),
      block(static_cast<size_t>(allocatedSize))
{
    filled->Create(false, false);
    free->Create(false, true);
}

CStreamBuffer::~CStreamBuffer() = default;

// Both events reset themselves: the wait that handed the block over has
// already taken the signal that the other side set, so handing it back only
// sets the other event.
void CStreamBuffer::release()
{
    isFilled = false;
    free->Set();
}

void CStreamBuffer::publish()
{
    isFilled = true;
    filled->Set();
}

CStreamReader::CStreamReader()
    : m_cancel(std::make_unique<CAEvent>()),
      m_stop(std::make_unique<CAEvent>()),
      m_finished(std::make_unique<CAEvent>())
{
    m_cancel->Create(true, false);
    m_stop->Create(true, false);
    m_finished->Create(true, true);
    m_status.cancelEvent = m_cancel.get();
}

CStreamReader::~CStreamReader()
{
    // The worker uses the members below; it has ended before they go.
    stop();
    stopWorkers(-1);
}

bool CStreamReader::start(IRIO* io, uint32_t unit, uint32_t patternLength, int64_t from, int64_t to)
{
    // A unit taken from a scanned structure is bounded like every unit of
    // the viewer; all block sizes are 64-bit.
    unit = static_cast<uint32_t>(HEXView::screenbuffer::boundedUnitSize(unit));
    if (io == nullptr || patternLength >= kBlockUnits * unit) return false;
    std::lock_guard<CriticalSection> hold(m_lock);
    io->AddRefInterface(io);
    m_io.attach(io);
    m_size = io->GetSize();
    const int64_t span = from > to ? from - to : to - from;
    if (m_size < 0 || span >= m_size) {
        m_io.reset();
        return false;
    }
    m_unit = unit;
    m_patternLength = patternLength;
    m_from = from;
    m_to = to;
    m_backward = to < from;
    m_next = from;
    m_shortRead = false;
    m_current = -1;
    m_buffers[0] = std::make_unique<CStreamBuffer>(unit);
    m_buffers[1] = std::make_unique<CStreamBuffer>(unit);
    m_cancel->Reset();
    m_status.cancelRequested = false;
    m_stop->Reset();
    m_stopping = false;
    m_finishedFlag = false;
    m_finished->Reset();
    // Checked after the status was reset: an abandon from now on cancels
    // the status itself.
    if (m_abandoned) {
        m_finishedFlag = true;
        m_finished->Set();
        m_io.reset();
        return false;
    }
    if (!startWorker(&CStreamReader::readerLoop, nullptr)) {
        m_finishedFlag = true;
        m_finished->Set();
        m_io.reset();
        return false;
    }
    return true;
}

bool CStreamReader::fill(CStreamBuffer& buffer)
{
    const int64_t c = m_next;
    if (m_shortRead || (m_backward ? c < m_to : c > m_to)) return false;
    const int64_t unit = m_unit;
    const int64_t distance = (m_backward ? c - m_to : m_to - c) + 1;
    const int64_t k = std::min(kBlockUnits * unit, distance);
    if (k < static_cast<int64_t>(m_patternLength)) return false;
    const int64_t b = m_backward ? c - (k - 1) : c;
    if (b < 0) return false;
    const int64_t e = b % unit;
    const int64_t start = b - e;
    int64_t length = (k + e + unit - 1) / unit * unit;
    if (start + length > m_size) length = m_size - start;
    if (length <= 0) return false;
    const uint32_t got = m_io->Read(buffer.block.data(), start, static_cast<uint32_t>(length), &m_status);
    // Only the bytes read past the alignment count: what the block held
    // from an earlier read is never searched.
    if (got == 0 || got > static_cast<uint64_t>(length) || static_cast<int64_t>(got) <= e) return false;
    const int64_t delivered = std::min<int64_t>(k, static_cast<int64_t>(got) - e);
    if (delivered < k) m_shortRead = true;
    buffer.count = static_cast<int32_t>(delivered);
    buffer.data = buffer.block.data() + e;
    buffer.position = b;
    m_next = m_backward ? b + static_cast<int64_t>(m_patternLength) - 2
                        : b + k - (static_cast<int64_t>(m_patternLength) - 1);
    return true;
}

unsigned CStreamReader::readerLoop(void*)
{
    int index = 0;
    for (;;) {
        CStreamBuffer& buffer = *m_buffers[index];
        const HANDLE handles[2] = {m_stop->GetHandle(), buffer.free->GetHandle()};
        const DWORD result = waitForEither(handles, [&] { return !buffer.isFilled || m_stopping; });
        if (result != WAIT_OBJECT_0 + 1) break;
        const bool ok = fill(buffer);
        if (!ok) {
            buffer.count = 0;
            buffer.data = nullptr;
        }
        buffer.publish();
        if (!ok) break;
        index = 1 - index;
    }
    m_stop->Wait(INFINITE);
    m_finishedFlag = true;
    m_finished->Set();
    return 0;
}

CStreamBuffer* CStreamReader::waitFilled(int index)
{
    if (!m_buffers[index]) return nullptr;
    const HANDLE handles[2] = {m_finished->GetHandle(), m_buffers[index]->filled->GetHandle()};
    CStreamBuffer* waited = m_buffers[index].get();
    const DWORD result = waitForEither(handles, [&] { return waited->isFilled || m_finishedFlag; });
    if (result != WAIT_OBJECT_0 + 1) return nullptr;
    m_current = index;
    CStreamBuffer* buffer = m_buffers[index].get();
    return buffer->count == 0 ? nullptr : buffer;
}

CStreamBuffer* CStreamReader::next()
{
    const int index = m_current;
    return waitFilled(index < 0 ? 0 : 1 - index);
}

CStreamBuffer* CStreamReader::current()
{
    const int index = m_current;
    if (index >= 0 && m_buffers[index]) return m_buffers[index]->count == 0 ? nullptr : m_buffers[index].get();
    return next();
}

bool CStreamReader::isActive() const
{
    return m_stop->Wait(0) != kWaitSignalled && m_finished->Wait(0) != kWaitSignalled;
}

void CStreamReader::abandon()
{
    m_abandoned = true;
    CRIoStatus::RequestCancel(&m_status);
}

void CStreamReader::stop()
{
    std::lock_guard<CriticalSection> hold(m_lock);
    m_stopping = true;
    m_stop->Set();
    m_cancel->Set();
    CRIoStatus::RequestCancel(&m_status);
    m_finished->Wait(INFINITE);
    m_io.reset();
    m_current = -1;
}
