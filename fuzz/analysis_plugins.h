// Stand-in plug-ins for the analysis of a recognising scanner, registered
// by a program that runs the FAT and NTFS analyzers outside the engine's
// start-up: one scan handler whose three scanners (NTFS, FAT tables, FAT
// directories and boot records) add their groups to the scan's items, and
// an analyze handler that makes either the NTFS or the FAT analyzer. No
// file-system part: nothing is published to an enumerator.
//
// Plain engine code (no test framework), so fuzz targets and benchmarks
// can both include it.
#pragma once

#include <cstdint>

#include "engine/fat/fat_analyzer.h"
#include "engine/fat/fat_scanners.h"
#include "engine/ntfs/ntfs_analyzer.h"
#include "engine/ntfs/ntfs_scanner.h"
#include "engine/scan/plugin_contracts.h"
#include "engine/scan/scan_interfaces.h"

namespace analysis_plugins {

class CScanPlugins final : public CRScanHandler {
public:
    const char16_t* GetName() noexcept override { return u"FS"; }
    uint32_t GetScannerCount() noexcept override { return 3; }
    CRFsScanner* CreateScanner(uint32_t index, IRInterface* owner) noexcept override
    {
        auto* items = static_cast<IRScanItemsInt*>(owner);
        if (index == 0)
            return CreateNtfsScanner(
                owner,
                [](void* holder, CScanGroupInt* group) noexcept {
                    return static_cast<IRScanItemsInt*>(static_cast<IRInterface*>(holder))->AddGroup(group);
                },
                u"NTFS");
        CRFatScannerBase* scanner = nullptr;
        if (index == 1)
            scanner = new CRFatScannerFat(u"FAT");
        else
            scanner = new CRFatScannerDirAndBootRec(u"FAT");
        for (uint32_t g = 0; g < scanner->GroupCount(); ++g) items->AddGroup(scanner->Group(g));
        return scanner;
    }
};

class CAnalyzePlugins final : public CRAnalyzeHandler {
public:
    explicit CAnalyzePlugins(bool ntfs) : m_ntfs(ntfs) {}
    CRFsAnalyzer* CreateAnalyzer(IRInterface* source) noexcept override
    {
        return m_ntfs ? CreateNtfsAnalyzer(source, nullptr) : CreateFatAnalyzer(source, nullptr);
    }

private:
    bool m_ntfs;
};

}  // namespace analysis_plugins
