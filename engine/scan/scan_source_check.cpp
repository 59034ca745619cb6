#include "engine/scan/scan_source_check.h"

#include <cstdio>
#include <cstring>

#include "engine/drives/drive_identity.h"
#include "engine/io/irio.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/runtime/status_codes.h"
#include "engine/runtime/utf8_coder.h"
#include "engine/scan/drive_scanner.h"
#include "engine/scan/file_part_relations.h"
#include "engine/scan/scan_info_file.h"
#include "engine/scan/scan_regions.h"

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

// Items looked for again per group, and the bytes scanned from each.
constexpr uint32_t kSamplesPerGroup = 4;
constexpr int64_t kSampleWindow = kScanBlockSize;

std::string GroupName(CScanGroupInt* group)
{
    const char16_t* name = group->GetName();
    uint32_t units = 0;
    while (name != nullptr && name[units] != 0) ++units;
    if (units != 0) return WideToUtf8String<std::string>(name, units);
    char id[24];  // "group 0x" and eight digits
    std::snprintf(id, sizeof id, "group 0x%08X", group->GetId());
    return id;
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

bool ScanItemsStillOnSource(IRScanItems* loaded, IRIO* source, std::string* difference) noexcept
{
    if (loaded == nullptr || source == nullptr) return true;
    const int64_t size = source->GetSize();
    if (size <= 0) return true;
    if_ptr<IRInterface> scratch(CreateDriveRecognize(nullptr));
    if (!scratch) return true;
    if_ptr<IRScanning> scanning(static_cast<IRScanning*>(scratch->QueryInterface(IID_IRScanning)));
    if_ptr<IRScanItems> found(static_cast<IRScanItems*>(scratch->QueryInterface(IID_IRScanItems)));
    if (!scanning || !found) return true;
    try {
        for (uint32_t g = 0; g < loaded->GetGroupCount(); ++g) {
            CScanGroupInt* group = loaded->GetGroup(g);
            if (group == nullptr || group->GetId() == kRegionsGroupId || group->GetId() == kFilePartRelationsGroupId)
                continue;
            CScanGroupInt* again = found->FindGroup(group->GetId());
            const uint32_t count = group->GetCount();
            if (again == nullptr || count == 0) continue;
            const uint32_t samples = count < kSamplesPerGroup ? count : kSamplesPerGroup;
            for (uint32_t k = 0; k < samples; ++k) {
                const uint32_t index = samples == 1 ? 0 : uint32_t(uint64_t(k) * (count - 1) / (samples - 1));
                const int64_t offset = group->GetItemOffset(index);
                if (offset < 0 || offset >= size) continue;
                // A scan takes more than its look-ahead: an item near the
                // disk's end is scanned from a little before it.
                int64_t from = offset;
                if (size - from <= 2 * int64_t(kScanLookAhead))
                    from = size > 2 * int64_t(kScanLookAhead) ? (size - 2 * int64_t(kScanLookAhead)) / 512 * 512 : 0;
                const int64_t window = size - from < kSampleWindow ? size - from : kSampleWindow;
                // A disk too small to scan tells nothing.
                if (!scanning->ScanObject(source, from, window, 0xFFFFFFFF, nullptr, nullptr)) continue;
                uint32_t none = 0;
                const bool there =
                    again->FindItem(offset) != kNoIndex || again->FindItemsInRange(offset, 1, nullptr, &none) != 0;
                scanning->ClearItems();
                if (!there) {
                    if (difference != nullptr) *difference = GroupName(group) + " at byte " + std::to_string(offset);
                    return false;
                }
            }
        }
    } catch (...) {
        // Out of memory for the text: the difference stands unnamed.
        return false;
    }
    return true;
}

uint32_t CheckScanFileSource(IRVfs* vfs, const char16_t* path, IRInfos* source, ScanSourceFacts* file,
                             ScanSourceFacts* sourceFacts, IRIO* sourceIo, std::string* difference) noexcept
{
    // The items land in a scanner of the check's own, never in the drive's.
    if_ptr<IRInterface> holder(sourceIo != nullptr ? CreateDriveRecognize(nullptr) : nullptr);
    if (sourceIo != nullptr && !holder) return kStatusOutOfMemory;
    if_ptr<IRScanItemsImporterInt> importer(CreateScanItemsImporter(holder.get()));
    if (!importer) return kStatusOutOfMemory;
    const uint32_t status = importer->Load(vfs, path);
    if (status != 0) return status;
    if (!ImportedScanMatchesSource(importer.get(), source, file, sourceFacts)) return 1;
    if (sourceIo == nullptr) return 0;
    if_ptr<IRScanItems> items(static_cast<IRScanItems*>(holder->QueryInterface(IID_IRScanItems)));
    return ScanItemsStillOnSource(items.get(), sourceIo, difference) ? 0 : 2;
}

std::string DescribeScanSource(const ScanSourceFacts& facts)
{
    std::string text;
    if (facts.size >= 0) text = std::to_string(facts.size) + " bytes";
    if (facts.sectorSize > 0) text += (text.empty() ? "" : ", ") + std::to_string(facts.sectorSize) + "-byte sectors";
    if (!facts.identity.empty()) text += (text.empty() ? "" : ", ") + facts.identity;
    return text.empty() ? "nothing recorded" : text;
}
