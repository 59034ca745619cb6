#include "engine/io/efs_raw_stream.h"

#include <cstring>
#include <iterator>
#include <new>

#include "engine/objects/interface_ids.h"
#include "engine/runtime/byte_order.h"
#include "engine/runtime/byte_writer.h"
#include "engine/runtime/typed_array.h"

namespace {

constexpr uint32_t kEfsVersion = 0x100;
constexpr uint32_t kEfsEncryptionMagic = 0x0001010B;
constexpr char16_t kEfsMetadataName = 0x1910;
constexpr int64_t kEfsRoundTo = 512;

constexpr const char* kEfsEntryNames[] = {"OpenEncryptedFileRawW", "ReadEncryptedFileRaw", "WriteEncryptedFileRaw",
                                          "CloseEncryptedFileRaw"};

void PutTag(uint8_t* at, const char* tag) noexcept
{
    for (int i = 0; i < 4; ++i) {
        at[2 * i] = uint8_t(tag[i]);
        at[2 * i + 1] = 0;
    }
}

}  // namespace

uint32_t EfsChunkShift(uint32_t validBytes) noexcept
{
    for (uint32_t i = 11; i <= 15; ++i) {
        const uint32_t power = 1u << i;
        if (power - 512 >= validBytes || validBytes == power) return i;
    }
    return 16;
}

EfsRawStreamItem::EfsRawStreamItem(RecoverContext& context, const AttrDescriptor& descriptor, IRIO* stream) noexcept
    : m_context(context), m_key(StreamKey::FromDescriptor(descriptor))
{
    if (stream == nullptr || (descriptor.kind != kAttrKindEfsData && descriptor.kind != kAttrKindData)) return;
    m_metadata = descriptor.kind == kAttrKindEfsData;
    const uint32_t nameUnits = descriptor.name != nullptr ? descriptor.nameLength : 0;
    if (!m_metadata && nameUnits > kEfsMaxStreamNameUnits) return;
    m_size = stream->GetSize();
    if (m_size < 0) return;
    if (m_metadata)
        m_view = static_cast<IRIO*>(stream->AddRefInterface(stream));
    else
        m_view = static_cast<IRIO*>(stream->QueryInterface(IID_IRIOChunkedCompressed));
    if (m_view == nullptr) return;
    m_readEnd = m_metadata ? m_size : (m_size + kEfsRoundTo - 1) / kEfsRoundTo * kEfsRoundTo;
    const int64_t viewSize = m_view->GetSize();
    if (viewSize >= 0 && viewSize < m_readEnd) m_readEnd = viewSize;

    // Stream header: total length, "NTFS", 12 zero bytes, name length, name.
    const uint32_t nameBytes = m_metadata ? 2 : 2 * nameUnits + 14;
    if (!m_streamHeader.MakeRoom(0, kEfsStreamHeaderFixed + nameBytes)) return;
    uint8_t* header = m_streamHeader.Items();
    std::memset(header, 0, kEfsStreamHeaderFixed + nameBytes);
    PutLe32(header + efs_layout::kLength, kEfsStreamHeaderFixed + nameBytes);
    PutTag(header + efs_layout::kTag, "NTFS");
    PutLe32(header + efs_layout::kStreamNameLength, nameBytes);
    uint8_t* name = header + kEfsStreamHeaderFixed;
    auto putUnit = [&name](char16_t unit) {
        PutLe16(name, uint16_t(unit));
        name += sizeof unit;
    };
    if (m_metadata) {
        putUnit(kEfsMetadataName);
    } else {
        putUnit(u':');
        for (uint32_t i = 0; i < nameUnits; ++i) putUnit(descriptor.name[i]);
        for (const char16_t* tail = u":$DATA"; *tail != 0; ++tail) putUnit(*tail);
    }

    // Segment template: "GURE" and the encryption magic preset.
    PutTag(m_segmentTemplate + efs_layout::kTag, "GURE");
    PutLe32(m_segmentTemplate + kEfsSegmentHeaderSize + efs_layout::kEncryptionMagic, kEfsEncryptionMagic);
    m_valid = true;
}

EfsRawStreamItem::~EfsRawStreamItem()
{
    if (m_view != nullptr) m_view->Release();
}

