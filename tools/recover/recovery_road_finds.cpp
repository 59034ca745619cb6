// A volume's road: a file's data that another file already writes (a find
// at a written file's start, a deleted file inside a live one, a rebuilt
// volume's file whose clusters hold a find).
#include "tools/recover/volume_road.h"

#include <algorithm>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "engine/scan/plugin_contracts.h"
#include "engine/io/file_chunks.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/objects/interface_ids.h"
#include "engine/runtime/checked_math.h"
#include "engine/scan/fs_enum_base.h"
#include "engine/filetypes/file_type_recognizer.h"

using namespace volume_road;

namespace volume_road {

// The extension of a name, in lower case ASCII; empty when it has none or
// one longer than a type's.
std::u16string ExtensionOf(const char16_t* chars, uint32_t length)
{
    std::u16string_view name(chars, length);
    const size_t dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos || dot + 1 >= name.size() || name.size() - dot - 1 > 8) return {};
    std::u16string extension(name.substr(dot + 1));
    for (char16_t& c : extension)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return extension;
}

}  // namespace volume_road

namespace {

// Whether a file type has the extension (lower case) among its own.
bool TypeHasExtension(const CRFileType& type, const std::u16string& extension)
{
    for (uint32_t i = 0; i < type.GetExtensionCount(); ++i) {
        const char16_t* own = type.GetExtension(i);
        if (own == nullptr) continue;
        const std::u16string dotted = u"." + std::u16string(own);
        if (ExtensionOf(dotted.data(), uint32_t(dotted.size())) == extension) return true;
    }
    return false;
}

// The first bytes of a file's data, as many as a type's head signatures
// reach (at most 64 KiB); empty when it cannot be read.
std::vector<uint8_t> HeadOf(IRFsEnum* fs, const void* locator, uint32_t locatorSize)
{
    constexpr uint32_t kHeadBytes = 64 * 1024;
    if_ptr<IRIO> data(fs->OpenData(nullptr, nullptr, locator, locatorSize, nullptr));
    if (!data) return {};
    const int64_t size = data->GetSize();
    std::vector<uint8_t> head(size_t(std::clamp<int64_t>(size, 0, kHeadBytes)));
    if (head.empty()) return head;
    CRIoStatus status{};
    head.resize(data->Read(head.data(), 0, uint32_t(head.size()), &status));
    return head;
}

}  // namespace

// A live file's locator and a deleted file's start, of a FAT or exFAT
// volume the scan rebuilt.
void VolumeRoad::NoteLiveAndDeletedStarts(const Row& row)
{
    const auto* e = static_cast<const SFsEnumEntry*>(m_fs->GetEntry());
    if (!IsPlaced(m_fs.get(), e) || (row.flags & kFsEntryDataPos) == 0 || e->size <= 0) return;
    if ((row.flags & kFsEntryLive) == 0) {
        m_deletedStarts.push_back({uint32_t(m_rows.size()), m_volumeStart + uint64_t(m_fs->GetDataPos()), e->size});
        return;
    }
    const auto* locator = static_cast<const char*>(m_fs->GetLocator());
    if (locator != nullptr && m_locatorSize != 0) m_liveLocators.append(locator, m_locatorSize);
    m_liveStarts.push_back({uint32_t(m_rows.size()), m_volumeStart + uint64_t(m_fs->GetDataPos()), e->size});
}

