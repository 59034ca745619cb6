#include "engine/drives/computer_lookups.h"

#include <cstring>

#include "engine/drives/drive_array.h"
#include "engine/drives/drive_relations.h"
#include "engine/drives/volume_list.h"
#include "engine/io/vfs.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/utf8_coder.h"
#include "engine/runtime/wide_char_array.h"
#include "engine/objects/object_types.h"
#include "platform/win32/storage_relations.h"

namespace {

constexpr uint32_t kComputerTypeLocal = 1;
constexpr uint32_t kVfsPathUnits = 512;

char16_t LowerUnit(char16_t c) noexcept
{
    if (c >= u'A' && c <= u'Z') return char16_t(c + 32);
    return c;
}

// The normalised form of a path into `out` (terminated): separators to '/',
// lowered unless caseSensitive, trailing '/' cut while more than one unit
// remains.
bool NormalisePath(const char16_t* text, uint32_t length, bool caseSensitive, char16_t separator,
                   CWideCharArray& out) noexcept
{
    out.Clear();
    for (uint32_t i = 0; i < length; ++i) {
        char16_t c = text[i];
        if (c == separator)
            c = u'/';
        else if (!caseSensitive)
            c = LowerUnit(c);
        if (!out.AppendChar(&c)) return false;
    }
    while (out.GetCount() > 1 && *out.ItemAt(out.GetCount() - 1) == u'/') out.RemoveAt(out.GetCount() - 1, 1);
    const char16_t nul = 0;
    return out.AppendChar(&nul);
}

uint32_t UnitsOf(const char16_t* text) noexcept
{
    uint32_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

}  // namespace

int32_t FindLocalComputer(IRDriveArray* array) noexcept
{
    if (array == nullptr) return -1;
    const uint32_t count = array->GetCount();
    for (uint32_t i = 0; i < count; ++i) {
        if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(i), IID_IRInfos)));
        uint32_t type = 0;
        if (infos && QueryInfoDword(infos.get(), DI_COMPUTER_TYPE, type) && type == kComputerTypeLocal)
            return int32_t(i);
    }
    return -1;
}

int32_t FindVolumeForPath(IRDriveArray* array, int32_t computerIndex, const char16_t* path, bool caseSensitive,
                          char16_t separator) noexcept
{
    if (array == nullptr || path == nullptr || path[0] == 0 || computerIndex == -1) return -1;
    CWideCharArray wanted;
    if (!NormalisePath(path, UnitsOf(path), caseSensitive, separator, wanted) || wanted.GetCount() <= 1) return -1;
    // One record at a time carries the volume's normalised mount points, so
    // that the volume list's own matcher decides.
    auto* record = new (std::nothrow) CAWNTVolume();
    if (record == nullptr) return -1;
    int32_t best = -1;
    uint32_t bestLength = 0;
    const uint32_t count = array->GetCount();
    CWideCharArray item;
    for (uint32_t i = 0; i < count; ++i) {
        if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(i), IID_IRInfos)));
        uint32_t type = 0;
        if (!infos || !QueryInfoDword(infos.get(), DI_OBJ_TYPE, type) || type != kObjTypeVolume) continue;
        CADynArray<uint32_t> computers;
        if (!ReadInfoIndexList(infos.get(), DI_COMPUTERS, computers) || computers.Count() != 1 ||
            int32_t(computers[0]) != computerIndex)
            continue;
        CWideCharArray points;
        if (!ReadStringProperty(points, infos.get(), DI_MOUNTPOINTS)) continue;
        record->mountPoints.Clear();
        bool ok = true;
        ForEachMultiStringItem(points, [&](const char16_t* text, uint32_t length) {
            if (ok && NormalisePath(text, length, caseSensitive, separator, item))
                ok = record->mountPoints.InsertAt(item.ItemAt(0), record->mountPoints.GetCount(), item.GetCount());
        });
        if (!ok) continue;
        const MountPointRef found = FindMountPoint(record, 1, wanted.ItemAt(0));
        if (found.text != nullptr && found.length > bestLength) {
            bestLength = found.length;
            best = int32_t(i);
        }
    }
    delete record;
    return best;
}

