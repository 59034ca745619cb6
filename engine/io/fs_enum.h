// IRFsEnum (interface id 0x10200): the enumerator of a recognised file
// system's files, as the file-system libraries implement it. Declared here,
// below them, because the recoverer opens a found file's data through it.
//
// The records that slots 3, 9, 10 and 11 point to belong to the scanning
// framework; this library reads none of them and passes them on opaque.
#pragma once

#include <cstdint>

#include "engine/io/irio.h"

class IRFsEnum : public IRInterface {
public:
    // Slot 3: the enumeration info record.
    virtual const void* GetEnumInfo() noexcept = 0;
    // Slot 4: restarts the enumeration.
    virtual void Rewind() noexcept = 0;
    // Slot 5: true when the current entry now holds the next entry.
    virtual bool Next() noexcept = 0;
    // Slot 6: lists the children of the folder the locator names.
    virtual bool ScanFolder(const void* locator, uint32_t locatorSize, void* entry) noexcept = 0;
    // Slot 7: makes the entry with the id the current one.
    virtual bool GotoEntry(int64_t id) noexcept = 0;
    // Slot 8: 1 the file system's own entries, 2 extra sources, 3 lost files.
    virtual uint32_t GetState() noexcept = 0;
    // Slots 9 to 11: the current entry record, its name, its locator.
    virtual const void* GetEntry() noexcept = 0;
    virtual const void* GetName() noexcept = 0;
    virtual const void* GetLocator() noexcept = 0;
    // Slot 12: id of the entry whose additional name this entry is, -1 none.
    virtual int64_t GetLinkId() noexcept = 0;
    // Slot 13: known-file-type id at the entry's data start, 0 none.
    virtual uint32_t GetFileType() noexcept = 0;
    // Slot 14: the key under which consumers match entries.
    virtual int64_t GetMatchKey() noexcept = 0;
    // Slot 15: byte position of the entry's first data byte in the volume.
    virtual int64_t GetDataPos() noexcept = 0;
    // Slot 16: the data of the file the locator (the enumerator's own key,
    // at least 8 bytes) names, as an IRIO with one reference in *out and as
    // the answer; null when the key is too short or the file cannot be
    // opened.
    virtual IRIO* OpenData(IRIO** out, void* context, const void* locator, uint32_t locatorSize,
                           CRIoStatus* status) noexcept = 0;

protected:
    ~IRFsEnum() = default;
};

// IRFsEnumStreams (interface id 0x200E0): offered by an enumerator that reads
// each file's attributes while it lists, so that a listing which names a
// file's named data streams, or says what of a file the disk holds, opens
// the data of only the files that need it.
class IRFsEnumStreams : public IRInterface {
public:
    // Slot 3: false when the current entry's file has no named data stream;
    // true when it has one or may have one (attributes the enumerator did not
    // read, such as those of an attribute list's other records).
    virtual bool CurrentMayHaveNamedStreams() noexcept = 0;
    // Slot 4: true when the disk certainly holds the whole of the data
    // OpenData gives for the current entry (HeldLength is its size): its
    // one data attribute lies in its record, or its runs are stored inside
    // a volume held whole and reach its size. False when not known so.
    virtual bool CurrentDataHeldWhole() noexcept = 0;

protected:
    ~IRFsEnumStreams() = default;
};
