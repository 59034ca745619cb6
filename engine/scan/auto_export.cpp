#include "engine/scan/auto_export.h"

#include <cstdlib>
#include <cstring>

#include "engine/runtime/byte_order.h"
#include "engine/runtime/log_format.h"
#include "engine/runtime/text_packer.h"
#include "engine/scan/scan_interfaces.h"

namespace {

constexpr uint32_t kExportBufferSize = 262144;
constexpr uint32_t kChunkLimit = 131072;
constexpr uint32_t kLogKindError = 4;

}  // namespace

uint32_t ScanRecordCrc(const void* data, uint32_t size) noexcept
{
    if (size == 0) return 0;
    static const Crc32State initial = [] {
        Crc32State state;
        Crc32Init(&state, kCrc32Polynomial);
        return state;
    }();
    Crc32State state = initial;
    Crc32Update(&state, data, size);
    return Crc32Final(&state);
}

void PutScanRecordHeader(uint8_t* out, uint32_t size, uint32_t kind, uint32_t groupId, uint32_t crc) noexcept
{
    PutLe32(out + kScanRecordSize, size);
    PutLe32(out + kScanRecordKind, kind);
    PutLe32(out + kScanRecordGroup, groupId);
    PutLe32(out + kScanRecordCrc, crc);
}

CRScanItemsAutoExport::CRScanItemsAutoExport(IRScanItemsInt* items) noexcept : m_items(items)
{
    m_wake.Create(false, false);
}

CRScanItemsAutoExport::~CRScanItemsAutoExport()
{
    if (m_threadRunning) {
        {
            ScopedSpinLock lock(&m_lock);
            m_stop = true;
        }
        m_wake.Set();
        m_thread.Join();
        m_thread.Close();
    }
    if (m_saver != nullptr) m_saver->Release();
    m_wake.Close();
}

void CRScanItemsAutoExport::SetThrottleForTest(int64_t minimumAdvance, int64_t forcedAdvance,
                                               uint32_t minimumItems) noexcept
{
    m_minimumAdvance = minimumAdvance > 0 ? minimumAdvance : 1048576;
    m_forcedAdvance = forcedAdvance > 0 ? forcedAdvance : 33554432;
    m_minimumItems = minimumItems > 0 ? minimumItems : 32;
}

uint32_t CRScanItemsAutoExport::CountItems() noexcept
{
    uint32_t sum = 0;
    for (uint32_t g = 0; CScanGroupInt* group = m_items->GetGroup(g); ++g) sum += group->GetCount();
    return sum;
}

bool CRScanItemsAutoExport::Notify(IRScanInfoSaver* saver, uint32_t mode, int64_t position) noexcept
{
    if (m_items == nullptr || saver == nullptr) return true;
    switch (mode) {
    case 0: {
        CADynArray<SExportState> cursors;
        uint32_t count = 0;
        for (uint32_t g = 0; CScanGroupInt* group = m_items->GetGroup(g); ++g) {
            count += group->GetCount();
            cursors.Append(SExportState{});
        }
        {
            ScopedSpinLock lock(&m_lock);
            m_lastPosition = m_rangeStart = position;
            m_lastItemCount = count;
            m_pending = 0;
            m_stop = false;
            m_unsaved = false;
            saver->AddRefInterface(saver);
            if (m_saver != nullptr) m_saver->Release();
            m_saver = saver;
        }
        m_cursors.RemoveAll();
        for (const SExportState& cursor : cursors) m_cursors.Append(cursor);
        saver->Save(0, CBufRef());
        m_threadRunning = m_thread.Start(&CRScanItemsAutoExport::ThreadBody, this);
        return true;
    }
    case 1: {
        int64_t last;
        uint32_t lastCount;
        {
            ScopedSpinLock lock(&m_lock);
            last = m_lastPosition;
            lastCount = m_lastItemCount;
        }
        const int64_t diff = position - last;
        if (diff < m_minimumAdvance) return true;
        if (diff < m_forcedAdvance && CountItems() - lastCount < m_minimumItems) return true;
        RequestExport(position);
        return true;
    }
    case 2: {
        RequestExport(position);
        {
            ScopedSpinLock lock(&m_lock);
            m_stop = true;
        }
        m_wake.Set();
        if (m_threadRunning) {
            m_thread.Join();
            m_thread.Close();
            m_threadRunning = false;
        } else {
            // No thread: the final export runs here.
            Export();
        }
        IRScanInfoSaver* held;
        bool unsaved;
        {
            ScopedSpinLock lock(&m_lock);
            held = m_saver;
            m_saver = nullptr;
            unsaved = m_unsaved;
        }
        if (held != nullptr) held->Release();
        saver->Save(2, CBufRef());
        return !unsaved;
    }
    default:
        return true;
    }
}

