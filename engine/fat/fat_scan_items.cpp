/*
 * Stores, restores and prints the FAT records of a scan: table pieces, directories and volume
 * parameters. Each Serialize passes its fields through a cursor in one fixed order; positions are
 * written as they are and shifted by baseOffset when read. A directory item owns two cluster lists
 * and a label, which Release frees; it is written in one form but read from four. Import checks
 * the format id before handing the bytes to ImportStream.
 */
#include "engine/fat/fat_scan_items.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/runtime/byte_order.h"
#include "engine/runtime/bounded_printf.h"

// ---- SSEFatFat ----

bool SSEFatFat::Serialize(uint32_t direction, CSerialCursor& cursor, int64_t baseOffset) noexcept
{
    // Works on a copy, so that writing leaves the item's position alone and reading can add the
    // base offset afterwards.
    int64_t stored = direction == kSerialWrite ? position : 0;
    bool fit = SerialField64(cursor, &stored);
    fit &= SerialField32(cursor, &length);
    fit &= SerialField32(cursor, &fatBits);
    fit &= SerialField32(cursor, &cluster);
    fit &= SerialField32(cursor, &clustNum);
    fit &= SerialField32(cursor, &entriesNum);
    // Holds the place of the reserved field: zero is written, and whatever is read there is
    // dropped. The record takes 8 + 6 x 4 = 32 bytes.
    uint32_t zero = 0;
    fit &= SerialField32(cursor, &zero);
    if (direction != kSerialWrite) {
        position = scan_group_detail::SaturatingAdd(stored, baseOffset);
        reserved = 0;
    }
    return fit;
}

bool SSEFatFat::Dump(char16_t* text, uint32_t capacity) const noexcept
{
    if (text == nullptr || capacity < 64) return false;
    SnprintfW(text, capacity, u"FATBits=%d, Cluster=%d, ClustNum=%d, EntriesNum=%d", fatBits, int(cluster),
              int(clustNum), int(entriesNum));
    return true;
}

void SSEFatFat::MakeRemoval(SSEFatFat* out, int64_t position) noexcept
{
    std::memset(static_cast<void*>(out), 0, sizeof *out);
    out->position = position;
}

// ---- CSEFatDir ----

void CSEFatDir::GetInfoRecord(void* out) const noexcept { std::memcpy(out, &bits, 4); }

// The label comes from malloc, hence free and not delete. Clearing the pointers and the length
// makes a second call harmless.
void CSEFatDir::Release() noexcept
{
    delete dirClust;
    delete fileClust;
    std::free(label);
    dirClust = nullptr;
    fileClust = nullptr;
    label = nullptr;
    labelLength = 0;
}

void CSEFatDir::MakeRemoval(CSEFatDir* out, int64_t position) noexcept
{
    // Overwrites the list and label pointers without freeing them, so out must own nothing at the
    // call.
    std::memset(static_cast<void*>(out), 0, sizeof *out);
    out->position = position;
}

namespace {

bool WriteList(CSerialCursor& cursor, const CClusterList* list) noexcept
{
    bool fit = true;
    // A missing list writes nothing, like an empty one; the counts were written earlier, with the
    // fixed fields.
    const uint32_t n = list != nullptr ? list->Count() : 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t v = (*list)[i];
        fit &= SerialField32(cursor, &v);
    }
    return fit;
}

// Reads n clusters into a new list (none for n = 0); the caller has checked
// that they are there.
bool ReadList(CSerialCursor& cursor, uint32_t n, CClusterList** out) noexcept
{
    *out = nullptr;
    if (n == 0) return true;
    auto* list = new (std::nothrow) CClusterList;
    // On this or a later failure the partial list is deleted and the caller's pointer stays null.
    if (list == nullptr || !list->Init(n)) {
        delete list;
        return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t v = 0;
        if (!SerialField32(cursor, &v) || !list->Append(v)) {
            delete list;
            return false;
        }
    }
    *out = list;
    return true;
}

// The fixed fields of a directory item a stored form carries, beside those
// of every form (position, size, self cluster, maximal cluster, quality).
struct SStoredForm {
    // Compared with the direction argument of CSEFatDir::Serialize, which names the form when
    // reading.
    uint32_t id;
    bool dirCount, fileCount, labelLength, bits, parent;
};
// The first entry is the form used for writing, so its place matters. The fixed fields take 44,
// 40, 28 and 24 bytes, from top to bottom.
constexpr SStoredForm kStoredForms[] = {
    {kFatDirsGroupId, true, true, true, true, true},
    {kFatDirsFormat5, true, true, false, true, true},
    {kFatDirsFormat4, false, true, false, false, false},
    {kFatDirsFormat2, false, false, false, false, false},
};

// The stored form of that id; null for an unknown one.
const SStoredForm* FindStoredForm(uint32_t id) noexcept
{
    for (const SStoredForm& form : kStoredForms)
        if (form.id == id) return &form;
    return nullptr;
}

