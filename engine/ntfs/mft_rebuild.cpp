#include "engine/ntfs/mft_rebuild.h"

#include "engine/io/chunked_file.h"
#include "engine/ntfs/ntfs_scan_items.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/interface_ids.h"
#include "engine/runtime/checked_math.h"
#include "engine/scan/file_part_relations.h"
#include "engine/scan/spin_rw_lock.h"

bool ReadNtfsCandidate(CNtfsRecPart& part, IRInfos* infos) noexcept
{
    return ExchangeNtfsParams(part.params, infos, nullptr);
}

bool NumberFitsVolume(int64_t first, uint32_t recordSize, int64_t extent) noexcept
{
    if (first < 0 || extent <= 0) return false;
    return (unsigned __int128)uint64_t(first) * recordSize < (unsigned __int128)uint64_t(extent);
}

uint32_t RunFitsVolume(const TRecNtfsVolume& volume, int64_t position, int64_t size) noexcept
{
    // Positions and sizes come from a scan, which may be a hostile file: a
    // run or a volume whose end passes 2^63 fits nothing.
    const CRecPart& own = volume.own.rec;
    int64_t end = 0;
    if (position < own.start || size < 0 || !CheckedAdd(position, size, &end)) return 0;
    uint32_t r;
    if (end <= SaturatingAdd(own.start, own.sizeEstimate))
        r = 3;
    else if (end <= SaturatingAdd(own.start, own.extent))
        r = 1;
    else
        return 0;
    for (const CNtfsRecPart& sibling : volume.siblings) {
        if (sibling.params.clusterSize == volume.own.params.clusterSize && sibling.rec.start == own.start)
            continue;  // the same volume
        if (position >= sibling.rec.start && end <= SaturatingAdd(sibling.rec.start, sibling.rec.sizeEstimate)) {
            r = r == 3 ? 2 : 0;
            break;
        }
    }
    return r;
}

CMftRebuild::CMftRebuild(const TRecNtfsVolume& volume, IRIO* parent) noexcept
    : m_z(volume.own.params.mftRecordSize != 0 ? volume.own.params.mftRecordSize : 1024),
      m_extent(volume.own.rec.extent),
      m_parent(parent)
{
}

bool CMftRebuild::Before(const SMftRunEntry& a, const SMftRunEntry& b) noexcept
{
    if (uint64_t(a.first) != uint64_t(b.first)) return uint64_t(a.first) < uint64_t(b.first);
    if (a.trust != b.trust) return a.trust > b.trust;
    return a.size > b.size;
}

void CMftRebuild::AddNumbered(const SMftRunEntry& entry) noexcept
{
    // After every entry equal to it in all three keys: the first entry
    // the new one sorts before.
    uint32_t low = 0, high = m_numbered.Count();
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (Before(entry, m_numbered[mid]))
            high = mid;
        else
            low = mid + 1;
    }
    m_numbered.InsertItems(&entry, low, 1);
}

bool CMftRebuild::MergeMftStart(SMftRunEntry& a, const SMftRunEntry& b) const noexcept
{
    if (a.size > 4096 && b.size > 4096) return false;
    if (a.run >= runs.size() || b.run >= runs.size()) return false;
    const std::vector<uint32_t>& ca = runs[a.run].clusters;
    const std::vector<uint32_t>& cb = runs[b.run].clusters;
    const uint32_t n = uint32_t(ca.size() < cb.size() ? ca.size() : cb.size());
    for (uint32_t i = 0; i < n; ++i)
        if (ca[i] != cb[i]) return false;
    if (b.size > a.size) a = b;
    return true;
}

void CMftRebuild::Advance(SMftRunEntry& e, int64_t bytes) const noexcept
{
    if (e.first >= 0) {
        e.first += bytes / m_z;
        e.recordOffset += uint32_t(bytes / m_z);
    }
    e.position += bytes;
    e.size -= bytes;
}

void CMftRebuild::AddExtraIndex(const SExtraIndex& entry) noexcept
{
    uint32_t low = 0, high = m_extraIndex.Count();
    const int64_t end = entry.first + entry.count;
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        const SExtraIndex& m = m_extraIndex[mid];
        if (end < m.first + m.count)
            high = mid;
        else
            low = mid + 1;
    }
    m_extraIndex.InsertItems(&entry, low, 1);
}

