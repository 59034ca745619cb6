// The FAT library's registration: attaches the writers of the old FAT
// parameter records ('FATX':1 and 2) to the info importer and the raw
// structure checks to the built-in file-type check slots. Idempotent.
#pragma once

bool RegisterFatLibrary() noexcept;
