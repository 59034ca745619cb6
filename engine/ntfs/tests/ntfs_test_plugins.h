// The NTFS scanner and analyzer as test plug-ins of a recognising scanner
// (until the NTFS plug-in registers its own).
#pragma once

#include "engine/ntfs/ntfs_analyzer.h"
#include "engine/ntfs/ntfs_scanner.h"
#include "engine/scan/subj_database.h"

namespace ntfs_tests {

class CNtfsScanHandler final : public CRScanHandler {
public:
    const char16_t* GetName() noexcept override { return u"NTFS"; }
    uint32_t GetScannerCount() noexcept override { return 1; }
    CRFsScanner* CreateScanner(uint32_t, IRInterface* owner) noexcept override
    {
        return CreateNtfsScanner(
            owner,
            [](void* holder, CScanGroupInt* group) noexcept {
                return static_cast<IRScanItemsInt*>(static_cast<IRInterface*>(holder))->AddGroup(group);
            },
            u"NTFS");
    }
};

class CNtfsAnalyzeHandler final : public CRAnalyzeHandler {
public:
    CRFsAnalyzer* CreateAnalyzer(IRInterface* source) noexcept override { return CreateNtfsAnalyzer(source, nullptr); }
};

}  // namespace ntfs_tests
