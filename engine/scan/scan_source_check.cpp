/*
 * Decides whether a scan information file belongs to a given source, first by recorded facts and
 * then by sampled bytes. CheckScanFileSource loads the file into a temporary scanner, has
 * ImportedScanMatchesSource compare the facts, and only when these agree and a source object is
 * given lets ScanItemsStillOnSource read the disk. What cannot be determined, such as a missing
 * fact, an unreadable sample or a group without a check, counts as agreement. The per-group checks
 * live in one static table without a lock, so they have to be set before a comparison runs.
 */
#include "engine/scan/scan_source_check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/drives/drive_identity.h"
#include "engine/filetypes/file_type_recognizer.h"
#include "engine/io/irio.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/runtime/status_codes.h"
#include "engine/runtime/utf8_coder.h"
#include "engine/scan/drive_scanner.h"
#include "engine/scan/file_type_array.h"
#include "engine/scan/scan_info_file.h"

namespace {

// The fields have a fixed width and need not end in a zero, so width bounds the search. Blanks go
// from both ends but not from the middle; a field of blanks alone gives an empty string.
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

// Sound items compared per group, and the bytes read for each: a found
// file's start is recognised on the span the scan gave it, up to the end
// of its block and the look-ahead.
constexpr uint32_t kSamplesPerGroup = 4;
constexpr uint32_t kCheckBytes = kScanBlockSize + kScanLookAhead;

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

// A found file is where the scan found it when a type is recognised again
// at one of the window starts the recogniser knows, with that start, on the
// span the scan gave that sector (to its block's end and the look-ahead).
// The type itself may differ: a parser may have named the file better
// since. Every find stands on its own bytes.
bool FoundFileSound(CScanGroupInt*, uint32_t) noexcept { return true; }

bool FoundFileSame(CScanGroupInt* group, uint32_t index, const uint8_t* bytes, uint32_t length) noexcept
{
    const CRFileTypesRecognizer* recognizer = GetFileTypesRecognizer(1);
    // Without a recogniser nothing can be disproved, so the item passes.
    if (recognizer == nullptr) return true;
    const int64_t position = group->GetItemOffset(index);
    for (uint32_t k = 0; k < recognizer->GetWindowStartCount(); ++k) {
        const uint32_t start = recognizer->GetWindowStartAt(k);
        // Skips window starts beyond the bytes read, and those whose sum with the position would
        // overflow int64_t.
        if (start >= length || uint64_t(position) + start > uint64_t(INT64_MAX)) continue;
        const uint64_t sector = uint64_t(position) + start;
        // A sector at a block's start gets the whole block and the look-ahead, one near the
        // block's end little more than the look-ahead. A longer span would show the recogniser
        // bytes the scan did not give it, and its answer could differ.
        const uint64_t spanEnd = (sector / kScanBlockSize + 1) * kScanBlockSize + kScanLookAhead;
        const uint64_t span = spanEnd - sector < length - start ? spanEnd - sector : length - start;
        FileTypeMatch match;
        if (recognizer->Recognize(CBufRef(const_cast<uint8_t*>(bytes + start), uint32_t(span)), &match) != nullptr &&
            match.windowStart == start)
            return true;
    }
    return false;
}

struct IdentityCheckEntry {
    uint32_t groupId = 0;
    ScanItemIdentityCheck check;
};
constexpr uint32_t kIdentityCheckRoom = 16;

// The checks by group id, set at the libraries' registration, before any
// scan is loaded.
IdentityCheckEntry* IdentityChecks() noexcept
{
    // Built on the first call, so a library can register its check whatever the order of static
    // initialisation across source files. The found files' entry takes the first of the 16 places.
    static IdentityCheckEntry checks[kIdentityCheckRoom] = {
        {kFileTypeGroupId, ScanItemIdentityCheck{&FoundFileSound, &FoundFileSame}}};
    return checks;
}

const ScanItemIdentityCheck* IdentityCheckOf(uint32_t groupId) noexcept
{
    for (uint32_t k = 0; k < kIdentityCheckRoom; ++k) {
        const IdentityCheckEntry& entry = IdentityChecks()[k];
        // An emptied entry keeps its group id, so both functions are tested before the entry
        // counts.
        if (entry.groupId == groupId && entry.check.sound != nullptr && entry.check.same != nullptr)
            return &entry.check;
    }
    return nullptr;
}

// The index of the n-th sound item of the group (counting from 0), or
// kNoIndex.
uint32_t NthSoundItem(CScanGroupInt* group, const ScanItemIdentityCheck& check, uint32_t n) noexcept
{
    const uint32_t count = group->GetCount();
    // n is counted down on sound items only, because && skips the decrement for the others: with
    // items 2 and 5 sound and n = 1, item 2 lowers n to 0 and item 5 is returned.
    for (uint32_t i = 0; i < count; ++i)
        if (check.sound(group, i) && n-- == 0) return i;
    return kNoIndex;
}

bool Agree(const ScanSourceFacts& a, const ScanSourceFacts& b)
{
    // A fact counts only when both sides have it: a sector size of 512 against -1 passes, 512
    // against 4096 does not. Two sides with no facts at all agree.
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
        // A size that int64_t cannot hold stays -1, unknown, and is not compared.
        if (QueryInfoQword(infos, DI_SIZE, size) && size <= uint64_t(INT64_MAX)) facts.size = int64_t(size);
        uint32_t sector = 0;
        if (QueryInfoDword(infos, DI_SECSIZE, sector) && sector != 0 && sector <= 0x10000000)
            facts.sectorSize = int32_t(sector);
        DriveIdentity identity{};
        // The size is asked first so that a record of another length is not read into the
        // structure.
        if (infos->GetInfoSize(DI_IDENTIFY) == kDriveIdentitySize &&
            infos->GetInfo(DI_IDENTIFY, CBufRef(&identity, kDriveIdentitySize))) {
            std::string text;
            for (const std::string& part :
                 {Field(identity.vendor, kIdentityVendorWidth), Field(identity.product, kIdentityProductWidth),
                  Field(identity.revision, kIdentityRevisionWidth), Field(identity.serial, kIdentitySerialWidth)}) {
                // An empty part is left out with its separator, so a drive without a revision
                // gives vendor, model and serial with single blanks between them.
                if (part.empty()) continue;
                text += (text.empty() ? "" : " ") + part;
            }
            facts.identity = text;
        }
    } catch (...) {
        // Only the identity is given up; a size and sector size already read are still returned.
        facts.identity.clear();
    }
    return facts;
}

