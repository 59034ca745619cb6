// A provider of the local file system that reports itself not local: the
// recovery task writes to such targets in batches. Shared by the recovery
// tests and bench/recovery_bench.
#pragma once

#include "gui/vfs/irvfs_data_provider.h"

namespace recoverer_test {

class NotLocalProvider final : public vfs::CIRVfsDataProvider {
public:
    NotLocalProvider()
        : CIRVfsDataProvider(nullptr, vfs::ComputerRef{vfs::ComputerRef::OsFileSystem, nullptr, -1}, QString(),
                             QStringList{QStringLiteral("*")}, 3)
    {
    }
    bool isLocal() const override { return false; }
};

}  // namespace recoverer_test
