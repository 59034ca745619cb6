#include "engine/ntfs/ntfs_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/ntfs/ntfs_attr.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/byte_order.h"
#include "engine/runtime/log_dispatcher.h"
#include "engine/runtime/log_format.h"

namespace {

struct StreamKey {
    uint32_t type;
    uint32_t nameLength;
    const char16_t* name;  // the stream's own copy of its name
    IRIO* stream;          // no reference: the file holds it
    bool resident;         // a resident attribute's stream has no extents to finish
    int32_t deferred;      // of a listed attribute without its object: its place among the deferred, else -1
};

bool SameKey(const StreamKey& k, const SNtfsAttrDesc& d) noexcept
{
    if (k.type != d.type || k.nameLength != d.nameLength) return false;
    if (d.nameLength != 0 && k.name == nullptr) return false;
    for (uint32_t i = 0; i < d.nameLength; ++i)
        if (uint16_t(k.name[i]) != Le16(d.name + 2 * i)) return false;
    return true;
}

// Room for the streams of nearly every file, allocated once.
constexpr uint32_t kUsualStreams = 8;

void LogHexDump(const uint8_t* bytes, uint32_t length) noexcept
{
    static const char kHex[] = "0123456789ABCDEF";
    char line[96];
    LogMessageInfo info;
    info.type = 0x2002;
    for (uint32_t at = 0; at < length; at += 16) {
        int n = std::snprintf(line, sizeof line, "%08X: ", at);
        for (uint32_t i = 0; i < 16; ++i) {
            if (at + i < length) {
                line[n++] = kHex[bytes[at + i] >> 4];
                line[n++] = kHex[bytes[at + i] & 15];
            } else {
                line[n++] = ' ';
                line[n++] = ' ';
            }
            line[n++] = ' ';
        }
        for (uint32_t i = 0; i < 16 && at + i < length; ++i) {
            const uint8_t c = bytes[at + i];
            line[n++] = c >= 0x20 && c < 0x7F ? char(c) : '.';
        }
        line[n] = 0;
        LogTextA(info, line);
    }
}

}  // namespace

CRNtfsFile::CRNtfsFile(const SNtfsOpenParams& open) noexcept
    : CRAttributedFile(kAttrFileKeepList | kAttrFileOwnInfos),
      m_open(open),
      m_records(open.params, open.volume, open.mftData)
{
}

CRNtfsFile::~CRNtfsFile()
{
    std::free(m_name);
    for (Deferred& d : m_deferred) std::free(d.bytes);
}

bool CRNtfsFile::DeferAttribute(const SNtfsAttrDesc& d, int64_t holder, const char16_t** listedName) noexcept
{
    // Data streams are read; a descriptor its object would refuse is made
    // now, to be refused as before.
    if (d.nonResHeader != nullptr || d.type == 0 || d.type == kAttrData || (d.valueLength > 0 && d.value == nullptr) ||
        (d.nameLength > 0 && d.name == nullptr))
        return false;
    const uint32_t units = d.nameLength < 255 ? d.nameLength : 255;
    Deferred deferred{GetCount(), holder, d, nullptr};
    deferred.bytes = static_cast<uint8_t*>(std::malloc(size_t(units) * 2 + d.valueLength + 1));
    if (deferred.bytes == nullptr) return false;
    if (units > 0) std::memcpy(deferred.bytes, d.name, size_t(units) * 2);
    if (d.valueLength > 0) std::memcpy(deferred.bytes + size_t(units) * 2, d.value, d.valueLength);
    deferred.desc.name = units > 0 ? deferred.bytes : nullptr;
    deferred.desc.nameLength = units;
    deferred.desc.value = d.valueLength > 0 ? deferred.bytes + size_t(units) * 2 : nullptr;
    char16_t name[255];
    for (uint32_t i = 0; i < units; ++i) name[i] = char16_t(Le16(d.name + 2 * i));
    AttrDescriptor ad;
    ad.flags = kAttrFlagResident;
    ad.id = d.id;
    ad.kind = d.type;
    ad.size = d.valueLength;
    ad.name = units > 0 ? name : nullptr;
    ad.nameLength = units;
    if (!m_deferred.Append(deferred)) {
        std::free(deferred.bytes);
        return false;
    }
    if (!AppendDeferred(ad)) {
        // Not listed: the object is made now, as it always was.
        std::free(deferred.bytes);
        m_deferred.RemoveItems(m_deferred.Count() - 1, 1);
        return false;
    }
    AttrDescriptor listed;
    *listedName = GetAttrInfo(deferred.index, &listed) ? listed.name : nullptr;
    return true;
}