// Where the live files' data lies, read only where a deleted file may
// start in it.
void VolumeRoad::FindLiveSpans()
{
    if (m_deletedStarts.empty() || m_locatorSize == 0) m_liveLocators = std::string();
    for (size_t at = 0; at + m_locatorSize <= m_liveLocators.size(); at += m_locatorSize) {
        if_ptr<IRIO> data(m_fs->OpenData(nullptr, nullptr, m_liveLocators.data() + at, m_locatorSize, nullptr));
        if_ptr<ITChunksAp<CRFileChunk>> chunks(
            data ? static_cast<ITChunksAp<CRFileChunk>*>(data->QueryInterface(IID_ChunksFile)) : nullptr);
        for (uint32_t c = 0; chunks && c < chunks->GetCount(); ++c) {
            CRFileChunk chunk{};
            if (!chunks->GetChunk(c, &chunk) || chunk.storedLength <= 0 || chunk.parentOffset < 0 ||
                chunk.type != kChunkStored)
                continue;
            const uint64_t start = SaturatingAdd(m_volumeStart, uint64_t(chunk.parentOffset));
            m_liveSpans.emplace_back(start, SaturatingAdd(start, uint64_t(chunk.storedLength)), 0);
        }
    }
    m_liveLocators = std::string();
    if (m_liveSpans.empty()) m_liveStarts = std::vector<FoundStart>();
    std::sort(m_liveStarts.begin(), m_liveStarts.end(),
              [](const FoundStart& a, const FoundStart& b) { return a.at != b.at ? a.at < b.at : a.size < b.size; });
    std::sort(m_liveSpans.begin(), m_liveSpans.end());
    uint64_t furthest = 0;
    for (auto& [start, end, before] : m_liveSpans) {
        furthest = std::max(furthest, end);
        before = furthest;
    }
}

// Whether a deleted file's first byte lies in a live file's data, other
// than where a live file of its size starts (the same file, as a rename
// leaves its old entry behind).
bool VolumeRoad::InALiveFile(uint32_t row) const
{
    const auto d = std::lower_bound(m_deletedStarts.begin(), m_deletedStarts.end(), row,
                                    [](const FoundStart& s, uint32_t r) { return s.row < r; });
    if (d == m_deletedStarts.end() || d->row != row || m_liveSpans.empty()) return false;
    const uint64_t at = d->at;
    const auto after = std::upper_bound(m_liveSpans.begin(), m_liveSpans.end(), at,
                                        [](uint64_t v, const auto& span) { return v < std::get<0>(span); });
    if (after == m_liveSpans.begin() || std::get<2>(*std::prev(after)) <= at) return false;
    const auto same = std::lower_bound(
        m_liveStarts.begin(), m_liveStarts.end(), FoundStart{0, at, d->size},
        [](const FoundStart& a, const FoundStart& b) { return a.at != b.at ? a.at < b.at : a.size < b.size; });
    return !(same != m_liveStarts.end() && same->at == at && same->size == d->size);
}

namespace {

// Where on the source the stored data of the files kept since the last
// call lies, added to the totals' spans.
void AddFileSpans(IRDriveArray* array, RoadTotals& totals)
{
    if (totals.keptFiles.empty()) return;
    int32_t volume = -1;
    if_ptr<IRFsEnum> fs;
    for (const RoadTotals::KeptFile& kept : totals.keptFiles) {
        if (kept.volume != volume) {
            volume = kept.volume;
            fs.attach(static_cast<IRFsEnum*>(array->GetObject(nullptr, volume, IID_IRFsEnum)));
        }
        if (!fs) continue;
        if_ptr<IRIO> data(fs->OpenData(nullptr, nullptr, totals.fileLocators.data() + kept.at, kept.size, nullptr));
        if (!data) continue;
        if_ptr<ITChunksAp<CRFileChunk>> chunks(
            static_cast<ITChunksAp<CRFileChunk>*>(data->QueryInterface(IID_ChunksFile)));
        if (!chunks) continue;
        for (uint32_t c = 0; c < chunks->GetCount(); ++c) {
            CRFileChunk chunk{};
            if (!chunks->GetChunk(c, &chunk) || chunk.storedLength <= 0 || chunk.parentOffset < 0 ||
                (chunk.type != kChunkStored && !IsCompressedChunkType(chunk.type)))
                continue;
            const uint64_t start = SaturatingAdd(kept.volumeStart, uint64_t(chunk.parentOffset));
            totals.fileSpans.emplace_back(start, SaturatingAdd(start, uint64_t(chunk.storedLength)), 0);
        }
    }
    totals.fileLocators = std::string();
    totals.keptFiles = std::vector<RoadTotals::KeptFile>();
    std::sort(totals.fileSpans.begin(), totals.fileSpans.end());
    uint64_t furthest = 0;
    for (auto& [start, end, before] : totals.fileSpans) {
        furthest = std::max(furthest, end);
        before = furthest;
    }
}

// Whether `at` lies in the stored data of a file kept so far.
bool InAKeptFile(IRDriveArray* array, RoadTotals& totals, uint64_t at)
{
    AddFileSpans(array, totals);
    const auto after = std::upper_bound(totals.fileSpans.begin(), totals.fileSpans.end(), at,
                                        [](uint64_t v, const auto& span) { return v < std::get<0>(span); });
    return after != totals.fileSpans.begin() && std::get<2>(*std::prev(after)) > at;
}

}  // namespace

