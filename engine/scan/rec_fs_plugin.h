// TRecFsPlugin<Scan>: the frame of a file-system plug-in of the scanning
// framework, made of its scan part (Scan, a CRScanHandler that makes the
// file system's sector scanners), the file-system part that lists the
// partitions an analysis published, and the analyze part. Such a plug-in
// recognises nothing by itself (its partitions come from the analysis) and
// keeps no infos of its own to clear; the file system gives the rest.
//
// RegisterRecFsPlugin adds a plug-in to the scan handlers (at the file
// systems' priority), the analyze handlers and the file-system handlers;
// RecFsObjectRefused is the common first check of CreateFsObject.
#pragma once

#include <cstdint>

#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/scan/fs_database.h"
#include "engine/scan/plugin_contracts.h"
#include "engine/scan/subj_database.h"

template <class Scan>
class TRecFsPlugin : public Scan, public CRFsHandler, public CRAnalyzeHandler {
public:
    bool Recognize(IRInfosRW*, IRIO*) noexcept override { return false; }
    bool ClearFsInfos(IRInfosRW*) noexcept override { return true; }

protected:
    ~TRecFsPlugin() = default;
};

template <class Plugin>
bool RegisterRecFsPlugin(Plugin& plugin) noexcept
{
    GetScanHandlerDatabase().Add(&plugin, kScanPriorityFileSystems);
    GetAnalyzeHandlerDatabase().Add(&plugin, 0);
    GetFsDatabase()->AddHandler(&plugin);
    return true;
}

// Whether no file-system object is to be made for the partition: no infos,
// or its creation options ask for none (bit 2).
inline bool RecFsObjectRefused(IRInfos* infos) noexcept
{
    uint32_t options = 0;
    return infos == nullptr || (QueryInfoDword(infos, DI_FS_CREATE_OPTS, options) && (options & 2) != 0);
}