IRIO* CRNtfsFile::MakeDeferredStream(uint32_t index) noexcept
{
    for (const Deferred& d : m_deferred) {
        if (d.index != index) continue;
        SNtfsAttrContext context;
        context.volume = m_open.volume;
        context.mftData = m_open.mftData;
        context.clusterSize = m_open.params.clusterSize;
        context.recordSize = m_open.params.mftRecordSize;
        context.recordNumber = d.record;
        context.headerValue = m_headerValue;
        context.sequenceOffset = m_sequenceOffset;
        context.regions = &m_regions;
        return CreateNtfsAttr(context, d.desc);
    }
    return nullptr;
}

void CRNtfsFile::DumpCheck(IRIO* attribute, int64_t record) noexcept
{
    const CSingleMftRecParser* base = m_records.BaseParser();
    if (record >= 24 || record < 0 || attribute == nullptr || m_open.volume == nullptr ||
        m_open.params.mftRecordSize == 0 || base == nullptr || (base->Flags() & 0x1) == 0)
        return;
    auto* nonRes = static_cast<IRNtfsAttrInfoNonRes*>(attribute->QueryInterface(IID_IRNtfsAttrInfoNonRes));
    if (nonRes == nullptr) return;
    const uint32_t errors = nonRes->GetErrorFlags();
    nonRes->Release();
    if (errors == 0) return;
    auto* infos = static_cast<IRInfosRW*>(m_open.volume->QueryInterface(IID_IRInfosRW));
    if (infos == nullptr) return;
    uint64_t reconstructed = 0;
    uint32_t mask = 0;
    if (!QueryInfoQword(infos, DI_REC_PART_UID, reconstructed)) {
        QueryInfoDword(infos, DI_NTFS_DUMPED_MASK, mask);
        if ((mask & (uint32_t(1) << record)) == 0) {
            CAFmtArg a1, a2;
            a1.SetInt64(record, 0, kFmtSigned);
            a2.SetInt64(errors, 0, kFmtHexUpper | kFmtUnsigned);
            TraceW2(0x2002, u"Dumping $MFT record %1 due to events mask 0x%2", a1, a2);
            LogHexDump(base->Bytes(), m_open.params.mftRecordSize);
            mask |= uint32_t(1) << record;
            SetInfoDword(infos, DI_NTFS_DUMPED_MASK, &mask);
        }
    }
    infos->Release();
}

bool CRNtfsFile::Open(int64_t record, int32_t driveIndex, CRIoStatus* status, CNtfsLogFileSource* source,
                      bool allAttributes, const uint8_t* recordBytes) noexcept
{
    if (!Constructed() || m_open.volume == nullptr || m_open.mftData == nullptr || m_open.params.clusterSize == 0 ||
        m_open.params.mftRecordSize == 0)
        return false;
    // The records are read with a status that collects their unreadable
    // parts into the file's list; the caller's own collection comes back
    // afterwards.
    CRIoStatus fresh;
    CRIoStatus* reading = status != nullptr ? status : &fresh;
    IoRegionsByKind* callerTracker = reading->tracker;
    reading->tracker = &m_regions;
    const bool opened = Walk(record, reading, source, allAttributes, recordBytes);
    reading->tracker = callerTracker;
    if (!opened) return false;
    SetInfos(record, driveIndex);
    return true;
}