// A find that starts where a file of a listed volume starts, no longer
// than that file, is that file: it is written once, by name. A find whose
// size is a guess (its format marked no end) is no longer than what its
// format holds either.
bool VolumeRoad::WrittenAsAFile(const FoundStart& find, const Row& row) const
{
    const auto file = m_totals.fileStarts.find(find.at);
    if (file != m_totals.fileStarts.end() && (find.size <= file->second || (row.flags & kFsEntrySizeGuessed) != 0))
        return true;
    return file == m_totals.fileStarts.end() && InAKeptFile(m_array, m_totals, find.at);
}

namespace {

// The scan's finds, from its volume of found files, once per run.
void ReadScanFinds(IRDriveArray* array, RoadTotals& totals)
{
    if (totals.scanFindsRead) return;
    totals.scanFindsRead = true;
    for (uint32_t i = 0; i < array->GetCount() && totals.scanFindsVolume < 0; ++i) {
        if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(i), IID_IRInfos)));
        uint32_t fsType = 0;
        if (infos && QueryInfoDword(infos.get(), DI_FS_TYPE, fsType) && fsType == kFsTypeExtraFiles)
            totals.scanFindsVolume = int32_t(i);
    }
    if (totals.scanFindsVolume < 0) return;
    if_ptr<IRFsEnum> fs(static_cast<IRFsEnum*>(array->GetObject(nullptr, totals.scanFindsVolume, IID_IRFsEnum)));
    if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, totals.scanFindsVolume, IID_IRInfos)));
    if (!fs) return;
    uint64_t start = 0;
    if (infos) QueryInfoQword(infos.get(), DI_PART_PAR_OFS, start);
    const uint32_t locatorSize = static_cast<const SFsEnumInfo*>(fs->GetEnumInfo())->locatorSize;
    fs->Rewind();
    while (fs->Next()) {
        const auto* e = static_cast<const SFsEnumEntry*>(fs->GetEntry());
        const auto* locator = static_cast<const char*>(fs->GetLocator());
        if ((e->flags & (kFsEntryFolder | kFsEntryDataPos)) != kFsEntryDataPos || fs->GetDataPos() < 0 ||
            e->size <= 0 || locator == nullptr)
            continue;
        totals.scanFinds.push_back({e->size, start + uint64_t(fs->GetDataPos()), std::string(locator, locatorSize)});
    }
    std::sort(totals.scanFinds.begin(), totals.scanFinds.end(),
              [](const RoadTotals::ScanFind& a, const RoadTotals::ScanFind& b) { return a.size < b.size; });
}

}  // namespace

