// The NTFS library's registration: attaches the writers of the old NTFS
// parameter records ('NTFS':1 and 2) to the info importer and hands the
// boot-sector, MFT-record and index-block checks to the built-in file-type
// rows that name them. Programs and
// tests call it once after EngineStartup's lower libraries; idempotent.
#pragma once

bool RegisterNtfsLibrary() noexcept;
