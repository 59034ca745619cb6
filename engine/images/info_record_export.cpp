/*
 * Turns an object's set of infos into a stream of records in two stages. Preparation reads the
 * descriptor list once into the exporter; each export call then walks that snapshot from the
 * shared cursor and fetches the values from the source as it goes. The source must therefore
 * outlive the export, and infos added after preparation are not written.
 */
#include "engine/images/info_record_export.h"

#include <cstring>
#include <new>

#include "engine/objects/info_id.h"
#include "engine/objects/info_importer.h"
#include "engine/runtime/byte_order.h"

namespace {

// An entry of the descriptor list: u64 info id, u32 flags, u32 value size.
constexpr uint32_t kDescId = 0;
constexpr uint32_t kDescFlags = 8;
constexpr uint32_t kDescSize = 12;
constexpr uint32_t kDescEntrySize = 16;

}  // namespace

// Counts value bytes only. A buffer for the largest record also needs the head and one spare byte:
// with a 20-byte head, a largest value of 80 needs 101 bytes.
uint32_t InfoRecordExporter::LargestValueSize() const noexcept
{
    uint32_t largest = 0;
    for (const InfoRecordDescriptor& d : descriptors)
        if (d.size > largest) largest = d.size;
    return largest;
}

bool PrepareInfoRecordExporter(InfoRecordExporter* exporter, uint32_t objectIndex, IRInfos* source) noexcept
{
    if (exporter == nullptr) return false;
    exporter->objectIndex = objectIndex;
    exporter->source = nullptr;
    exporter->descriptors.clear();
    exporter->cursor = 0;
    if (source == nullptr) return false;
    const InfoId listId = MakeInfoId(kInfoTagDesc, 3);
    // The set may grow between the size query and the copy: ask again then.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const uint32_t size = source->GetInfoSize(listId);
        if (size == kInfoSizeAbsent || size % kDescEntrySize != 0) return false;
        std::vector<uint8_t> list;
        try {
            list.resize(size);
        } catch (const std::bad_alloc&) {
            return false;
        }
        // Any failed read counts as a changed list, so the size is queried afresh; after four
        // failures the preparation gives up.
        if (!source->GetInfo(listId, CBufRef(list.data(), size))) continue;
        try {
            // With the room reserved here, push_back below cannot allocate, so nothing can throw
            // out of this noexcept function.
            exporter->descriptors.reserve(size / kDescEntrySize);
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (uint32_t at = 0; at < size; at += kDescEntrySize) {
            const uint8_t* entry = list.data() + at;
            exporter->descriptors.push_back({Le64(entry + kDescId), Le32(entry + kDescFlags), Le32(entry + kDescSize)});
        }
        // Set last, so every earlier return leaves the source null and ExportInfoRecords refuses
        // the exporter.
        exporter->source = source;
        return true;
    }
    return false;
}

bool ExportInfoRecords(InfoRecordExporter* exporter, CBufRef buffer, uint32_t* length) noexcept
{
    if (length) *length = 0;
    if (exporter == nullptr || exporter->source == nullptr || buffer.data == nullptr) return false;
    const uint64_t count = exporter->descriptors.size();
    if (exporter->cursor > count) return true;
    auto* data = static_cast<uint8_t*>(buffer.data);
    uint64_t used = 0;
    while (exporter->cursor <= count) {
        const bool end = exporter->cursor == count;
        InfoRecordDescriptor record;
        if (!end) record = exporter->descriptors[exporter->cursor];
        // 64-bit sums keep a listed size near 4 GiB from wrapping and passing the fit check.
        const uint64_t valueSize = end ? 0 : record.size;
        const uint64_t need = used + kInfoRecordHeadSize + valueSize;
        if (need >= buffer.size) {
            // The cursor stays put, so the next call starts with the record that did not fit.
            if (used > 0) {
                if (length) *length = static_cast<uint32_t>(used);
                return true;
            }
            ++exporter->cursor;
            return false;
        }
        uint8_t* head = data + used;
        PutLe32(head + kInfoRecordObjectAt, exporter->objectIndex);
        PutLe64(head + kInfoRecordIdAt, end ? 0 : record.id);
        PutLe32(head + kInfoRecordFlagsAt, end ? 0 : record.flags);
        PutLe32(head + kInfoRecordSizeAt, end ? kInfoSizeAbsent : record.size);
        bool counted = true;
        // The value gets exactly its listed size, so that a value that grew
        // since the listing fails rather than running past its record.
        if (valueSize > 0)
            counted = exporter->source->GetInfo(record.id, CBufRef(head + kInfoRecordHeadSize, record.size));
        // When the value cannot be read, used stays put and the next record overwrites this head;
        // the info is left out and the export goes on.
        if (counted) used = need;
        ++exporter->cursor;
        if (end) break;
    }
    if (length) *length = static_cast<uint32_t>(used);
    return false;
}
