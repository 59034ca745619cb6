// CRNtfsFile: one MFT record as an engine file object. Its streams are the
// record's attributes (across the extension records of an attribute list),
// each an attribute object over the volume (a resident one other than data
// made when its stream is first opened); its IRIO reads the unnamed $DATA.
// Built and filled when it is opened, read-only afterwards.
//
// A system record (below 24) whose run list shows damage is dumped to the
// log once per volume: the volume's 'NTFS':8 mask remembers the records
// already dumped. The unreadable parts met while its records are read are
// kept, and resident attributes report them to the readers of their values.
#pragma once

#include <cstdint>

#include "engine/io/attr_file.h"
#include "engine/ntfs/ntfs_params.h"
#include "engine/ntfs/ntfs_record_set.h"
#include "engine/runtime/region_list.h"

class CNtfsLogFileSource;

struct SNtfsOpenParams {
    SNtfsParams params;
    IRIO* volume = nullptr;
    IRIO* mftData = nullptr;
};

constexpr InfoId DI_NTFS_DUMPED_MASK = MakeInfoId("NTFS", 0x8);

class CRNtfsFile final : public CRAttributedFile {
public:
    explicit CRNtfsFile(const SNtfsOpenParams& open) noexcept;
    ~CRNtfsFile() override;

    // Opens record R; false when it cannot be parsed. With recordBytes (a
    // clean copy of the record, mftRecordSize bytes) the base record is not
    // read again.
    bool Open(int64_t record, int32_t driveIndex, CRIoStatus* status, CNtfsLogFileSource* source, bool allAttributes,
              const uint8_t* recordBytes = nullptr) noexcept;

protected:
    IRIO* MakeDeferredStream(uint32_t index) noexcept override;

private:
    // A resident attribute listed without its object (AppendDeferred): the
    // attribute as its record gave it, name and value copied into `bytes`,
    // made into its object when its stream is first opened.
    struct Deferred {
        uint32_t index;      // in the file's list of streams
        int64_t record;      // the record that holds it
        SNtfsAttrDesc desc;  // name and value point into bytes
        uint8_t* bytes;      // owned
    };
    // Lists a resident attribute that is seldom read as a stream (any but
    // data) without making its object, *listedName set to the list's copy
    // of its name; false when its object is to be made now.
    bool DeferAttribute(const SNtfsAttrDesc& d, int64_t holder, const char16_t** listedName) noexcept;
    // Takes the name of a $FILE_NAME value: the bytes in a record when they
    // are as long as the stream (or there is none), else read from it.
    void TakeName(IRIO* stream, const uint8_t* inRecord, uint32_t inRecordLength, uint32_t* nameSpace) noexcept;
    bool Walk(int64_t record, CRIoStatus* status, CNtfsLogFileSource* source, bool allAttributes,
              const uint8_t* recordBytes) noexcept;
    void DumpCheck(IRIO* attribute, int64_t record) noexcept;
    void SetInfos(int64_t record, int32_t driveIndex) noexcept;

    SNtfsOpenParams m_open;
    CNtfsRecordSet m_records;
    IoRegionsByKind m_regions;  // unreadable parts of the records, in $MFT data offsets
    uint8_t* m_name = nullptr;  // the chosen $FILE_NAME value
    uint32_t m_nameLength = 0;
    uint32_t m_nameUnits = 0;
    CADynArray<Deferred> m_deferred;
    uint32_t m_headerValue = 0;  // the base record's flags and update sequence offset, as the streams get them
    uint16_t m_sequenceOffset = 0;
};

// The IRIO (0x11001) of the file object of one record, or null when the
// record could not be parsed.
IRIO* OpenNtfsFile(const SNtfsOpenParams& open, int64_t record, int32_t driveIndex, CRIoStatus* status,
                   CNtfsLogFileSource* source, bool allAttributes, const uint8_t* recordBytes = nullptr) noexcept;
