// CRSimpleIoObj: the base of the file objects that need no device (filled
// and memory objects). Read-only by default (access mode 1, writes transfer
// nothing and store no status), not rebuilt by any info change, and able to
// define itself in a definitions stream. GetInterface: 0x20020 the
// exporter, 0x11001 the I/O part, 1 the object.
#pragma once

#include <cstdint>

#include "engine/io/file_std.h"
#include "engine/io/obj_defs.h"

class CRSimpleIoObj : public CRFileStd {
public:
    CRSimpleIoObj() noexcept : m_exporter(this) {}

    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        if (id == IID_IRFileObjDefsExporter) return &m_exporter;
        return CRFileStd::GetInterface(id);
    }

    bool ProvidesDynInfo(InfoId) noexcept override { return false; }
    uint32_t GetAccessMode() noexcept override { return kIoAccessRead; }
    uint32_t WriteImpl(const void*, int64_t, uint32_t, CRIoStatus*) noexcept override { return 0; }

    // Writes the object's record under `uid`.
    virtual bool ExportDefinition(uint32_t uid, CRFileObjDefsWriter* writer) noexcept = 0;

protected:
    ~CRSimpleIoObj() override = default;

private:
    CTDefsExporterPart<CRSimpleIoObj> m_exporter;
};
