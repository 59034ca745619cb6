#include "engine/scan/scan_source_check.h"

#include <cstring>

#include "engine/drives/drive_identity.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/runtime/status_codes.h"
#include "engine/scan/scan_info_file.h"

namespace {

std::string Field(const char* text, size_t width)
{
    size_t n = 0;
    while (n < width && text[n] != 0) ++n;
    std::string out(text, n);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    size_t start = 0;
    while (start < out.size() && out[start] == ' ') ++start;
    return out.substr(start);
}

bool Agree(const ScanSourceFacts& a, const ScanSourceFacts& b)
{
    if (a.size >= 0 && b.size >= 0 && a.size != b.size) return false;
    if (a.sectorSize > 0 && b.sectorSize > 0 && a.sectorSize != b.sectorSize) return false;
    return a.identity.empty() || b.identity.empty() || a.identity == b.identity;
}

}  // namespace

ScanSourceFacts ReadScanSourceFacts(IRInfos* infos) noexcept
{
    ScanSourceFacts facts;
    if (infos == nullptr) return facts;
    try {
        uint64_t size = 0;
        if (QueryInfoQword(infos, DI_SIZE, size) && size <= uint64_t(INT64_MAX)) facts.size = int64_t(size);
        uint32_t sector = 0;
        if (QueryInfoDword(infos, DI_SECSIZE, sector) && sector != 0 && sector <= 0x10000000)
            facts.sectorSize = int32_t(sector);
        DriveIdentity identity{};
        if (infos->GetInfoSize(DI_IDENTIFY) == kDriveIdentitySize &&
            infos->GetInfo(DI_IDENTIFY, CBufRef(&identity, kDriveIdentitySize))) {
            std::string text;
            for (const std::string& part :
                 {Field(identity.vendor, kIdentityVendorWidth), Field(identity.product, kIdentityProductWidth),
                  Field(identity.revision, kIdentityRevisionWidth), Field(identity.serial, kIdentitySerialWidth)}) {
                if (part.empty()) continue;
                text += (text.empty() ? "" : " ") + part;
            }
            facts.identity = text;
        }
    } catch (...) {
        facts.identity.clear();
    }
    return facts;
}

bool ImportedScanMatchesSource(IRScanItemsImporterInt* importer, IRInfos* source, ScanSourceFacts* file,
                               ScanSourceFacts* sourceFacts) noexcept
{
    if (importer == nullptr) return false;
    const int32_t selected = importer->GetSelectedIndex();
    if_ptr<IRInfos> recorded(selected >= 0 ? importer->GetImportedInfos(uint32_t(selected)) : nullptr);
    const ScanSourceFacts a = ReadScanSourceFacts(recorded.get());
    const ScanSourceFacts b = ReadScanSourceFacts(source);
    try {
        if (file != nullptr) *file = a;
        if (sourceFacts != nullptr) *sourceFacts = b;
    } catch (...) {
    }
    return Agree(a, b);
}

uint32_t CheckScanFileSource(IRVfs* vfs, const char16_t* path, IRInfos* source, ScanSourceFacts* file,
                             ScanSourceFacts* sourceFacts) noexcept
{
    if_ptr<IRScanItemsImporterInt> importer(CreateScanItemsImporter(nullptr));
    if (!importer) return kStatusOutOfMemory;
    const uint32_t status = importer->Load(vfs, path);
    if (status != 0) return status;
    return ImportedScanMatchesSource(importer.get(), source, file, sourceFacts) ? 0 : 1;
}

std::string DescribeScanSource(const ScanSourceFacts& facts)
{
    std::string text;
    if (facts.size >= 0) text = std::to_string(facts.size) + " bytes";
    if (facts.sectorSize > 0) text += (text.empty() ? "" : ", ") + std::to_string(facts.sectorSize) + "-byte sectors";
    if (!facts.identity.empty()) text += (text.empty() ? "" : ", ") + facts.identity;
    return text.empty() ? "nothing recorded" : text;
}
