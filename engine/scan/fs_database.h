// The file-system database: the process-wide list of file-system handlers
// in registration order. RecognizeFs tells which file system an object's
// first sectors hold (the first handler that recognises them fills the
// object's infos) and stores the first sector's CRC-32 and copy;
// CreateFsObject gives the object that lists an object's files, made by
// the handler of its file-system type.
//
// DI_FS_RECOG_NOW guards one object against a nested recognition (a handler
// that opens the object again), not against two threads at once.
#pragma once

#include <cstdint>

#include "engine/io/irio.h"
#include "engine/objects/infos.h"
#include "engine/runtime/dyn_array.h"
#include "engine/scan/plugin_contracts.h"

// What a file-system object made during recognition may offer: it writes
// the volume label into the infos.
class IRFsLabelInfo : public IRInterface {
public:
    virtual bool WriteVolumeLabel(IRInfosRW* infos) noexcept = 0;

protected:
    ~IRFsLabelInfo() = default;
};

class CRFsDatabase {
public:
    virtual bool AddHandler(CRFsHandler* handler) noexcept = 0;
    virtual bool RecognizeFs(IRInfosRW* infos, IRIO* io, const uint32_t* fsTypeFilter) noexcept = 0;
    virtual IRInterface* CreateFsObject(void* argument, IRInfosRW* infos) noexcept = 0;
    virtual bool BootFieldsOp(uint32_t operation, CBufRef data, IRIO* io, IRInfos* extra) noexcept = 0;

protected:
    ~CRFsDatabase() = default;
};

class CRFsDatabaseImp final : public CRFsDatabase {
public:
    bool AddHandler(CRFsHandler* handler) noexcept override;
    bool RecognizeFs(IRInfosRW* infos, IRIO* io, const uint32_t* fsTypeFilter) noexcept override;
    IRInterface* CreateFsObject(void* argument, IRInfosRW* infos) noexcept override;
    bool BootFieldsOp(uint32_t operation, CBufRef data, IRIO* io, IRInfos* extra) noexcept override;

    uint32_t GetHandlerCount() const noexcept { return m_handlers.Count(); }
    // Test hook: forgets every handler.
    void ClearForTest() noexcept { m_handlers.RemoveAll(); }

private:
    IRInterface* CreateWithHandlers(void* argument, IRInfosRW* infos, uint32_t type, bool recognized) noexcept;

    CADynArray<CRFsHandler*> m_handlers;
};

CRFsDatabaseImp* GetFsDatabase() noexcept;
