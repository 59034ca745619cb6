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

}  // namespace

static CRFsScanner* CreateRecNtfsScanner(const char16_t* name, uint32_t, IRInterface* owner) noexcept
{
    IRInterface* part = owner != nullptr ? owner->QueryInterface(IID_IRScanItemsWriter) : nullptr;
    CRNtfsScanner* scanner = CreateNtfsScanner(part, part != nullptr ? &AddToScanItems : nullptr, name);
    if (part != nullptr) part->Release();
    return scanner;
}

static bool AcceptsRecNtfs(uint32_t fsType, bool recognized) noexcept { return recognized && fsType == kFsTypeNtfs; }

static CRFsAnalyzer* CreateRecNtfsAnalyzer(IRInterface* source, CRFsHandler* handler, const char16_t* name) noexcept
{
    return new (std::nothrow) CRNtfsAnalyzer(static_cast<IRScanItems*>(source), handler, name);
}

static IRInterface* CreateRecNtfsFsObject(void*, IRInfos* infos) noexcept
{
    if (RecFsObjectRefused(infos)) return nullptr;
    SMftRebuildResult rebuilt;
    if (!RebuildMft(infos, &rebuilt)) return nullptr;
    return CreateRecNtfsEnum(infos, rebuilt.data, rebuilt.fragments.begin(), rebuilt.fragments.Count());
}

CRRecFsPlugin& GetRecNtfsHandler() noexcept
{
    static constexpr SRecFsParts kParts{&CreateRecNtfsScanner, &AcceptsRecNtfs, &NameNtfsVolume, &CreateRecNtfsFsObject,
                                        &CreateRecNtfsAnalyzer};
    static CRRecFsPlugin handler(u"NTFS", 1, kParts);
    return handler;
}

bool RegisterNtfsStartup() noexcept { return AddFsStartup<&GetNtfsHandler, &GetRecNtfsHandler>(); }