bool ImportedScanMatchesSource(IRScanItemsImporterInt* importer, IRInfos* source, ScanSourceFacts* file,
                               ScanSourceFacts* sourceFacts) noexcept
{
    if (importer == nullptr) return false;
    // The importer must have loaded its file by now. With no index selected the file side has no
    // facts, and Agree then lets any source pass.
    const int32_t selected = importer->GetSelectedIndex();
    if_ptr<IRInfos> recorded(selected >= 0 ? importer->GetImportedInfos(uint32_t(selected)) : nullptr);
    const ScanSourceFacts a = ReadScanSourceFacts(recorded.get());
    const ScanSourceFacts b = ReadScanSourceFacts(source);
    try {
        if (file != nullptr) *file = a;
        if (sourceFacts != nullptr) *sourceFacts = b;
    } catch (...) {
    }
    // Compares the local copies, so a failed copy into the caller's strings does not change the
    // answer.
    return Agree(a, b);
}

void SetScanItemIdentityCheck(uint32_t groupId, const ScanItemIdentityCheck& check) noexcept
{
    IdentityCheckEntry* checks = IdentityChecks();
    // The group's own entry is looked for first, so that an id does not take two places. An empty
    // check is stored as well, which turns the entry off and frees its place for another group.
    for (uint32_t k = 0; k < kIdentityCheckRoom; ++k)
        if (checks[k].groupId == groupId) {
            checks[k].check = check;
            return;
        }
    for (uint32_t k = 0; k < kIdentityCheckRoom; ++k)
        if (checks[k].groupId == 0 || checks[k].check.sound == nullptr) {
            checks[k] = IdentityCheckEntry{groupId, check};
            return;
        }
}