bool EfsRawStreamItem::Produce(uint8_t* buffer, uint32_t capacity, uint32_t* produced, bool* skipped) noexcept
{
    *produced = 0;
    *skipped = false;
    uint64_t placed = 0;
    if (m_position == 0) {
        if (m_streamHeader.Count() > capacity) return false;
        std::memcpy(buffer, m_streamHeader.Items(), m_streamHeader.Count());
        placed = m_streamHeader.Count();
    }
    if (m_position % kEfsSegmentSize == 0) {
        const int64_t restRead = m_readEnd - m_position;
        const int64_t restValid = m_size - m_position;
        const uint32_t encoded = uint32_t(restRead < kEfsSegmentSize ? restRead : kEfsSegmentSize);
        const uint32_t valid = restValid <= 0 ? 0 : uint32_t(restValid < kEfsSegmentSize ? restValid : kEfsSegmentSize);
        const uint32_t shift = EfsChunkShift(valid);
        const uint32_t padding = m_metadata ? 0 : uint32_t(kEfsHeadersPerSegment - kEfsSegmentHeaderSize - placed);
        if (placed + kEfsSegmentHeaderSize + padding > capacity) return false;
        uint8_t* segment = buffer + placed;
        const uint32_t templateBytes = m_metadata ? kEfsSegmentHeaderSize : sizeof m_segmentTemplate;
        std::memcpy(segment, m_segmentTemplate, templateBytes);
        PutLe32(segment + efs_layout::kLength, encoded + padding + kEfsSegmentHeaderSize);
        if (!m_metadata) {
            using namespace efs_layout;
            uint8_t* encryption = segment + kEfsSegmentHeaderSize;
            PutLe64(encryption + kEncryptionPosition, uint64_t(m_position));
            PutLe32(encryption + kEncryptionPadding, padding);
            PutLe32(encryption + kEncryptionValid, valid);
            PutLe32(encryption + kEncryptionValidAgain, valid);
            encryption[kEncryptionShift] = uint8_t(shift);
            encryption[kEncryptionShiftAgain] = uint8_t(shift);
            PutLe32(encryption + kEncryptionEncoded, encoded);
            std::memset(segment + sizeof m_segmentTemplate, 0,
                        kEfsSegmentHeaderSize + padding - sizeof m_segmentTemplate);
        }
        placed += kEfsSegmentHeaderSize + padding;
    }
    const int64_t boundary = (m_position / kEfsSegmentSize + 1) * kEfsSegmentSize;
    int64_t end = m_readEnd < boundary ? m_readEnd : boundary;
    if (int64_t(m_position + int64_t(capacity) - int64_t(placed)) < end)
        end = m_position + int64_t(capacity) - int64_t(placed);
    const int64_t count = end - m_position;
    if (count <= 0) return false;
    int32_t state = kReadStateMaySkip;
    const uint32_t read =
        m_context.ReadWithRecoverHook(m_view, buffer + placed, m_position, uint32_t(count), m_key, &state);
    if (read < uint32_t(count)) {
        *skipped = state == kReadStateSkipped;
        return false;
    }
    m_context.bytesDone += count;
    m_position += count;
    *produced = uint32_t(placed + uint64_t(count));
    return true;
}

EfsRawStreamList::EfsRawStreamList(RecoverContext& context, IRFileAttr* attributes) noexcept : m_context(context)
{
    if (attributes == nullptr) return;
    uint32_t metadata = 0;
    uint32_t data = 0;
    bool refused = false;
    for (uint32_t kind : {kAttrKindEfsData, kAttrKindData}) {
        const uint32_t count = attributes->GetCount();
        for (uint32_t i = 0; i < count; ++i) {
            AttrDescriptor descriptor;
            if (!attributes->GetAttrInfo(i, &descriptor) || descriptor.kind != kind) continue;
            IRInterface* opened = attributes->OpenAttr(nullptr, i, IID_IRIO);
            if (opened == nullptr) continue;
            auto* item = new (std::nothrow) EfsRawStreamItem(context, descriptor, static_cast<IRIO*>(opened));
            opened->Release();
            if (item == nullptr || !item->Valid()) {
                // A data stream that cannot be laid out would be lost from
                // the import: the whole import is refused instead.
                refused |= item != nullptr && kind == kAttrKindData;
                delete item;
                continue;
            }
            if (!m_items.Append(item)) {
                delete item;
                refused = true;
                continue;
            }
            ++(kind == kAttrKindEfsData ? metadata : data);
        }
    }
    m_valid = !refused && metadata == 1 && data >= 1;
}

EfsRawStreamList::~EfsRawStreamList()
{
    for (uint32_t i = 0; i < m_items.Count(); ++i) delete m_items[i];
}

bool EfsRawStreamList::Produce(uint8_t* buffer, uint32_t* length) noexcept
{
    if (buffer == nullptr || length == nullptr || !m_valid || m_context.IsCancelled()) return false;
    if (*length == 0) return true;
    if (!m_headerSent) {
        if (*length < kEfsFileHeaderSize) return false;
        std::memset(buffer, 0, kEfsFileHeaderSize);
        PutLe32(buffer + efs_layout::kLength, kEfsVersion);
        PutTag(buffer + efs_layout::kTag, "ROBS");
        m_headerSent = true;
        *length = kEfsFileHeaderSize;
        return true;
    }
    while (m_current < m_items.Count() && (!m_items[m_current]->Valid() || m_items[m_current]->Finished())) ++m_current;
    if (m_current >= m_items.Count()) {
        *length = 0;
        return true;
    }
    uint32_t produced = 0;
    bool skipped = false;
    const bool done = m_items[m_current]->Produce(buffer, *length, &produced, &skipped);
    if (skipped) m_skipped = true;
    if (!done) return false;
    *length = produced;
    return true;
}

uint32_t EfsImportCallback(uint8_t* buffer, void* list, uint32_t* length) noexcept
{
    if (list == nullptr) return kEfsCodeNoList;
    return static_cast<EfsRawStreamList*>(list)->Produce(buffer, length) ? 0 : kEfsCodeShortRead;
}

CREfsApi::CREfsApi() noexcept
{
    if (LoadModule("advapi32.dll") && BindEntryPoints(kEfsEntryNames, m_slots, std::size(m_slots))) {
        openRaw = reinterpret_cast<PFN_OpenEncryptedFileRawW>(m_slots[0]);
        writeRaw = reinterpret_cast<PFN_WriteEncryptedFileRaw>(m_slots[2]);
        closeRaw = reinterpret_cast<PFN_CloseEncryptedFileRaw>(m_slots[3]);
    }
}

CREfsApi& GetEfsApi() noexcept
{
    static CREfsApi api;
    return api;
}
