// InfoRecordExporter: writes the infos of one drive object as info records,
// buffer after buffer, for the image's info-record frames; the importer of
// engine/objects/info_importer.h reads them back.
//
// Record (little-endian, records back to back): object index (4), info id
// (8), info flags (4), value size (4; 0xFFFFFFFF in the end record that
// closes the object's records), value bytes. A record is never split
// between buffers, so a buffer takes a record only when it leaves at least
// one byte over; LargestValueSize tells the caller how large a buffer must
// be for every value of the set to fit.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/objects/info_importer.h"
#include "engine/objects/infos.h"
#include "engine/runtime/buf_ref.h"

// Bytes of a record's head (the layout of engine/objects/info_importer.h).
constexpr uint32_t kInfoRecordHeadSize = kInfoRecordHeaderSize;

struct InfoRecordDescriptor {
    InfoId id = 0;
    uint32_t flags = 0;
    uint32_t size = 0;
};

struct InfoRecordExporter {
    uint32_t objectIndex = 0;
    IRInfos* source = nullptr;  // not owned; null exports nothing
    std::vector<InfoRecordDescriptor> descriptors;
    uint32_t cursor = 0;  // next descriptor; the count stands for the end record

    // The largest value size among the descriptors (0 without any).
    uint32_t LargestValueSize() const noexcept;
};

// Prepares the export of `source` (its 'DESC':3 list of {id, flags, size})
// under the object index. False when the list cannot be read (no set, a
// list that is not a whole number of entries, or no memory); the exporter
// then has no source.
bool PrepareInfoRecordExporter(InfoRecordExporter* exporter, uint32_t objectIndex, IRInfos* source) noexcept;

// Fills the buffer from its start with the records that follow the cursor
// and sets *length to the bytes used. True when more records follow (call
// again with a fresh buffer); false when the object's export has ended.
// A record that cannot fit even an empty buffer is passed over and ends the
// export without an end record.
bool ExportInfoRecords(InfoRecordExporter* exporter, CBufRef buffer, uint32_t* length) noexcept;
