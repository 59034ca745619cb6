// GetRecNtfsHandler: the NTFS plug-in of the scanning framework, the
// plug-in frame over the NTFS parts. Its scan part creates the NTFS sector
// scanner of every scan (its groups join the scan's items), its analyze part the NTFS analyzer of every recognition
// run, and its file-system part lists the NTFS partitions an analysis
// published, over a $MFT rebuilt from the scan's MFT runs.
//
// RegisterNtfsStartup adds the NTFS handlers to the engine start-up: the
// NTFS file-system handler to the file-system handlers, this plug-in to
// the scan handlers. Programs call it after the scan library's and before
// EngineStartup.
#pragma once

#include <cstdint>

#include "engine/scan/plugin_contracts.h"
#include "engine/scan/rec_fs_plugin.h"

CRRecFsPlugin& GetRecNtfsHandler() noexcept;

bool RegisterNtfsStartup() noexcept;