bool CRNtfsFile::Walk(int64_t record, CRIoStatus* status, CNtfsLogFileSource* source, bool allAttributes,
                      const uint8_t* recordBytes) noexcept
{
    // Given bytes stand for the read only where the read could be made.
    if (recordBytes != nullptr && !m_records.Usable()) return false;
    if (!m_records.OpenFile(record, status, recordBytes, recordBytes != nullptr ? m_open.params.mftRecordSize : 0))
        return false;
    const CSingleMftRecParser* base = m_records.BaseParser();
    SNtfsAttrContext context;
    context.volume = m_open.volume;
    context.mftData = m_open.mftData;
    context.clusterSize = m_open.params.clusterSize;
    context.recordSize = m_open.params.mftRecordSize;
    context.recordNumber = record;
    context.headerValue = base->Flags();
    context.sequenceOffset = base->SequenceOffset();
    context.regions = &m_regions;
    m_headerValue = context.headerValue;
    m_sequenceOffset = context.sequenceOffset;
    CADynArray<StreamKey> keys;
    keys.Init(kUsualStreams);
    uint32_t nameSpace = 0xFF;
    while (m_records.NextAttribute(status, source)) {
        const SNtfsAttrDesc& d = m_records.Current();
        if (!allAttributes && !(d.type == kAttrFileName || (d.type == kAttrData && d.nameLength == 0))) continue;
        IRIO* stream = nullptr;
        // Only a non-resident attribute continues in further extents (they
        // start past VCN 0); every resident one, such as each of a file's
        // names, is a stream of its own.
        SNtfsNonResHeader header;
        const bool extent = ReadNonResHeader(d, &header) && header.startVcn > 0;
        const StreamKey* matched = nullptr;
        for (const StreamKey& k : keys) {
            if (!extent) break;
            if (SameKey(k, d)) {
                stream = k.stream;
                matched = &k;
                break;
            }
        }
        // The value a name is taken from when it lies in a record.
        const uint8_t* inRecord = nullptr;
        uint32_t inRecordLength = 0;
        if (matched != nullptr && stream == nullptr) {
            // A listed resident attribute takes no extents, as its object
            // would not; its value stands for its stream's.
            const Deferred& listed = m_deferred[uint32_t(matched->deferred)];
            inRecord = listed.desc.value;
            inRecordLength = listed.desc.valueLength;
        } else if (stream != nullptr) {
            auto* info = static_cast<IRNtfsAttrInfo*>(stream->QueryInterface(IID_IRNtfsAttrInfo));
            if (info != nullptr) {
                info->AddExtent(d);
                info->Release();
            }
        } else {
            // A resident value maps to the record that holds it.
            context.recordNumber = d.nonResHeader == nullptr ? m_records.CurrentRecord() : record;
            const char16_t* heldName = nullptr;
            StreamKey key{};
            key.type = d.type;
            key.nameLength = d.nameLength < 255 ? d.nameLength : 255;
            key.resident = d.nonResHeader == nullptr;
            key.deferred = -1;
            if (d.nonResHeader == nullptr) {
                inRecord = d.value;
                inRecordLength = d.valueLength;
            }
            if (DeferAttribute(d, context.recordNumber, &heldName)) {
                key.name = heldName;
                key.deferred = int32_t(m_deferred.Count() - 1);
                keys.Append(key);
            } else {
                stream = CreateNtfsAttr(context, d, &heldName);
                if (stream == nullptr) continue;
                DumpCheck(stream, record);
                const int64_t streamSize = stream->GetSize();
                key.name = heldName;
                AttrDescriptor ad;
                ad.flags = d.nonResHeader == nullptr ? kAttrFlagResident : 0;
                ad.id = d.id;
                ad.kind = d.type;
                ad.size = uint64_t(streamSize > 0 ? streamSize : 0);
                ad.name = key.nameLength > 0 ? heldName : nullptr;
                ad.nameLength = key.nameLength;
                const bool appended = Append(ad, stream, 0);
                key.stream = stream;
                if (appended) keys.Append(key);
                stream->Release();
                if (!appended) continue;
            }
        }
        if (d.type == kAttrFileName && nameSpace != 1 && nameSpace != 3)
            TakeName(stream, inRecord, inRecordLength, &nameSpace);
    }
    for (const StreamKey& k : keys) {
        if (k.resident) continue;
        auto* nonRes = static_cast<IRNtfsAttrInfoNonRes*>(k.stream->QueryInterface(IID_IRNtfsAttrInfoNonRes));
        if (nonRes != nullptr) {
            nonRes->Finish();
            nonRes->Release();
        }
    }
    return true;
}