bool ScanItemsStillOnSource(IRScanItems* loaded, IRIO* source, std::string* difference) noexcept
{
    if (loaded == nullptr || source == nullptr) return true;
    const int64_t size = source->GetSize();
    if (size <= 0) return true;
    uint8_t* bytes = static_cast<uint8_t*>(std::malloc(kCheckBytes));
    if (bytes == nullptr) return true;
    bool agree = true;
    try {
        for (uint32_t g = 0; g < loaded->GetGroupCount() && agree; ++g) {
            CScanGroupInt* group = loaded->GetGroup(g);
            const ScanItemIdentityCheck* check = group != nullptr ? IdentityCheckOf(group->GetId()) : nullptr;
            if (check == nullptr) continue;
            uint32_t sound = 0;
            // Sound items are counted beforehand because the samples are spread by rank among the
            // sound ones, not by item index.
            for (uint32_t i = 0; i < group->GetCount(); ++i) sound += check->sound(group, i) ? 1 : 0;
            const uint32_t samples = sound < kSamplesPerGroup ? sound : kSamplesPerGroup;
            for (uint32_t k = 0; k < samples && agree; ++k) {
                // Spreads the ranks evenly from first to last: 10 sound items and 4 samples give
                // ranks 0, 3, 6 and 9. A single sample takes rank 0, as samples - 1 would divide
                // by zero; the product is 64-bit so that a large group does not overflow it.
                const uint32_t nth = samples == 1 ? 0 : uint32_t(uint64_t(k) * (sound - 1) / (samples - 1));
                const uint32_t index = NthSoundItem(group, *check, nth);
                if (index == kNoIndex) break;
                const int64_t offset = group->GetItemOffset(index);
                if (offset < 0 || offset >= size) continue;
                // Near the source's end only the bytes that are left are asked for, so a sample
                // there is not mistaken for a failed read.
                const uint32_t want = size - offset < int64_t(kCheckBytes) ? uint32_t(size - offset) : kCheckBytes;
                CRIoStatus status;
                const uint32_t got = source->Read(bytes, offset, want, &status);
                // What cannot be read tells nothing of what is there.
                if (got != want) continue;
                if (check->same(group, index, bytes, got)) continue;
                agree = false;
                if (difference != nullptr) *difference = GroupName(group) + " at byte " + std::to_string(offset);
            }
        }
    } catch (...) {
        // Out of memory for the text: the difference stands unnamed.
        agree = false;
    }
    std::free(bytes);
    return agree;
}

uint32_t CheckScanFileSource(IRVfs* vfs, const char16_t* path, IRInfos* source, ScanSourceFacts* file,
                             ScanSourceFacts* sourceFacts, IRIO* sourceIo, std::string* difference) noexcept
{
    // The items land in a scanner of the check's own, never in the drive's.
    if_ptr<IRInterface> holder(sourceIo != nullptr ? CreateDriveRecognize(nullptr) : nullptr);
    // An empty holder is an error only when items are to be compared; without sourceIo the
    // importer is given null and the facts alone decide.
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
    // Each part brings a comma only when text stands before it: an unknown size with 512 gives
    // "512-byte sectors".
    if (facts.sectorSize > 0) text += (text.empty() ? "" : ", ") + std::to_string(facts.sectorSize) + "-byte sectors";
    if (!facts.identity.empty()) text += (text.empty() ? "" : ", ") + facts.identity;
    return text.empty() ? "nothing recorded" : text;
}
