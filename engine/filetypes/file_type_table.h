// The file-type table of scan-information files ('FITY' records): names,
// groups and extensions of the user's own types and the names of their
// groups, so that a reader who does not know those types can name the items
// found with them. The exporter fills payloads piece by piece (the record
// framing belongs to the scan-information file); the importer enters a
// payload's entries into the registries.
//
// Entry (little-endian): type id (0 for a group entry), group, name length
// and extension data length in UTF-16 units (16-bit each), length of further
// data (32-bit, written 0, skipped by readers), the name, the extension data
// (per extension: its weight, its characters, a 0 unit), the further data.
#pragma once

#include <cstdint>

#include "engine/runtime/buf_ref.h"
#include "engine/runtime/hash_map.h"

constexpr uint32_t kFileTypeTableTag = 0x46495459;  // 'FITY'
constexpr uint32_t kFileTypeTableEntryHeader = 16;

class CRFileTypesExporter {
public:
    virtual ~CRFileTypesExporter() = default;
    // Appends whole entries from the buffer's start and sets its size to the
    // bytes written. True when the next entry did not fit (call again with a
    // fresh buffer); false when the walk is finished, or for a buffer
    // without memory or capacity.
    virtual bool Export(CBufRef* buffer) noexcept = 0;
};

class CRFileTypesExporterImp final : public CRFileTypesExporter {
public:
    explicit CRFileTypesExporterImp(bool userTypesOnly) noexcept : m_userTypesOnly(userTypesOnly) {}
    bool Export(CBufRef* buffer) noexcept override;

private:
    bool m_userTypesOnly;
    bool m_pending = false;
    uint64_t m_cursor = 0;
    uint32_t m_current = 0;
    CTHashMap<uint32_t, uint8_t> m_groupsWritten{17};
};

// Owned by the caller; null when memory is short.
CRFileTypesExporter* CreateFileTypesExporter(bool userTypesOnly) noexcept;

// False for a missing or empty payload and for an entry that runs past the
// payload's end (the entries before it stay entered).
bool ImportFileTypeTable(const void* payload, uint32_t size) noexcept;