void CRNtfsFile::TakeName(IRIO* stream, const uint8_t* inRecord, uint32_t inRecordLength, uint32_t* nameSpace) noexcept
{
    const int64_t size = stream != nullptr ? stream->GetSize() : inRecordLength;
    if (size < kFnName || size > kFnName + 2 * 255) return;
    uint8_t value[kFnName + 2 * 255];
    // A value in a record is the bytes its stream holds; another is read
    // without the status: its tracker holds the record's regions, in other
    // offsets.
    const bool held = inRecord != nullptr && inRecordLength == size;
    if (held) std::memcpy(value, inRecord, size_t(size));
    if (!held && (stream == nullptr || stream->Read(value, 0, uint32_t(size), nullptr) != uint32_t(size))) return;
    uint8_t* copy = static_cast<uint8_t*>(std::realloc(m_name, size_t(size)));
    if (copy == nullptr) return;
    std::memcpy(copy, value, size_t(size));
    m_name = copy;
    m_nameLength = uint32_t(size);
    const uint32_t room = uint32_t(size - kFnName) / 2;
    m_nameUnits = value[kFnNameLength] < room ? value[kFnNameLength] : room;
    *nameSpace = value[kFnNamespace];
}

// The record's infos, stored while the file is being built: none of them
// is one the file answers, so they skip the notices of a write.
void CRNtfsFile::SetInfos(int64_t record, int32_t driveIndex) noexcept
{
    const auto dword = [this](InfoId id, uint32_t value) { StoreOwnInfo(id, CBufRef(&value, sizeof value)); };
    const auto qword = [this](InfoId id, uint64_t value) { StoreOwnInfo(id, CBufRef(&value, sizeof value)); };
    const CSingleMftRecParser* base = m_records.BaseParser();
    dword(DI_OBJ_TYPE, 0x30);
    dword(MakeInfoId("FCCO", 1), 0x10);
    if (driveIndex != -1) dword(MakeInfoId("FSCO", 2), uint32_t(driveIndex));
    const uint64_t number = uint64_t(record);
    qword(MakeInfoId("FSCO", 6), number);
    qword(MakeInfoId("FSCO", 3), (number & 0xFFFFFFFF) | ((number >> 32) & 0xFFFF) << 32);
    qword(MakeInfoId("FSNT", 8), number);
    if (record == 0 || record == 1) dword(MakeInfoId("FSCO", 5), m_open.params.mftRecordSize);
    if (base != nullptr && base->OwnNumber() != -1) qword(DI_NTFS_XP_SELF_NUM, uint64_t(base->OwnNumber()));
    if (m_records.BaseNumber() != -1) qword(DI_NTFS_ASSUMED_NUM, uint64_t(m_records.BaseNumber()));
    if (m_name != nullptr) {
        qword(DI_NTFS_PARENT_NUM, Le64(m_name));
        StoreOwnInfo(DI_NAME, CBufRef(m_name + kFnName, m_nameUnits * 2));
    }
    if (base != nullptr) dword(DI_NTFS_MFT_FLAG, base->Flags());
}

IRIO* OpenNtfsFile(const SNtfsOpenParams& open, int64_t record, int32_t driveIndex, CRIoStatus* status,
                   CNtfsLogFileSource* source, bool allAttributes, const uint8_t* recordBytes) noexcept
{
    auto* file = new (std::nothrow) CRNtfsFile(open);
    if (file == nullptr) return nullptr;
    const bool opened = file->Open(record, driveIndex, status, source, allAttributes, recordBytes);
    return static_cast<IRIO*>(TakeInterface(file, IID_IRIO, opened));
}