// Writes or reads (as the cursor goes) the fixed fields of the form, in
// their stored order: the counts and the stored position through the
// caller's variables, the rest in the item. Every field is tried; false
// when any did not fit.
bool SerialFixedFields(CSerialCursor& cursor, const SStoredForm& form, uint32_t& d, uint32_t& f, uint32_t& l,
                       int64_t& p, CSEFatDir& dir) noexcept
{
    bool fit = true;
    // A field the form lacks takes no bytes and leaves its variable untouched, so the reader's
    // defaults survive.
    if (form.dirCount) fit &= SerialField32(cursor, &d);
    if (form.fileCount) fit &= SerialField32(cursor, &f);
    if (form.labelLength) fit &= SerialField32(cursor, &l);
    fit &= SerialField64(cursor, &p);
    if (form.bits) fit &= SerialField32(cursor, &dir.bits);
    fit &= SerialField32(cursor, &dir.size);
    fit &= SerialField32(cursor, &dir.selfCluster);
    if (form.parent) fit &= SerialField32(cursor, &dir.parentCluster);
    fit &= SerialField32(cursor, &dir.maxCluster);
    fit &= SerialField32(cursor, &dir.quality);
    return fit;
}

}  // namespace

// When reading, the item must come in without lists or label: the list pointers are overwritten
// unfreed, and the label fields are not touched if the stored label is empty.
bool CSEFatDir::Serialize(uint32_t direction, CSerialCursor& cursor, int64_t baseOffset) noexcept
{
    if (direction == kSerialWrite) {
        uint32_t d = DirCount(), f = FileCount(), l = labelLength;
        int64_t p = position;
        // Written in the current form, the first of the table.
        bool fit = SerialFixedFields(cursor, kStoredForms[0], d, f, l, p, *this);
        // The lists and the label follow in the order of their counts, without separators; the
        // reader relies on those counts alone.
        fit &= WriteList(cursor, dirClust);
        fit &= WriteList(cursor, fileClust);
        for (uint32_t i = 0; i < l; ++i) {
            uint16_t unit = label[i];
            fit &= SerialField16(cursor, &unit);
        }
        return fit;
    }
    uint32_t d = 0, f = 0, l = 0;
    int64_t stored = 0;
    // Defaults for the older forms that store neither the bits nor the parent.
    bits = 32;
    parentCluster = 0;
    const SStoredForm* form = FindStoredForm(direction);
    if (form == nullptr) return false;
    const bool fit = SerialFixedFields(cursor, *form, d, f, l, stored, *this);
    position = scan_group_detail::SaturatingAdd(stored, baseOffset);
    if (!fit) return false;
    // Counts beyond the bytes left fail the item before anything is
    // allocated for it.
    const uint64_t need = (uint64_t(d) + f) * 4 + uint64_t(l) * 2;
    // With 3 folder clusters, 2 file clusters and 5 label units, need is (3 + 2) x 4 + 5 x 2 = 30
    // bytes. The sum is made in 64 bits, since huge counts would wrap in 32 and pass.
    if (need > cursor.Left()) return false;
    // If the second list fails, the first stays in the item and is freed by Release.
    if (!ReadList(cursor, d, &dirClust) || !ReadList(cursor, f, &fileClust)) return false;
    if (l != 0) {
        label = static_cast<char16_t*>(std::malloc(size_t(l) * 2));
        if (label == nullptr) return false;
        for (uint32_t i = 0; i < l; ++i) {
            uint16_t unit = 0;
            // The result can be ignored, as the check of need covered these bytes.
            SerialField16(cursor, &unit);
            label[i] = char16_t(unit);
        }
        // Set only once the label is filled, so a failed allocation leaves no length without text.
        labelLength = l;
    }
    return true;
}

bool CSEFatDir::Dump(char16_t* text, uint32_t capacity) const noexcept
{
    if (text == nullptr || capacity < 64) return false;
    int n = SnprintfW(
        text, capacity,
        u"Bits=%d, SelfCluster=%d, ParentCluster=%d, MaxCluster=%d, Quality=%d, DirClust=%d, FileClust=%d", int(bits),
        int(selfCluster), int(parentCluster), int(maxCluster), quality, int(DirCount()), int(FileCount()));
    uint32_t used = n > 0 ? uint32_t(n) : 0;
    if (labelLength != 0 && capacity - used > 32) {
        char16_t shown[256];
        // The stored label has no terminator, so at most 255 units are copied and one is added for
        // %s.
        const uint32_t k = labelLength < 255 ? labelLength : 255;
        std::memcpy(shown, label, k * 2);
        shown[k] = 0;
        n = SnprintfW(text + used, capacity - used, u"\n Label: %s", shown);
        used += n > 0 ? uint32_t(n) : 0;
    }
    auto dumpList = [&](const CClusterList* list, const char16_t* format) {
        const uint32_t count = list != nullptr ? list->Count() : 0;
        for (uint32_t i = 0; i < count && capacity - used > 6; ++i) {
            // Up to 7 clusters are all shown. Of a longer list only the first six and the last
            // are: with 10, indexes 0 to 5 and 9.
            if (count > 7 && i >= 6 && i != count - 1) continue;
            n = SnprintfW(text + used, capacity - used, format, int((*list)[i]));
            used += n > 0 ? uint32_t(n) : 0;
        }
    };
    dumpList(dirClust, u" {%d}");
    dumpList(fileClust, u" [%d]");
    return true;
}

