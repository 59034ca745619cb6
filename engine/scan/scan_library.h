// The scan library's registration: programs call RegisterScanLibrary before
// EngineStartup. It adds the known-file-type scan handler as a step of the
// engine start-up's scan-handler list (run by RegisterScanHandlers) and
// installs the drive objects' recognition hooks: file-system recognition
// and objects through the file-system database, the scanner object, and
// the scan-information importer and exporter; and the drive-operation
// queue's scan, find-partitions and scan-information operations. Idempotent.
#pragma once

bool RegisterScanLibrary() noexcept;
