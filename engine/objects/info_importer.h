// CRInfosImporter: turns a stream of saved info records back into info
// sets, one per saved object, translating the ids and value layouts of older
// engine versions as it goes.
//
// Record stream (little-endian, records back to back, no padding):
//   0  4  object index
//   4  8  info id
//  12  4  flags: the write flags of the import (low 8 bits: value flags)
//  16  4  value size n; 0xFFFFFFFF ends the records of one object (no value
//         bytes follow)
//  20  n  value bytes
// Writers never split a record between buffers; the importer stops at the
// first record that runs past the end of its buffer or names an object
// index at or above the maximum, keeping what it took before.
//
// The stream is outside data: every field is read through the bounds-checked
// ByteReader, no size is trusted before it is checked against the buffer,
// and the translations allocate at most the size of the value they read.
// Imported sets are read-only descriptions: the write bits of an imported
// DI_ACCESS_MODE (2 write, 4 read-write when allowed) are cleared before the
// value is stored, so an object opened from an imported set is never opened
// for writing.
//
// Sets are created on demand (CreateDynInfos) the first time a record names
// their object, and kept by object index; the importer holds one reference
// to each and releases them all when it is destroyed. Derived importers are
// told of every set created and may watch or override the translation.
//
// An importer is used by one thread at a time.
#pragma once

#include <cstdint>

#include "engine/objects/infos.h"
#include "engine/runtime/buf_ref.h"
#include "engine/runtime/dyn_array.h"

// Size of a record header: u32 the object's index, u64 the info id, u32 its
// flags, u32 the value's size (kInfoRecordEndOfObject ends the object).
constexpr uint32_t kInfoRecordHeaderSize = 20;
constexpr uint32_t kInfoRecordObjectAt = 0;
constexpr uint32_t kInfoRecordIdAt = 4;
constexpr uint32_t kInfoRecordFlagsAt = 12;
constexpr uint32_t kInfoRecordSizeAt = 16;
// Value size of the record that ends an object.
constexpr uint32_t kInfoRecordEndOfObject = 0xFFFFFFFF;

class CRInfosImporter {
protected:
    // The virtual operations, in slot order.

    // Slot 0: called once for each set the importer creates.
    virtual void OnObjectCreated(uint32_t objectIndex, IRInfosRW* infos) noexcept;

    // Slot 1: stores one imported value into a set, translating older ids
    // and layouts into the current ones; ids it does not know are stored
    // unchanged. Every value is written with source 0.
    virtual void ImportInfo(IRInfosRW* infos, InfoId id, CBufRef value, uint32_t flags) noexcept;

public:
    explicit CRInfosImporter(uint32_t maxObjectCount) noexcept;
    // Slot 2: releases every created set.
    virtual ~CRInfosImporter();

    CRInfosImporter(const CRInfosImporter&) = delete;
    CRInfosImporter& operator=(const CRInfosImporter&) = delete;

    // Imports the records of one buffer. Clears *endOfObject, and sets it
    // when an end record stopped the import. Answers the object index of the
    // first record taken, or -1 when none was (a null buffer or one shorter
    // than a record header gives -1).
    int64_t ImportRecords(CBufRef buffer, bool* endOfObject) noexcept;

    // The set of an object, created on demand; borrowed (no new reference).
    // Null for an index at or above the maximum object count, or when the
    // set could not be created.
    IRInfosRW* GetInfos(uint32_t objectIndex) noexcept;

    // The set of an object when one was created; borrowed, never created here.
    IRInfosRW* FindInfos(uint32_t objectIndex) const noexcept;
    // One more than the largest object index with a set (0 when none).
    uint32_t GetObjectCount() const noexcept
    {
        return m_sets.Count() != 0 ? m_sets.Items()[m_sets.Count() - 1].objectIndex + 1 : 0;
    }

    uint32_t GetMaxObjectCount() const noexcept { return m_maxObjectCount; }
    // End records met so far.
    uint32_t GetEndRecordCount() const noexcept { return m_endRecordCount; }

private:
    // A created set and its object index; the list is kept sorted by index
    // so that a large index costs no room for the objects below it.
    struct SCreatedSet {
        uint32_t objectIndex;
        IRInfosRW* infos;  // one reference, owned
    };

    // Position of the index in m_sets, or of the first entry above it.
    uint32_t LowerBound(uint32_t objectIndex) const noexcept;

    CADynArray<SCreatedSet> m_sets;
    const uint32_t m_maxObjectCount;
    uint32_t m_endRecordCount = 0;
};

// The parameter records of older NTFS and FAT versions ('NTFS':1 and 2,
// 'FATX':1 and 2) are written into a set by the NTFS and FAT libraries,
// which sit above this one and attach their writers when they register. A
// writer checks the record's size itself and answers whether it stored it.
// Until a writer is attached, such a record is stored unchanged under its
// old id. Attaching null detaches (for tests).
enum class OldParamsRecordKind : uint32_t {
    NtfsEx = 0,  // 'NTFS':1, written with ExchangeNtfsParamsEx
    Ntfs = 1,    // 'NTFS':2, written with ExchangeNtfsParams
    FatEx = 2,   // 'FATX':1, written with ExchangeFatParamsEx
    Fat = 3,     // 'FATX':2, written with ExchangeFatParams
};
using OldParamsRecordWriter = bool (*)(CBufRef record, IRInfosRW* target) noexcept;
void SetOldParamsRecordWriter(OldParamsRecordKind kind, OldParamsRecordWriter writer) noexcept;
