#include "engine/ntfs/ntfs_rec_handler.h"

#include <new>

#include "engine/ntfs/mft_rebuild.h"
#include "engine/ntfs/ntfs_analyzer.h"
#include "engine/ntfs/ntfs_enum.h"
#include "engine/ntfs/ntfs_handler.h"
#include "engine/ntfs/ntfs_scanner.h"
#include "engine/objects/handler_registry.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/objects/interface_ids.h"
#include "engine/scan/fs_database.h"
#include "engine/scan/scan_interfaces.h"
#include "engine/scan/subj_database.h"

namespace {

bool AddToScanItems(void* holder, CScanGroupInt* group) noexcept
{
    return static_cast<IRScanItemsInt*>(holder)->AddGroup(group);
}

bool RegisterNtfsFsHandler() noexcept
{
    GetFsDatabase()->AddHandler(&GetNtfsHandler());
    return true;
}

bool RegisterRecNtfsPlugin() noexcept { return RegisterRecFsPlugin(GetRecNtfsHandler()); }

}  // namespace

CRFsScanner* CRRecNtfsHndlrScan::CreateScanner(uint32_t, IRInterface* owner) noexcept
{
    IRInterface* part = owner != nullptr ? owner->QueryInterface(IID_IRScanItemsWriter) : nullptr;
    CRNtfsScanner* scanner = CreateNtfsScanner(part, part != nullptr ? &AddToScanItems : nullptr, GetName());
    if (part != nullptr) part->Release();
    return scanner;
}

bool CRRecNtfsHandler::Accepts(uint32_t fsType, bool recognized) noexcept
{
    return recognized && fsType == kFsTypeNtfs;
}

void CRRecNtfsHandler::AfterRecognize(IRInfosRW* infos) noexcept { CRNtfsHandler::NameNtfsVolume(infos); }

CRFsAnalyzer* CRRecNtfsHandler::CreateAnalyzer(IRInterface* source) noexcept
{
    return new (std::nothrow)
        CRNtfsAnalyzer(static_cast<IRScanItems*>(source), static_cast<CRFsHandler*>(this), GetName());
}

IRInterface* CRRecNtfsHandler::CreateFsObject(void*, IRInfos* infos) noexcept
{
    if (RecFsObjectRefused(infos)) return nullptr;
    SMftRebuildResult rebuilt;
    if (!RebuildMft(infos, &rebuilt)) return nullptr;
    return CreateRecNtfsEnum(infos, rebuilt.data, rebuilt.fragments.begin(), rebuilt.fragments.Count());
}

CRRecNtfsHandler& GetRecNtfsHandler() noexcept
{
    static CRRecNtfsHandler handler;
    return handler;
}

bool RegisterNtfsStartup() noexcept
{
    AddStartupRegistrationStep(StartupRegistrationList::FsHandlers, &RegisterNtfsFsHandler);
    AddStartupRegistrationStep(StartupRegistrationList::ScanHandlers, &RegisterRecNtfsPlugin);
    return true;
}
