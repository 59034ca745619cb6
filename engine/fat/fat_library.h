// The FAT library's registration: attaches the writers of the old FAT
// parameter records ('FATX':1 and 2) to the info importer. Idempotent.
#pragma once

bool RegisterFatLibrary() noexcept;