// ---- CSEFatPart ----

bool CSEFatPart::Serialize(uint32_t direction, CSerialCursor& cursor, int64_t baseOffset) noexcept
{
    bool fit = true;
    // The parameters padded to 72 bytes, then the position.
    constexpr uint32_t kPositionAt = 72;
    uint8_t bytes[kPositionAt + 8];
    if (direction == kSerialWrite) {
        // The 66 parameter bytes and 6 zeros make 72, which go out as nine 64-bit values.
        std::memcpy(bytes, params, kFatParamsSize);
        std::memset(bytes + kFatParamsSize, 0, kPositionAt - kFatParamsSize);
        std::memcpy(bytes + kPositionAt, &position, 8);
        for (uint32_t i = 0; i < kPositionAt; i += 8) {
            uint64_t v = Le64(bytes, i);
            fit &= SerialField64(cursor, &v);
        }
        int64_t p = position;
        // The single & still tries the position when an earlier field did not fit.
        return fit & SerialField64(cursor, &p);
    }
    for (uint32_t i = 0; i < kPositionAt; i += 8) {
        uint64_t v = 0;
        fit &= SerialField64(cursor, &v);
        // Splits the value lowest byte first, undoing the Le64 of the writing side.
        for (uint32_t k = 0; k < 8; ++k) bytes[i + k] = uint8_t(v >> (8 * k));
    }
    int64_t stored = 0;
    fit &= SerialField64(cursor, &stored);
    std::memcpy(params, bytes, kFatParamsSize);
    std::memset(reserved, 0, sizeof reserved);
    position = scan_group_detail::SaturatingAdd(stored, baseOffset);
    return fit;
}

SFatParams CSEFatPart::Params() const noexcept
{
    SFatParams p;
    // The size passed is exactly the full one, so the size check cannot fail.
    ReadFatParams(CBufRef(params, kFatParamsSize), true, &p);
    return p;
}

bool CSEFatPart::Dump(char16_t* text, uint32_t capacity) const noexcept
{
    if (text == nullptr || capacity < 64) return false;
    const SFatParams p = Params();
    // Only the low 32 bits of the FAT size are printed: 4 GiB would show as 0.
    SnprintfW(text, capacity, u"Bits=%d, SecSize=%d, ClustSize=%d, FatSize=%d", int(p.bits), int(p.sectorSize),
              int(p.clusterSize), int(uint32_t(p.fatSize)));
    return true;
}

void CSEFatPart::MakeRemoval(CSEFatPart* out, int64_t position) noexcept
{
    std::memset(static_cast<void*>(out), 0, sizeof *out);
    out->position = position;
}

// ---- CSGFatDirs ----

CSGFatDirs::CSGFatDirs() noexcept : fatQuality(32, 0x0FFFFFFF, true), exFatQuality(64, 0x0FFFFFFF, true) {}

uint32_t CSGFatDirs::Import(CBufRef buffer, uint32_t formatId, int64_t baseOffset) noexcept
{
    const bool known = formatId == kFatDirsGroupId || formatId == kFatDirsFormat5 || formatId == kFatDirsFormat4 ||
                       formatId == kFatDirsFormat2;
    // A null buffer only asks whether the format is known, and 1 means yes. A known format with an
    // empty buffer gives 0 below.
    if (buffer.data == nullptr) return known ? 1 : 0;
    if (!known || buffer.size == 0) return 0;
    return ImportStream(buffer, formatId, baseOffset);
}

CClusterList* CSGFatDirs::GetDirClusters(uint32_t index) noexcept
{
    if (index >= ViewCount()) return nullptr;
    CClusterList* list = ViewItems()[index].dirClust;
    // Null is returned only for an index out of range. Items without a list share this one empty
    // list, so a cluster appended to it would appear in all of them.
    return list != nullptr ? list : &m_empty;
}

CClusterList* CSGFatDirs::GetFileClusters(uint32_t index) noexcept
{
    if (index >= ViewCount()) return nullptr;
    CClusterList* list = ViewItems()[index].fileClust;
    // The same shared empty list as for the folder clusters, so it too must stay empty.
    return list != nullptr ? list : &m_empty;
}
