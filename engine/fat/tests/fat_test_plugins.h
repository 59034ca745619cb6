// The FAT scanners and analyzer as test plug-ins of a recognising scanner
// (until the FAT plug-in registers its own): the scanners' groups are added
// to the scanner that creates them.
#pragma once

#include "engine/fat/fat_analyzer.h"
#include "engine/fat/fat_scanners.h"
#include "engine/scan/subj_database.h"

namespace fat_tests {

class CFatScanHandler final : public CRScanHandler {
public:
    const char16_t* GetName() noexcept override { return u"FAT"; }
    uint32_t GetScannerCount() noexcept override { return 2; }
    CRFsScanner* CreateScanner(uint32_t index, IRInterface* owner) noexcept override
    {
        CRFatScannerBase* scanner = nullptr;
        if (index == 0)
            scanner = new CRFatScannerFat(u"FAT");
        else
            scanner = new CRFatScannerDirAndBootRec(u"FAT");
        auto* items = static_cast<IRScanItemsInt*>(owner);
        for (uint32_t g = 0; g < scanner->GroupCount(); ++g) items->AddGroup(scanner->Group(g));
        return scanner;
    }
};

class CFatAnalyzeHandler final : public CRAnalyzeHandler {
public:
    CRFsAnalyzer* CreateAnalyzer(IRInterface* source) noexcept override { return CreateFatAnalyzer(source, nullptr); }
};

}  // namespace fat_tests
