#include "engine/ntfs/mft_record.h"

#include <cstring>
#include <new>

#include "engine/filetypes/match_weight.h"
#include "engine/ntfs/ntfs_boot_sector.h"
#include "engine/runtime/byte_order.h"
#include "engine/ntfs/ntfs_message_texts.h"
#include "engine/ntfs/run_pair.h"
#include "engine/ntfs/ntfs_logfile.h"
#include "engine/runtime/log_format.h"
#include "engine/runtime/message_texts.h"

uint32_t NtfsAdler32(const uint8_t* bytes, uint64_t length) noexcept
{
    uint32_t a = 1, b = 0;
    while (length > 0) {
        uint64_t n = length < 5552 ? length : 5552;
        length -= n;
        while (n-- > 0) {
            a += *bytes++;
            b += a;
        }
        a %= 65521;
        b %= 65521;
    }
    return b << 16 | a;
}

namespace {

CAFmtArg Dec(int64_t v) noexcept
{
    CAFmtArg a;
    a.SetInt64(v, 0, kFmtSigned);
    return a;
}
CAFmtArg Hex(uint64_t v) noexcept
{
    CAFmtArg a;
    a.SetInt64(int64_t(v), 0, kFmtHexUpper | kFmtUnsigned);
    return a;
}

bool IsPowerOfTwo(uint64_t v) noexcept { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

bool CheckMultiSectorHeader(SFixupState* state, const uint8_t* bytes, uint32_t length, uint32_t signature,
                            uint32_t minimumOffset, uint32_t limit) noexcept
{
    if (state == nullptr || bytes == nullptr || length < 8 || Le32(bytes + kMsSignature) != signature) return false;
    const uint32_t count = Le16(bytes + kMsFixupCount);
    const uint32_t offset = Le16(bytes + kMsFixupOffset);
    const uint64_t bound = limit < length ? limit : length;
    if (count == 0 || offset < minimumOffset || uint64_t(offset) + 2ull * count > bound ||
        (uint64_t(count) - 1) * 512 > 4ull * length)
        return false;
    state->bytes = const_cast<uint8_t*>(bytes);
    state->length = length;
    state->sequenceNumber = Le16(bytes + offset);
    state->count = uint16_t(count);
    state->offset = uint16_t(offset);
    state->verifiedMask = 0;
    return true;
}

bool ApplyFixups(SFixupState* state, uint32_t protectedEnd, uint32_t limit, int64_t recordId) noexcept
{
    state->verifiedMask = 0;
    const uint64_t strideEnd = limit < state->length ? limit : state->length;
    uint64_t arrayEnd = protectedEnd < strideEnd ? protectedEnd : strideEnd;
    uint8_t* p = state->bytes;
    for (uint32_t i = 1; i < state->count; ++i) {
        if (uint64_t(state->offset) + 2ull * i + 2 > arrayEnd || 512ull * i > strideEnd) {
            if (recordId != -1) LogMessageArg1(0x2004, GetEngineText(kTextFixupOutOfBounds), Dec(recordId));
            return false;
        }
        uint8_t* last = p + 512ull * i - 2;
        const uint16_t w = Le16(last);
        if (w == state->sequenceNumber) {
            state->verifiedMask |= uint64_t(1) << ((i - 1) % 64);
        } else if (recordId != -1) {
            CAFmtArg a[4] = {Dec(recordId), Dec(i), Hex(w), Hex(state->sequenceNumber)};
            TraceW4(0x2002, GetEngineText(kTextFixupMismatch), a[0], a[1], a[2], a[3]);
        }
        // A hostile header may lay the array over the stride's last word.
        std::memmove(last, p + state->offset + 2ull * i, 2);
    }
    return true;
}

bool ReadNonResHeader(const SNtfsAttrDesc& desc, SNtfsNonResHeader* out) noexcept
{
    if (desc.nonResHeader == nullptr || desc.headerLength < kNonResidentMinimum) return false;
    const uint8_t* h = desc.nonResHeader;
    out->startVcn = LeI64(h + kNrStartVcn);
    out->lastVcn = LeI64(h + kNrLastVcn);
    out->pairsOffset = Le16(h + kNrPairsOffset);
    out->compressionUnit = Le16(h + kNrCompressionUnit);
    out->allocatedSize = LeI64(h + kNrAllocated);
    out->dataSize = LeI64(h + kNrDataSize);
    out->initializedSize = LeI64(h + kNrInitialized);
    out->compressedSize = desc.headerLength >= kNonResidentWithCompressed ? LeI64(h + kNrCompressed) : 0;
    return true;
}

bool CNtfsVarRecParser::Init(int64_t recordId, uint8_t* bytes, uint32_t length) noexcept
{
    if (bytes == nullptr || length == 0) return false;
    m_recordId = recordId;
    m_bytes = bytes;
    m_length = length;
    m_start = m_next = bytes;
    m_end = bytes + length;
    m_current = nullptr;
    return true;
}

bool CSingleMftRecParser::Init(int64_t recordId, uint8_t* bytes, uint32_t length) noexcept
{
    if (!CNtfsVarRecParser::Init(recordId, bytes, length)) return false;
    m_desc = SNtfsAttrDesc{};
    if (length < kFrShortHeaderSize) return false;
    const uint32_t allocated = Le32(bytes + kFrAllocatedSize);
    if (!CheckMultiSectorHeader(&m_fixups, bytes, length, kSigFile, kFrShortHeaderSize, allocated)) return false;
    m_sequenceOffset = m_fixups.offset;
    m_ownNumber = m_sequenceOffset >= kFrHeaderWithNumber ? int64_t(Le32(bytes + kFrRecordNumber)) : -1;
    m_baseRecord = int64_t(Le48(bytes + kFrBaseRecord));
    m_flags = Le16(bytes + kFrFlags);
    m_allocated = allocated;
    m_inUse = Le32(bytes + kFrUsedSize);
    m_sequence = m_fixups.sequenceNumber;
    m_recordSequence = Le16(bytes + kFrSequence);
    const uint32_t first = Le16(bytes + kFrFirstAttribute);
    m_start = m_next = bytes + (first < length ? first : length);
    uint32_t end = length < allocated ? length : allocated;
    ApplyFixups(&m_fixups, first, allocated, recordId);
    if (m_inUse < end) end = m_inUse;
    m_end = bytes + end;
    if (uint64_t(first) >= end) return false;
    m_typeMask = 0;
    return true;
}

void CSingleMftRecParser::Rewind() noexcept
{
    CNtfsVarRecParser::Rewind();
    m_typeMask = 0;
}

bool CSingleMftRecParser::NextAttribute(CNtfsLogFileSource* source) noexcept
{
    uint8_t* const p = m_bytes;
    uint8_t* a = m_next;
    if (p == nullptr || a == nullptr) return false;
    const uint64_t pos = uint64_t(a - p);
    const uint64_t e = uint64_t(m_end - p);
    if (pos + kAhCommonSize > e || Le32(a + kAhType) > kAttrTypeMax) return false;
    uint64_t L = Le32(a + kAhLength);
    if (L < kAhMinimumSize) return false;
    const bool nonResident = a[kAhNonResident] != 0;
    if (pos + L > e) {
        const uint64_t avail = e - pos;
        if (nonResident && avail < kNonResidentWithCompressed) return false;
        if (m_recordId != -1) {
            CAFmtArg a1 = Dec(m_recordId), a2 = Hex(L), a3 = Hex(avail);
            TraceW3(0x4002, GetEngineText(kTextAttributeShrunk), a1, a2, a3);
        }
        L = avail;
    }
    // What is read must lie inside the attribute.
    if (L < kAhMinimumSize || (nonResident && L < kNonResidentMinimum)) return false;
    SNtfsAttrDesc d;
    d.type = Le32(a + kAhType);
    d.id = Le16(a + kAhId);
    d.flags = Le16(a + kAhFlags);
    d.headerLength = uint32_t(L);
    const uint64_t nameOffset = Le16(a + kAhNameOffset) < L ? Le16(a + kAhNameOffset) : L;
    d.name = a + nameOffset;
    const uint64_t nameRoom = (L - nameOffset) / 2;
    d.nameLength = uint32_t(a[kAhNameLength] < nameRoom ? a[kAhNameLength] : nameRoom);
    if (!nonResident) {
        d.kind = kNtfsAttrResident;
        const uint64_t vo = Le16(a + kAhValueOffset) < L ? Le16(a + kAhValueOffset) : L;
        const uint64_t vl = Le32(a + kAhValueLength);
        d.value = a + vo;
        d.valueLength = uint32_t(L - vo < vl ? L - vo : vl);
        d.size = d.valueLength;
    } else {
        uint8_t* nr = a + kAhCommonSize;
        d.kind = Le16(nr + kNrCompressionUnit) != 0 ? kNtfsAttrCompressed : kNtfsAttrNonResident;
        const uint64_t mo = Le16(nr + kNrPairsOffset) < L ? Le16(nr + kNrPairsOffset) : L;
        d.value = a + mo;
        d.valueLength = uint32_t(L - mo);
        d.nonResHeader = nr;
        d.size = LeI64(nr + kNrDataSize);
    }
    d.valueOffset = uint32_t(d.value - p);
    m_desc = d;
    m_current = a;
    uint64_t cursor = pos + L;
    m_next = p + cursor;
    m_typeMask |= uint32_t(1) << ((d.type >> 4) % 32);
    if (nonResident) {
        const uint64_t stride = (cursor - 1) / 512;
        if ((m_fixups.verifiedMask & (uint64_t(1) << (stride % 64))) == 0 && cursor + 8 <= e &&
            Le32(p + cursor + kAhType) != kAttrEnd) {
            const uint32_t nextType = Le32(p + cursor + kAhType);
            const uint32_t nextLength = Le32(p + cursor + kAhLength);
            if (nextType == 0 || nextType > kAttrTypeMax || nextLength < kAhCommonSize || cursor + nextLength > e)
                return false;
        }
        if (source != nullptr) {
            uint32_t room = d.valueLength;
            const uint64_t valuePos = uint64_t(d.value - p);
            if (valuePos < m_length) {
                const uint64_t rest = m_length - valuePos;
                if ((cursor + kAhCommonSize > e || Le32(p + cursor + kAhType) > kAttrTypeMax) && rest > room)
                    room = uint32_t(rest);
            }
            const uint32_t before = d.valueLength;
            if (RestoreRunList(source, &m_desc, m_recordId, uint32_t(pos), &room) && room > before) {
                m_desc.valueLength = room;
                cursor = valuePos + room;
                m_next = p + cursor;
                if (cursor + kAhCommonSize <= e) PutLe32(p + cursor + kAhType, kAttrEnd);
            }
        }
    }
    return true;
}

bool CNtfsAttrListParser::Init(int64_t recordId, uint8_t* bytes, uint32_t length) noexcept
{
    return CNtfsVarRecParser::Init(recordId, bytes, length);
}

bool CNtfsAttrListParser::Next() noexcept
{
    if (m_next == nullptr) return false;
    const uint64_t left = uint64_t(m_end - m_next);
    // An entry shorter than its 26-byte header ends the list.
    if (left < kAlHeaderSize) return false;
    const uint32_t L = Le16(m_next + kAlLength);
    if (L < kAlHeaderSize || L > left) return false;
    m_current = m_next;
    m_next += L;
    return true;
}

uint32_t CNtfsAttrListParser::EntryLength() const noexcept
{
    return m_current != nullptr ? Le16(m_current + kAlLength) : 0;
}

namespace {

constexpr const char16_t* kSystemNames[kSystemFileNameCount] = {
    u"$MFT",    u"$MFTMirr", u"$LogFile", u"$Volume", u"$AttrDef", u".",
    u"$Bitmap", u"$Boot",    u"$BadClus", u"$Secure", u"$UpCase",  u"$Extend",
};

uint32_t Utf16Length(const char16_t* s) noexcept
{
    uint32_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

bool NameEquals(const uint8_t* units, uint32_t length, const char16_t* name) noexcept
{
    if (Utf16Length(name) != length) return false;
    for (uint32_t i = 0; i < length; ++i)
        if (Le16(units + 2 * i) != uint16_t(name[i])) return false;
    return true;
}

}  // namespace

const char16_t* SystemFileName(uint32_t index) noexcept
{
    return index < kSystemFileNameCount ? kSystemNames[index] : nullptr;
}

bool CMftRecScanParser::AcceptForScan(const uint8_t* bytes, uint32_t length) noexcept
{
    // The header is tested where it lies; the fixups go to a private copy,
    // because the scan buffer is shared with the other scanners.
    if (bytes == nullptr || length < kFrShortHeaderSize) return false;
    const uint32_t allocated = Le32(bytes + kFrAllocatedSize);
    const uint32_t inUse = Le32(bytes + kFrUsedSize);
    if (allocated < 256 || allocated > kMaxScanRecordSize || !IsPowerOfTwo(allocated) || inUse > allocated ||
        allocated > length)
        return false;
    SFixupState state;
    if (!CheckMultiSectorHeader(&state, bytes, length, kSigFile, kFrShortHeaderSize, allocated)) return false;
    std::memcpy(m_copy, bytes, allocated);
    return m_record.Init(-1, m_copy, allocated);
}

bool CMftRecScanParser::ParseForScan(const uint8_t* bytes, uint32_t length) noexcept
{
    if (!AcceptForScan(bytes, length)) return false;
    SMftScanSummary& s = m_summary;
    s.recordSize = m_record.Allocated();
    s.recordNumber = m_record.OwnNumber();
    s.largestCluster = -1;
    s.flags = m_record.Flags();
    s.attributes = s.fileNames = s.parentWord = s.nameWord = s.runListWord = s.residentDataWord = 0;
    s.indexAllocLcn = s.dataLcn = -1;
    s.labelLength = 0;
    s.label[0] = 0;
    while (m_record.NextAttribute(nullptr)) {
        const SNtfsAttrDesc& d = m_record.Current();
        const uint32_t t = d.type;
        if (t % 16 == 0 && t >= 0x10 && t <= 0x1000) ++s.attributes;
        if (d.kind == kNtfsAttrResident) {
            const uint8_t* v = d.value;
            const uint32_t n = d.valueLength;
            if (t == kAttrAttributeList) {
                if (m_list.Init(-1, const_cast<uint8_t*>(v), n)) {
                    while (m_list.Next()) {
                        if (Le32(m_list.Entry() + kAlType) == kAttrStandardInformation) {
                            s.recordNumber = int64_t(Le48(m_list.Entry() + kAlReference));
                            break;
                        }
                    }
                }
            } else if (t == kAttrFileName && n >= kFnName) {
                ++s.fileNames;
                s.parentWord += Le32(v + kFnParent) ^ Le16(v + kFnParentHigh);
                const uint32_t nameLength = v[kFnNameLength];
                if (n >= kFnName + 2 * nameLength) {
                    s.nameWord += NtfsAdler32(v + kFnName, 2 * nameLength);
                    if (Le48(v + kFnParent) == 5 && v[kFnNamespace] == 3 && s.recordNumber == -1) {
                        for (uint32_t i = 0; i < kSystemFileNameCount; ++i) {
                            if (NameEquals(v + kFnName, nameLength, kSystemNames[i])) {
                                s.recordNumber = i;
                                break;
                            }
                        }
                    }
                }
            } else if (t == kAttrVolumeName && n >= 2) {
                const uint32_t units = n / 2 < 255 ? n / 2 : 255;
                for (uint32_t i = 0; i < units; ++i) s.label[i] = char16_t(Le16(v + 2 * i));
                s.label[units] = 0;
                s.labelLength = units;
            } else if (t == kAttrData && d.nameLength == 0 && n >= 1) {
                s.residentDataWord = NtfsAdler32(v, n);
            } else if (t == kAttrIndexRoot && n >= kIrNode + kInSize + kIeMinimumFileName &&
                       Le32(v + kIrIndexedType) == kAttrFileName) {
                const uint64_t o = Le32(v + kIrNode + kInEntriesOffset);
                const uint64_t total = Le32(v + kIrNode + kInTotalSize);
                if (o >= 16 && o + kIrNode + kIeMinimumFileName <= n && total >= kIeMinimumFileName) {
                    const uint8_t* entry = v + kIrNode + o;
                    if ((entry[kIeFlags] & 0x2) == 0) s.recordNumber = int64_t(Le48(entry + kIeKey + kFnParent));
                }
            }
            continue;
        }
        // Non-resident: decode the mapping pairs.
        SRunCursor cursor{d.value, d.valueLength};
        int64_t lcn = 0, firstLcn = -1, largest = -1;
        bool any = false;
        for (;;) {
            SRunPair pair;
            const int8_t size = DecodeRunPair(cursor, &pair);
            if (size <= 0 || pair.overLong) break;
            if (uint64_t(size) > cursor.remaining) break;  // a pair past the area's end is dropped
            cursor.bytes += size;
            cursor.remaining -= uint64_t(size);
            if (pair.sparse) continue;
            if (__builtin_add_overflow(lcn, pair.delta, &lcn) || lcn < 0) break;
            if (!any) firstLcn = lcn;
            any = true;
            int64_t last = lcn;
            if (pair.length >= 1) {
                const uint64_t l = uint64_t(lcn) + pair.length - 1;
                last = l > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(l);
            }
            if (last > largest) largest = last;
        }
        if (!any) continue;
        if (largest > s.largestCluster) s.largestCluster = largest;
        if (t == kAttrIndexAllocation) s.indexAllocLcn = firstLcn;
        SNtfsNonResHeader h;
        if (t == kAttrData && d.nameLength == 0 && ReadNonResHeader(d, &h) && h.startVcn == 0) {
            if (h.compressionUnit == 0) s.dataLcn = firstLcn;
            s.runListWord = NtfsAdler32(d.value, d.valueLength);
        }
    }
    return true;
}

namespace {

bool Success(FileTypeMatch* result, uint32_t typeId) noexcept
{
    if (result != nullptr) {
        result->typeId = typeId;
        result->weight = MakeWeight(1, 10);
        result->size = kUnknownFileSize;
    }
    return true;
}

constexpr uint32_t kTypeBootSector = 0x5F534545;   // '_SEE'
constexpr uint32_t kTypeMftRecord = 0x5F524544;    // '_RED'
constexpr uint32_t kTypeIndexRecord = 0x4E545259;  // 'NTRY'

}  // namespace

bool CheckNtfsBootSector(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    if (!head || span.data == nullptr) return false;
    SNtfsParams params;
    if (!TestNtfsBootSector(static_cast<const uint8_t*>(span.data), span.size, &params)) return false;
    return Success(result, kTypeBootSector);
}

bool CheckMftRecord(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    if (!head || span.data == nullptr) return false;
    CMftRecScanParser* parser = new (std::nothrow) CMftRecScanParser;
    if (parser == nullptr) return false;
    const bool ok = parser->ParseForScan(static_cast<const uint8_t*>(span.data), span.size);
    delete parser;
    return ok && Success(result, kTypeMftRecord);
}

bool CheckIndexRecord(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    if (!head || span.data == nullptr || span.size < 40) return false;
    return Success(result, kTypeIndexRecord);
}