bool CMftRebuild::ExtraHashMatches(int64_t number, uint32_t hash) noexcept
{
    // From the first piece whose end reaches the number.
    uint32_t low = 0, high = m_extraIndex.Count();
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (m_extraIndex[mid].first + m_extraIndex[mid].count <= number)
            low = mid + 1;
        else
            high = mid;
    }
    for (uint32_t i = low; i < m_extraIndex.Count(); ++i) {
        const SExtraIndex& x = m_extraIndex[i];
        if (x.first > number) break;
        if (x.extra >= m_extra.Count()) continue;
        const SMftRunEntry& piece = m_extra[x.extra];
        if (piece.first != x.first || number < piece.first || number >= piece.first + piece.size / m_z) continue;
        if (piece.run >= runs.size()) continue;
        const uint64_t record = uint64_t(piece.recordOffset) + uint64_t(number - piece.first);
        const std::vector<uint32_t>& hashes = runs[piece.run].hashes;
        if (record < hashes.size() && hashes[size_t(record)] == hash) return true;
    }
    return false;
}

void CMftRebuild::CompareRecords(const SMftRunEntry& t, uint32_t placedRun, uint32_t placedRecord,
                                 CADynArray<SExtraIndex>& pending) noexcept
{
    const int64_t g = t.size / m_z;
    const std::vector<uint32_t>& own = runs[t.run].hashes;
    const std::vector<uint32_t>& placed = runs[placedRun].hashes;
    auto emit = [&](int64_t from, int64_t count) {
        SMftRunEntry piece = t;
        Advance(piece, from * m_z);
        piece.size = count * m_z;
        if (!m_extra.Append(piece)) return;
        if (piece.first >= 0) pending.Append(SExtraIndex{m_extra.Count() - 1, piece.first, count});
    };
    if ((own.empty() && placed.empty()) || uint64_t(placed.size()) < uint64_t(placedRecord) + uint64_t(g) ||
        uint64_t(own.size()) < uint64_t(t.recordOffset) + uint64_t(g)) {
        emit(0, g);
        return;
    }
    int64_t stretch = -1;
    for (int64_t i = 0; i < g; ++i) {
        const uint32_t hash = own[t.recordOffset + uint32_t(i)];
        const bool copy = hash == placed[placedRecord + uint32_t(i)] || ExtraHashMatches(t.first + i, hash);
        if (!copy && stretch < 0) stretch = i;
        if (copy && stretch >= 0) {
            emit(stretch, i - stretch);
            stretch = -1;
        }
    }
    if (stretch >= 0) emit(stretch, g - stretch);
}

void CMftRebuild::CompareOverlap(SMftRunEntry t) noexcept
{
    if (t.first < 0) {
        m_extra.Append(t);
        return;
    }
    CADynArray<SExtraIndex> pending;
    while (t.size >= int64_t(m_z)) {
        int32_t p = int32_t(m_placed.Count()) - 1;
        while (p >= 0 && m_placed[uint32_t(p)].rebuilt > t.first) --p;
        if (p < 0) break;
        const SPlaced& piece = m_placed[uint32_t(p)];
        const int64_t o = t.first - piece.rebuilt;
        if (o >= piece.count) break;
        int64_t n = t.size / m_z;
        if (n > piece.count - o) n = piece.count - o;
        if (n == 0) break;
        SMftRunEntry part = t;
        part.size = n * m_z;
        CompareRecords(part, piece.run, piece.recordOffset + uint32_t(o), pending);
        Advance(t, n * m_z);
    }
    if (t.size > 0) m_extra.Append(t);
    for (const SExtraIndex& x : pending) AddExtraIndex(x);
}

