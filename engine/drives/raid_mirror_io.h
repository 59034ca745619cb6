// CRRaid1IO: the mirror. Every present member holds the same bytes from its
// start offset on; the mirror's size is the smallest positive usable length
// (member size - start offset) of its members. A mirror never holds an
// absent member.
//
// A read is served by the first present member; where that member fails,
// the failed range is read from the next present member, and so on, so one
// bad copy does not make the data unreadable. A write goes to every
// present member and counts only what all of them took: a member that
// falls short makes the write short, with that member's status (or
// "Write to disk failed"), so diverging copies are never reported as done.
//
// Used as CRLoopIO<CRRaid1IO> (NewMirrorIo, raid_io_factory.h). Its
// definition is record 20: one 16-byte entry {present flag, member uid,
// start offset} per member, its members' records before it.
#pragma once

#include <cstdint>

#include "engine/drives/raid_io.h"

class CRRaid1IO : public CRRaidIO {
public:
    CRRaid1IO() noexcept = default;
    ~CRRaid1IO() override = default;

    int64_t GetSize() noexcept override;
    IRIO* MapRegion(void* context, int64_t offset, int64_t length, IoRegionMapping* mapping) noexcept override;

    bool AcceptMember(IRIO*& member) noexcept override { return member != nullptr; }
    void OnMemberAdded(int64_t usableLength) noexcept override;
    uint32_t RawRead(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override;
    uint32_t RawWrite(const void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override;
    bool ExportDefinition(uint32_t uid, CRFileObjDefsWriter* writer) noexcept override;

private:
    int64_t m_mirrorSize = 0;
};

// A new empty mirror (CRLoopIO<CRRaid1IO>): its IRIO, or null.
IRIO* NewMirrorIo() noexcept;
