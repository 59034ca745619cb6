#include "engine/ntfs/ntfs_record_set.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/ntfs/ntfs_attr.h"
#include "engine/ntfs/ntfs_message_texts.h"
#include "engine/runtime/byte_order.h"
#include "engine/runtime/log_format.h"
#include "engine/runtime/message_texts.h"

namespace {

IRIO* Ref(IRIO* io) noexcept { return io != nullptr ? static_cast<IRIO*>(io->AddRefInterface(io)) : nullptr; }

}  // namespace

CNtfsAttrValueReader::CNtfsAttrValueReader(IRIO* volume, uint32_t clusterSize) noexcept
    : m_volume(Ref(volume)), m_clusterSize(clusterSize)
{
}

CNtfsAttrValueReader::~CNtfsAttrValueReader()
{
    if (m_volume != nullptr) m_volume->Release();
}

bool CNtfsAttrValueReader::ReadValue(const SNtfsAttrDesc& desc, int64_t recordNumber, CRIoStatus* status,
                                     uint64_t limit) noexcept
{
    m_value = nullptr;
    m_valueLength = 0;
    if (desc.valueLength == 0) return false;
    if (desc.nonResHeader == nullptr) {
        m_value = desc.value;
        m_valueLength = desc.valueLength;
        return true;
    }
    SNtfsAttrContext context;
    context.volume = m_volume;
    context.clusterSize = m_clusterSize;
    context.recordNumber = recordNumber;
    IRIO* attr = CreateNtfsAttr(context, desc);
    if (attr == nullptr) return false;
    bool ok = false;
    const int64_t size = attr->GetSize();
    if (size > 0 && uint64_t(size) <= limit && uint64_t(size) <= UINT32_MAX) {
        if (m_buffer.Size() >= size || m_buffer.Allocate(uint32_t(size), 4096)) {
            const uint32_t got = attr->Read(m_buffer.Data(), 0, uint32_t(size), status);
            m_value = m_buffer.Data();
            m_valueLength = got;
            ok = got == uint32_t(size);
        }
    }
    attr->Release();
    return ok;
}

CNtfsRecordSet::CNtfsRecordSet(const SNtfsParams& params, IRIO* volume, IRIO* mftData) noexcept
    : m_params(params), m_volume(Ref(volume)), m_mftData(Ref(mftData)), m_values(volume, params.clusterSize)
{
    m_usable = m_mftData != nullptr;
}

CNtfsRecordSet::~CNtfsRecordSet()
{
    for (Entry& e : m_entries) {
        delete e.parser;
        std::free(e.buffer);
    }
    if (m_mftData != nullptr) m_mftData->Release();
    if (m_volume != nullptr) m_volume->Release();
}

bool CNtfsRecordSet::Begin(int64_t fileId) noexcept
{
    m_fileId = fileId;
    m_inUse = 0;
    return m_usable;
}

const CSingleMftRecParser* CNtfsRecordSet::BaseParser() const noexcept
{
    return m_inUse > 0 ? m_entries.Items()[0].parser : nullptr;
}

int32_t CNtfsRecordSet::LoadRecord(int64_t number, CRIoStatus* status, const uint8_t* bytes, uint32_t length) noexcept
{
    const uint32_t size = m_params.mftRecordSize;
    if (size == 0 || number < 0) return -1;
    for (uint32_t i = 0; i < m_inUse; ++i)
        if (m_entries.Items()[i].number == number) return int32_t(i);
    if (m_inUse == m_entries.Count()) {
        Entry e{new (std::nothrow) CSingleMftRecParser, static_cast<uint8_t*>(std::malloc(size)), -1};
        if (e.parser == nullptr || e.buffer == nullptr || !m_entries.Append(e)) {
            delete e.parser;
            std::free(e.buffer);
            return -1;
        }
    }
    Entry& e = m_entries.Items()[m_inUse];
    if (bytes != nullptr && length >= size) {
        std::memcpy(e.buffer, bytes, size);
    } else {
        if (m_mftData == nullptr || uint64_t(number) > uint64_t(INT64_MAX) / size) return -1;
        if (m_mftData->Read(e.buffer, number * int64_t(size), size, status) != size) return -1;
    }
    if (!e.parser->Init(number, e.buffer, size)) return -1;
    e.number = number;
    return int32_t(m_inUse++);
}

bool CNtfsRecordSet::BaseCheck(int64_t number, uint32_t message, int64_t loading) noexcept
{
    if (m_baseNumber == -1 || m_baseNumber == number) {
        m_baseNumber = number;
        return true;
    }
    if (message != 0) {
        CAFmtArg a;
        a.SetInt64(loading, 0, kFmtSigned);
        LogMessageArg1(0x2004, GetEngineText(message), a);
    }
    return false;
}

int32_t CNtfsRecordSet::LoadAndCheck(int64_t number, CRIoStatus* status, const uint8_t* bytes, uint32_t length) noexcept
{
    const uint32_t before = m_inUse;
    const int32_t index = LoadRecord(number, status, bytes, length);
    if (index < 0) return -1;
    if (uint32_t(index) < before) return index;  // loaded before
    CSingleMftRecParser* parser = m_entries.Items()[index].parser;
    if (index == 0) {
        if (parser->OwnNumber() != -1 && !BaseCheck(parser->OwnNumber(), 47908, number)) return -1;
        if (parser->BaseRecord() != 0) return -1;
        return index;
    }
    if (m_baseNumber == -1) {
        CAFmtArg a;
        a.SetInt64(number, 0, kFmtSigned);
        LogMessageArg1(0x2002, GetEngineText(kTextAssumedNumberByChild), a);
    }
    if (!BaseCheck(parser->BaseRecord(), 47908, number)) return -1;
    return index;
}