bool CMftRebuild::PlaceList(CADynArray<SMftRunEntry>& list, bool numbered, CADynArray<SNtfsMftFragment>* map) noexcept
{
    for (uint32_t index = 0; index < list.Count(); ++index) {
        SMftRunEntry cur = list[index];
        while (cur.size > 0) {
            const int64_t target = numbered && cur.first >= 0 ? int64_t(m_z) * cur.first : m_end;
            if (target > m_end) {
                CRFileChunk hole{kChunkZeroFilled, 0, 0, target - m_end, 0, 0};
                if (!m_chunks->AppendChunk(hole)) return false;
                m_end = target;
            }
            if (target < m_end) {
                int64_t m = m_end - target;
                if (m > cur.size) m = cur.size;
                SMftRunEntry t = cur;
                t.size = m;
                CompareOverlap(t);
                Advance(cur, m);
                if (cur.size <= 0) break;
                continue;
            }
            if (numbered && cur.first >= 0) {
                const int64_t last = cur.first + cur.size / m_z;
                for (uint32_t k = index + 1; k < list.Count(); ++k) {
                    const SMftRunEntry& next = list[k];
                    if (next.first < 0 || next.first >= last) break;
                    if (next.first < cur.first) continue;
                    if (next.trust > cur.trust || (next.trust == cur.trust && next.size > cur.size)) {
                        SMftRunEntry rest = cur;
                        const int64_t keep = int64_t(m_z) * (next.first - cur.first);
                        Advance(rest, keep);
                        cur.size = keep;
                        if (rest.size > 0) list.InsertItems(&rest, k + 1, 1);
                        break;
                    }
                }
                if (cur.size <= 0) break;
            }
            const int64_t records = cur.size / m_z;
            if (map != nullptr) map->Append(SNtfsMftFragment{m_end / m_z, records, cur.first});
            m_placed.Append(SPlaced{m_end / m_z, cur.first, records, cur.run, cur.recordOffset});
            CRFileChunk data{kChunkStored, cur.position, cur.size, cur.size, 0, 0};
            if (!m_chunks->AppendChunk(data)) return false;
            m_end += cur.size;
            break;
        }
    }
    return true;
}

bool CMftRebuild::Place(SMftRebuildResult* result) noexcept
{
    if (m_numbered.Count() == 0 && m_extra.Count() == 0) return false;
    IRIO* data = CreateChunkedFile(m_parent, -1);
    if (data == nullptr) return false;
    m_chunks = static_cast<ITChunksAp<CRFileChunk>*>(data->QueryInterface(IID_ChunksFile));
    if (m_chunks == nullptr) {
        data->Release();
        return false;
    }
    m_end = 0;
    const bool placed = PlaceList(m_numbered, true, nullptr) && PlaceList(m_extra, false, &result->fragments);
    m_chunks->Release();
    m_chunks = nullptr;
    if (!placed || m_end == 0) {
        data->Release();
        return false;
    }
    result->data = data;
    return true;
}