void CRScanItemsAutoExport::RequestExport(int64_t position) noexcept
{
    const uint32_t count = CountItems();
    {
        ScopedSpinLock lock(&m_lock);
        m_lastPosition = position;
        m_lastItemCount = count;
        ++m_pending;
    }
    m_wake.Set();
}

unsigned CRScanItemsAutoExport::ThreadBody(void* argument)
{
    auto* self = static_cast<CRScanItemsAutoExport*>(argument);
    for (;;) {
        int32_t pending;
        bool stop;
        {
            ScopedSpinLock lock(&self->m_lock);
            pending = self->m_pending;
            stop = self->m_stop;
        }
        if (pending > 0) {
            self->Export();
            ScopedSpinLock lock(&self->m_lock);
            --self->m_pending;
        } else if (stop) {
            return 0;
        }
        if (pending <= 1) self->m_wake.Wait(100);
    }
}

bool CRScanItemsAutoExport::Export() noexcept
{
    IRScanInfoSaver* saver;
    int64_t start;
    int64_t position;
    {
        ScopedSpinLock lock(&m_lock);
        saver = m_saver;
        if (saver != nullptr) saver->AddRefInterface(saver);
        start = m_rangeStart;
        position = m_lastPosition;
    }
    if (saver == nullptr) return true;

    // The cursors as they were, for a refused chunk.
    CADynArray<SExportState> before;
    for (const SExportState& cursor : m_cursors) before.Append(cursor);

    uint32_t capacity = kExportBufferSize;
    auto* buffer = static_cast<uint8_t*>(std::malloc(capacity));
    bool ok = buffer != nullptr && before.Count() == m_cursors.Count();
    int64_t limit = kChunkLimit;
    int64_t used = 0;
    if (ok) {
        PutLe64(buffer + kScanRecordHeader + kRangeRecordStart, uint64_t(start));
        PutLe64(buffer + kScanRecordHeader + kRangeRecordEnd, uint64_t(position));
        PutScanRecordHeader(buffer, kRangeRecordSize, kRangeRecordKind, 0,
                            ScanRecordCrc(buffer + kScanRecordHeader, 16));
        used = kRangeRecordSize;
    }
    for (uint32_t g = 0; ok; ++g) {
        CScanGroupInt* group = m_items->GetGroup(g);
        if (group == nullptr) break;
        while (g >= m_cursors.Count() && m_cursors.Append(SExportState{})) {
        }
        if (g >= m_cursors.Count()) {
            ok = false;
            break;
        }
        for (;;) {
            // Room is computed signed: near the limit it would go negative.
            if (limit - used < int64_t(kScanRecordHeader) + 1) {
                if (used != 0 && !saver->Save(1, CBufRef(buffer, uint32_t(used)))) {
                    ok = false;
                    break;
                }
                used = 0;
            }
            const int64_t room = limit - used - kScanRecordHeader;
            CBufRef area(buffer + used + kScanRecordHeader, uint32_t(room));
            const uint32_t needed = group->Export(&area, &m_cursors[g]);
            const uint32_t written = area.size;
            if (needed == 0) {
                if (written != 0)
                    LogFormatA(kLogKindError, "exp_item[0x%x:%d] return (%d of %d)\n", group->GetId(), int(g),
                               int(needed), int(written));
                break;
            }
            if (needed < written) {
                LogFormatA(kLogKindError, "exp_item[0x%x:%d] return (%d of %d)\n", group->GetId(), int(g), int(needed),
                           int(written));
                break;
            }
            if (written != 0) {
                PutScanRecordHeader(buffer + used, written + kScanRecordHeader, kGroupRecordKind, group->GetId(),
                                    ScanRecordCrc(buffer + used + kScanRecordHeader, written));
                used += written + kScanRecordHeader;
            }
            const int64_t rest = int64_t(needed) - written;
            if (used >= limit || rest + used >= limit) {
                if (used != 0 && !saver->Save(1, CBufRef(buffer, uint32_t(used)))) {
                    ok = false;
                    break;
                }
                used = 0;
                limit = rest + kScanRecordHeader > kChunkLimit ? rest + kScanRecordHeader : kChunkLimit;
                if (capacity < limit) {
                    std::free(buffer);
                    capacity = uint32_t(limit);
                    buffer = static_cast<uint8_t*>(std::malloc(capacity));
                    if (buffer == nullptr) {
                        ok = false;
                        break;
                    }
                }
            }
            if (needed == written) break;
        }
    }
    if (ok && used != 0 && !saver->Save(1, CBufRef(buffer, uint32_t(used)))) ok = false;
    std::free(buffer);
    saver->Release();
    if (!ok) {
        for (uint32_t g = 0; g < before.Count() && g < m_cursors.Count(); ++g) m_cursors[g] = before[g];
    }
    {
        ScopedSpinLock lock(&m_lock);
        m_unsaved = !ok;
    }
    m_exports.fetch_add(1);
    return ok;
}
