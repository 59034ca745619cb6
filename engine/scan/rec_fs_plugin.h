// CRRecFsPlugin: the frame of a file-system plug-in of the scanning
// framework, made of its scan part (the sector scanners of every scan), the
// file-system part that lists the partitions an analysis published, and the
// analyze part, over the parts the file system gives (SRecFsParts). Such a
// plug-in recognises nothing by itself (its partitions come from the
// analysis) and keeps no infos of its own to clear.
//
// RegisterRecFsPlugin adds a plug-in to the scan handlers (at the file
// systems' priority), the analyze handlers and the file-system handlers;
// AddFsStartup adds a file system's handler and plug-in to the engine
// start-up; RecFsObjectRefused is the common first check of CreateFsObject.
#pragma once

#include <cstdint>

#include "engine/objects/info_accessors.h"
#include "engine/objects/handler_registry.h"
#include "engine/objects/info_id.h"
#include "engine/scan/fs_database.h"
#include "engine/scan/plugin_contracts.h"
#include "engine/scan/subj_database.h"

// What a file system gives its plug-in besides the scan part's name and
// number of scanners: each scanner (named by the scan part), the types
// published by an analysis it serves, the infos that name such a volume,
// its enumerator and the analyzer of a recognition run (given the plug-in
// and its name).
struct SRecFsParts {
    CRFsScanner* (*createScanner)(const char16_t* name, uint32_t index, IRInterface* owner) noexcept;
    bool (*accepts)(uint32_t fsType, bool recognized) noexcept;
    bool (*name)(IRInfosRW* infos) noexcept;
    IRInterface* (*createFsObject)(void* argument, IRInfos* infos) noexcept;
    CRFsAnalyzer* (*createAnalyzer)(IRInterface* source, CRFsHandler* handler, const char16_t* name) noexcept;
};

class CRRecFsPlugin final : public CRScanHandler, public CRFsHandler, public CRAnalyzeHandler {
public:
    CRRecFsPlugin(const char16_t* scanName, uint32_t scannerCount, const SRecFsParts& parts) noexcept
        : m_scanName(scanName), m_scannerCount(scannerCount), m_parts(parts)
    {
    }

    const char16_t* GetName() noexcept override { return m_scanName; }
    uint32_t GetScannerCount() noexcept override { return m_scannerCount; }
    CRFsScanner* CreateScanner(uint32_t index, IRInterface* owner) noexcept override
    {
        return m_parts.createScanner(m_scanName, index, owner);
    }
    bool Accepts(uint32_t fsType, bool recognized) noexcept override { return m_parts.accepts(fsType, recognized); }
    bool Recognize(IRInfosRW*, IRIO*) noexcept override { return false; }
    void AfterRecognize(IRInfosRW* infos) noexcept override { m_parts.name(infos); }
    bool ClearFsInfos(IRInfosRW*) noexcept override { return true; }
    IRInterface* CreateFsObject(void* argument, IRInfos* infos) noexcept override
    {
        return m_parts.createFsObject(argument, infos);
    }
    CRFsAnalyzer* CreateAnalyzer(IRInterface* source) noexcept override
    {
        return m_parts.createAnalyzer(source, this, m_scanName);
    }

private:
    const char16_t* m_scanName;
    uint32_t m_scannerCount;
    const SRecFsParts& m_parts;
};

template <class Plugin>
bool RegisterRecFsPlugin(Plugin& plugin) noexcept
{
    GetScanHandlerDatabase().Add(&plugin, kScanPriorityFileSystems);
    GetAnalyzeHandlerDatabase().Add(&plugin, 0);
    GetFsDatabase()->AddHandler(&plugin);
    return true;
}

// Adds to the engine start-up a file system's handler of volumes read as
// they are (to the file-system handlers) and its plug-in (to the scan,
// analyze and file-system handlers). Programs call it through the file
// system's Register...Startup after the scan library's and before
// EngineStartup.
template <CRPlainFsHandler& (*Plain)() noexcept, CRRecFsPlugin& (*Plugin)() noexcept>
bool AddFsStartup() noexcept
{
    AddStartupRegistrationStep(StartupRegistrationList::FsHandlers, []() noexcept {
        GetFsDatabase()->AddHandler(&Plain());
        return true;
    });
    AddStartupRegistrationStep(StartupRegistrationList::ScanHandlers,
                               []() noexcept { return RegisterRecFsPlugin(Plugin()); });
    return true;
}

// Whether no file-system object is to be made for the partition: no infos,
// or its creation options ask for none (bit 2).
inline bool RecFsObjectRefused(IRInfos* infos) noexcept
{
    uint32_t options = 0;
    return infos == nullptr || (QueryInfoDword(infos, DI_FS_CREATE_OPTS, options) && (options & 2) != 0);
}