namespace {

bool CollectMftRuns(CMftRebuild& rebuild, const TRecNtfsVolume& volume, CSGNtfsFiles* group,
                    CScanGroupFilePartRel* relations) noexcept
{
    const CNtfsRecPart& own = volume.own;
    const uint32_t z = rebuild.RecordSize();
    if_ptr<IRIO> mft;
    if (own.rec.bootEvidence != 0 && own.params.mftRecordSize != 0) {
        if_ptr<IRIO> range(CreateChunkedFileRange(volume.refs.parentIo, own.rec.start, own.rec.extent));
        if (range) mft.attach(OpenNtfsMftData(own.params, range.get(), 2, -1));
    }
    // Copy what is needed of every run while the group is held.
    {
        ScopedSharedLock lock(group->RWLock());
        const uint32_t count = group->GetCount();
        for (uint32_t i = 0; i < count; ++i) {
            const SSENtfsFiles* run = group->WriterItem(i);
            SMftRunInfo info;
            if (run != nullptr) {
                info.position = run->position;
                info.size = run->size;
                info.recordSize = run->recordSize;
                info.first = run->firstNumber;
                for (uint32_t h = 0; h < run->HashCount(); ++h) info.hashes.push_back((*run->hashes)[h]);
                for (uint32_t c = 0; c < run->ClusterCount(); ++c) info.clusters.push_back((*run->fileClusters)[c]);
            }
            rebuild.runs.push_back(std::move(info));
        }
    }
    std::vector<SMftRunInfo>& runs = rebuild.runs;
    const uint32_t count = uint32_t(runs.size());
    for (uint32_t i = 0; i < count; ++i) {
        const SMftRunInfo& run = runs[i];
        SMftRunEntry entry{run.first, i, 0, 0, run.position, run.size};
        // A run recorded before the disk's start or ending past 2^63 (a
        // hostile scan file) lies nowhere.
        int64_t runEnd = 0;
        if (entry.size <= 0 || run.position < 0 || !CheckedAdd(run.position, run.size, &runEnd)) continue;
        int64_t mftOffset = 0;
        if (mft && run.recordSize == z && run.first >= 0 && CheckedMul(run.first, int64_t(z), &mftOffset)) {
            IoRegionMapping mapping;
            IRIO* parent = mft->MapRegion(nullptr, mftOffset, run.size, &mapping);
            if (parent != nullptr) parent->Release();
            int64_t relative = 0;
            if (mapping.kind == kIoMapByteForByte && CheckedSub(run.position, own.rec.start, &relative) &&
                mapping.parentOffset == relative)
                entry.trust = 5;
        }
        if (entry.trust == 0) {
            const int32_t relation =
                relations != nullptr ? relations->GetItemRelation(kNtfsFilesGroupId, i) : kNoRelation;
            if (relation != kNoRelation) {
                if (relation != int32_t(own.rec.id)) continue;
                entry.trust = 4;
            } else {
                entry.trust = RunFitsVolume(volume, run.position, run.size);
                if (entry.trust == 0) continue;
            }
        }
        // A number that would place the run at or past the volume's end
        // is no number.
        if (entry.first >= 0 && !NumberFitsVolume(entry.first, z, rebuild.VolumeExtent())) entry.first = -1;
        if (entry.first < 0) {
            rebuild.AddExtra(entry);
            continue;
        }
        if (i > 0 && i + 1 < count) {
            const SMftRunInfo& prev = runs[i - 1];
            const SMftRunInfo& next = runs[i + 1];
            // The neighbours' numbers imply this run's when the three lie
            // back to back; sums that leave 64 bits imply nothing.
            int64_t prevEnd = 0, spanned = 0, implied = 0;
            if (prev.recordSize != 0 && prev.first >= 0 && next.first >= 0 && prev.size >= 0 &&
                CheckedAdd(prev.position, prev.size, &prevEnd) && prevEnd == run.position && runEnd == next.position &&
                CheckedAdd(prev.first, (prev.size + run.size) / prev.recordSize, &spanned) && spanned == next.first &&
                CheckedAdd(prev.first, prev.size / prev.recordSize, &implied) &&
                NumberFitsVolume(implied, z, rebuild.VolumeExtent()))
                entry.first = implied;
        }
        if (entry.first == 0) {
            bool merged = false;
            for (uint32_t k = 0; k < rebuild.Numbered().Count() && rebuild.Numbered()[k].first == 0 && !merged; ++k)
                merged = rebuild.MergeMftStart(const_cast<SMftRunEntry&>(rebuild.Numbered()[k]), entry);
            if (merged) continue;
        }
        rebuild.AddNumbered(entry);
    }
    return rebuild.Numbered().Count() != 0 || rebuild.Extra().Count() != 0;
}

}  // namespace

bool RebuildMft(IRInfos* fsObject, SMftRebuildResult* result) noexcept
{
    if (result == nullptr) return false;
    TRecNtfsVolume volume;
    if (!ReadRecVolume(volume, fsObject, &ReadNtfsCandidate)) return false;
    auto* group = static_cast<CSGNtfsFiles*>(volume.refs.parentItems->FindGroup(kNtfsFilesGroupId));
    if (group == nullptr) return false;
    auto* relations =
        static_cast<CScanGroupFilePartRel*>(volume.refs.parentItems->FindGroup(kFilePartRelationsGroupId));
    CMftRebuild rebuild(volume, volume.refs.parentIo);
    if (!CollectMftRuns(rebuild, volume, group, relations)) return false;
    return rebuild.Place(result);
}