// Checks the files of a volume the scan found against its finds: a file
// whose first bytes are no start of the type of a find of its size that
// starts elsewhere in the volume, that type being its extension's, holds
// another file's clusters (a first cluster that its entry no longer
// tells right, or that the rebuilt volume reads wrong). Such a file is
// marked misplaced and its name kept; the find is written in its stead as
// any find is. Only files that such a find exists for are read, on one
// more pass. False when an interrupt stopped it.
bool VolumeRoad::CheckPlacedFiles()
{
    if (m_placedFiles.empty()) return true;
    ReadScanFinds(m_array, m_totals);
    const std::vector<RoadTotals::ScanFind>& finds = m_totals.scanFinds;
    // The volume's own extent: the analysis's estimate of a rebuilt volume
    // may end before its files.
    if_ptr<IRIO> whole(static_cast<IRIO*>(m_array->GetObject(nullptr, m_volume.index, IID_IRIO)));
    const uint64_t end = whole ? SaturatingAdd(m_volumeStart, uint64_t(std::max<int64_t>(whole->GetSize(), 0))) : 0;
    // The finds a file is checked against: those of its size that start
    // elsewhere in the volume. Files without one are not read.
    const auto sizedAs = [&](const PlacedFile& file) {
        return std::equal_range(
            finds.begin(), finds.end(), RoadTotals::ScanFind{file.size, 0, {}},
            [](const RoadTotals::ScanFind& a, const RoadTotals::ScanFind& b) { return a.size < b.size; });
    };
    const auto elsewhere = [&](const PlacedFile& file, const RoadTotals::ScanFind& find) {
        return find.at != file.at && find.at >= m_volumeStart && find.at < end;
    };
    std::erase_if(m_placedFiles, [&](const PlacedFile& file) {
        const auto [first, last] = sizedAs(file);
        return std::none_of(first, last, [&](const RoadTotals::ScanFind& find) { return elsewhere(file, find); });
    });
    const CRFileTypesRecognizer* recognizer = GetFileTypesRecognizer(0);
    if_ptr<IRFsEnum> findsFs;
    if (!m_placedFiles.empty() && recognizer != nullptr)
        findsFs.attach(static_cast<IRFsEnum*>(m_array->GetObject(nullptr, m_totals.scanFindsVolume, IID_IRFsEnum)));
    if (!findsFs) m_placedFiles.clear();
    // Each find's type, read once whatever number of files it is checked
    // against; one file's head is held at a time.
    std::unordered_map<size_t, const CRFileType*> findTypes;
    const auto typeOf = [&](size_t find) {
        const auto [it, added] = findTypes.try_emplace(find, nullptr);
        if (!added) return it->second;
        const std::string& locator = finds[find].locator;
        const std::vector<uint8_t> head = HeadOf(findsFs.get(), locator.data(), uint32_t(locator.size()));
        FileTypeMatch match;
        if (!head.empty()) it->second = recognizer->Recognize(CBufRef(head.data(), uint32_t(head.size())), &match);
        return it->second;
    };
    size_t next = 0;
    if (!m_placedFiles.empty()) m_fs->Rewind();
    for (uint32_t row = 0; next < m_placedFiles.size() && row < m_rows.size() && m_fs->Next(); ++row) {
        if (Interrupted(m_options)) return false;
        // Entries that read differently are not those listed: the files
        // left are not checked.
        if (!SameRow(RowOf(m_fs.get()), m_rows[row])) break;
        if (m_placedFiles[next].row != row) continue;
        const PlacedFile& file = m_placedFiles[next++];
        const std::vector<uint8_t> head = HeadOf(m_fs.get(), m_fs->GetLocator(), m_locatorSize);
        if (head.empty()) continue;
        const auto [first, last] = sizedAs(file);
        for (auto find = first; find != last; ++find) {
            if (!elsewhere(file, *find)) continue;
            const CRFileType* type = typeOf(size_t(find - finds.begin()));
            FileTypeMatch own;
            if (type == nullptr || !TypeHasExtension(*type, file.extension) ||
                type->Match(CBufRef(head.data(), uint32_t(head.size())), &own, true))
                continue;
            m_rows[row].marks |= kRowMisplaced;
            const auto* n = static_cast<const SFsEnumName*>(m_fs->GetName());
            m_misplaced[row] = TargetComponent(n->chars, n->length);
            break;
        }
    }
    m_placedFiles = std::vector<PlacedFile>();
    return true;
}

// Counts a misplaced file failed, with its path as a recovery would show
// it; nothing of it is written.
void VolumeRoad::FailMisplaced(uint32_t row, const std::vector<uint32_t>& chain, bool live)
{
    std::u16string path;
    for (uint32_t folder : chain) path += std::u16string(NameOf(folder)) + u"/";
    path += m_misplaced[row];
    ++m_totals.failed;
    m_totals.failures.push_back(m_volume.label + "/" + KindText(live ? kKindLive : kKindDeleted) + "/" +
                                Utf8(path.data(), uint32_t(path.size())) +
                                " (its first bytes are no start of its type, which a find of its size elsewhere in the "
                                "volume starts: its clusters hold another file)");
}