bool CNtfsRecordSet::OpenFile(int64_t number, CRIoStatus* status, const uint8_t* bytes, uint32_t length) noexcept
{
    m_listRecord = number;
    m_listMode = false;
    m_baseNumber = -1;
    if (!Begin(number) && bytes == nullptr) return false;
    return LoadAndCheck(number, status, bytes, length) == 0;
}

bool CNtfsRecordSet::NextAttribute(CRIoStatus* status, CNtfsLogFileSource* source) noexcept
{
    if (m_inUse == 0) return false;
    if (!m_listMode) {
        Entry& base = m_entries.Items()[0];
        if (!base.parser->NextAttribute(source)) return false;
        m_currentRecord = base.number;
        m_currentBytes = base.buffer;
        m_current = base.parser->Current();
        if (m_current.type != kAttrAttributeList) return true;
        if (!m_values.ReadValue(m_current, base.number, status) ||
            !m_list.Init(base.number, const_cast<uint8_t*>(m_values.Value()), m_values.ValueLength()))
            return false;
        m_listMode = true;
        return true;
    }
    while (m_list.Next()) {
        const uint8_t* entry = m_list.Entry();
        const uint32_t type = Le32(entry + kAlType);
        const int64_t reference = int64_t(Le48(entry + kAlReference));
        if (type == kAttrStandardInformation) {
            const CSingleMftRecParser* base = m_entries.Items()[0].parser;
            if ((base->TypeMask() & 0x2) != 0 && m_baseNumber == -1) BaseCheck(reference, 0, reference);
            continue;
        }
        if (type == kAttrAttributeList) continue;
        m_listRecord = reference;
        const int32_t index = LoadAndCheck(reference, status, nullptr, 0);
        if (index < 0) continue;
        Entry& e = m_entries.Items()[index];
        const uint16_t id = Le16(entry + kAlAttrId);
        e.parser->Rewind();
        while (e.parser->NextAttribute(source)) {
            const SNtfsAttrDesc& d = e.parser->Current();
            if (d.type == type && d.id == id) {
                m_currentRecord = e.number;
                m_currentBytes = e.buffer;
                m_current = d;
                return true;
            }
        }
    }
    return false;
}

CNtfsHeldRecords::CNtfsHeldRecords(uint32_t recordSize, uint32_t slots) noexcept
    : m_recordSize(recordSize), m_slots(slots)
{
}

CNtfsHeldRecords::~CNtfsHeldRecords()
{
    std::free(m_bytes);
    std::free(m_numbers);
}

void CNtfsHeldRecords::HoldRun(int64_t first, const uint8_t* bytes, uint32_t count) noexcept
{
    if (first < 0 || bytes == nullptr || m_recordSize == 0 || m_slots == 0 || count == 0) return;
    // Every lock, in their order (so no two holders wait for each other).
    struct SEveryLock {
        SLockShard* locks;
        explicit SEveryLock(SLockShard* all) noexcept : locks(all)
        {
            for (uint32_t i = 0; i < kLockShards; ++i) SpinLockAcquire(&locks[i].word);
        }
        ~SEveryLock()
        {
            for (uint32_t i = kLockShards; i > 0; --i) SpinLockRelease(&locks[i - 1].word);
        }
    } lock(m_locks);
    if (m_bytes == nullptr) {
        if (m_failed) return;
        m_bytes = static_cast<uint8_t*>(std::malloc(size_t(m_slots) * m_recordSize));
        m_numbers = static_cast<int64_t*>(std::malloc(size_t(m_slots) * sizeof(int64_t)));
        if (m_bytes == nullptr || m_numbers == nullptr) {
            std::free(m_bytes);
            std::free(m_numbers);
            m_bytes = nullptr;
            m_numbers = nullptr;
            m_failed = true;
            return;
        }
        for (uint32_t i = 0; i < m_slots; ++i) m_numbers[i] = -1;
    }
    for (uint32_t i = 0; i < count && first <= INT64_MAX - int64_t(i); ++i) {
        const int64_t number = first + i;
        const uint32_t slot = uint32_t(uint64_t(number) % m_slots);
        std::memcpy(m_bytes + size_t(slot) * m_recordSize, bytes + size_t(i) * m_recordSize, m_recordSize);
        m_numbers[slot] = number;
    }
}

bool CNtfsHeldRecords::Take(int64_t number, uint8_t* out) noexcept
{
    if (number < 0 || out == nullptr || m_slots == 0) return false;
    const uint32_t slot = uint32_t(uint64_t(number) % m_slots);
    ScopedSpinLock lock(LockOf(slot));
    if (m_bytes == nullptr) return false;
    if (m_numbers[slot] != number) return false;
    std::memcpy(out, m_bytes + size_t(slot) * m_recordSize, m_recordSize);
    return true;
}