int32_t FindVolumeForVfsPath(IRDriveArray* array, IRVfs* vfs, const char16_t* path) noexcept
{
    if (array == nullptr || vfs == nullptr || path == nullptr) return -1;
    int32_t computer = -1;
    if_ptr<IRInfos> infos(static_cast<IRInfos*>(vfs->QueryInterface(IID_IRInfos)));
    if (infos) {
        uint32_t type = 0;
        uint32_t index = 0;
        CADynArray<uint32_t> computers;
        if (QueryInfoDword(infos.get(), DI_OBJ_TYPE, type) && type == kObjTypeComputer) {
            if (QueryInfoDword(infos.get(), DI_ARR_IDX, index)) computer = int32_t(index);
        } else if (ReadInfoIndexList(infos.get(), DI_COMPUTERS, computers) && computers.Count() == 1) {
            computer = int32_t(computers[0]);
        }
    }
    const VfsInfoBlock* description = vfs->GetVfsInfo();
    if (computer == -1 && description != nullptr && (description->flags & kVfsFlagOsLayer) != 0)
        computer = FindLocalComputer(array);
    if (computer == -1 || description == nullptr) return -1;
    char16_t osPath[kVfsPathUnits];
    if (!vfs->VfsToOsPath(path, osPath, kVfsPathUnits)) return -1;
    return FindVolumeForPath(array, computer, osPath, (description->flags & kVfsFlagCaseSensitive) != 0,
                             description->separator);
}

bool SetInfoWString(IRInfosRW* infos, InfoId id, const char16_t* text, uint32_t flags) noexcept
{
    if (infos == nullptr || text == nullptr) return false;
    const uint32_t units = UnitsOf(text);
    return infos->SetInfo(id, CBufRef(const_cast<char16_t*>(text), (units + 1) * uint32_t(sizeof(char16_t))), flags, 0);
}

bool SetInfoString(IRInfosRW* infos, InfoId id, const char16_t* text, uint32_t length, uint32_t flags) noexcept
{
    if (infos == nullptr || (text == nullptr && length != 0)) return false;
    return infos->SetInfo(id, CBufRef(const_cast<char16_t*>(text), length * uint32_t(sizeof(char16_t))), flags, 0);
}

bool SplitText(CADynArray<TextPiece>& list, const char16_t* text, int32_t length, const char16_t* separators,
               uint32_t separatorCount, bool skipEmpty) noexcept
{
    if (text == nullptr) return true;
    const uint32_t units = length < 0 ? UnitsOf(text) : uint32_t(length);
    uint32_t start = 0;
    bool sawSeparator = false;
    for (uint32_t i = 0; i < units; ++i) {
        bool isSeparator = false;
        for (uint32_t s = 0; s < separatorCount && !isSeparator; ++s) isSeparator = text[i] == separators[s];
        if (!isSeparator) continue;
        sawSeparator = true;
        if ((i > start || !skipEmpty) && !list.Append(TextPiece{text + start, i - start})) return false;
        start = i + 1;
    }
    if (units > start || !sawSeparator) return list.Append(TextPiece{text + start, units - start});
    return true;
}

namespace {

using RelationTest = bool (*)(const std::string&, const std::string&, std::string*);

bool LiesOnSource(RelationTest test, const char* source, const char* target, std::string* why) noexcept
{
    if (source == nullptr || target == nullptr) return false;
    try {
        return test(source, target, why);
    } catch (...) {
        // Out of memory: the relation cannot be told, and a writer must not
        // go on as if there were none.
        if (why != nullptr) why->clear();
        return true;
    }
}

bool LiesOnSource(RelationTest test, const char16_t* source, const char16_t* target, CWideCharArray* why) noexcept
{
    if (source == nullptr || target == nullptr) return false;
    try {
        const std::string sourceText = WideToUtf8String<std::string>(source, UnitsOf(source));
        const std::string targetText = WideToUtf8String<std::string>(target, UnitsOf(target));
        std::string how;
        const bool related = LiesOnSource(test, sourceText.c_str(), targetText.c_str(), &how);
        if (related && why != nullptr) {
            why->Clear();
            const int32_t units = Utf8ToWide(how.c_str(), int32_t(how.size()), nullptr, 0, 0);
            if (units > 0 && why->InsertGap(0, uint32_t(units)))
                Utf8ToWide(how.c_str(), int32_t(how.size()), why->ItemAt(0), units, 0);
        }
        return related;
    } catch (...) {
        return true;
    }
}

}  // namespace

bool TargetLiesOnSource(const char* source, const char* target, std::string* why) noexcept
{
    return LiesOnSource(&StorageRelated, source, target, why);
}

bool TargetLiesOnSource(const char16_t* source, const char16_t* target, CWideCharArray* why) noexcept
{
    return LiesOnSource(&StorageRelated, source, target, why);
}

bool FileLiesOnSource(const char* source, const char* file, std::string* why) noexcept
{
    return LiesOnSource(&StorageFileRelated, source, file, why);
}

bool FileLiesOnSource(const char16_t* source, const char16_t* file, CWideCharArray* why) noexcept
{
    return LiesOnSource(&StorageFileRelated, source, file, why);
}

bool FileIsSource(const char16_t* source, const char16_t* file, CWideCharArray* why) noexcept
{
    return LiesOnSource(&StorageFileIsSource, source, file, why);
}
