// CRNtfsFile: one MFT record as an engine file object. Its streams are the
// record's attributes (across the extension records of an attribute list),
// each an attribute object over the volume; its IRIO reads the unnamed
// $DATA. Built and filled when it is opened, read-only afterwards.
//
// A system record (below 24) whose run list shows damage is dumped to the
// log once per volume: the volume's 'NTFS':8 mask remembers the records
// already dumped.
#pragma once

#include <cstdint>

#include "engine/io/attr_file.h"
#include "engine/ntfs/ntfs_params.h"
#include "engine/ntfs/ntfs_record_set.h"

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

    // Opens record R; false when it cannot be parsed.
    bool Open(int64_t record, int32_t driveIndex, CRIoStatus* status, CNtfsLogFileSource* source,
              bool allAttributes) noexcept;

private:
    void DumpCheck(IRIO* attribute, int64_t record) noexcept;
    void SetInfos(int64_t record, int32_t driveIndex) noexcept;

    SNtfsOpenParams m_open;
    CNtfsRecordSet m_records;
    uint8_t* m_name = nullptr;  // the chosen $FILE_NAME value
    uint32_t m_nameLength = 0;
    uint32_t m_nameUnits = 0;
};

// The IRIO (0x11001) of the file object of one record, or null when the
// record could not be parsed.
IRIO* OpenNtfsFile(const SNtfsOpenParams& open, int64_t record, int32_t driveIndex, CRIoStatus* status,
                   CNtfsLogFileSource* source, bool allAttributes) noexcept;
