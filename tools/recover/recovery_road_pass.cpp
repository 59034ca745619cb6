// A volume's road: the last pass over its entries, each file listed or
// recovered in its batch and reported in entry order.
#include "tools/recover/volume_road.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string_view>

#include "engine/io/held_length.h"
#include "engine/io/single_file_recover.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/interface_ids.h"
#include "engine/runtime/checked_math.h"
#include "engine/runtime/status_codes.h"
#include "engine/scan/fs_enum_base.h"

using namespace volume_road;

namespace {

// The named data streams a recovery writes beside the current file of the
// enumerator (which a target without streams holds as
// "<name>.$data.<stream>").
// streams: the enumerator's word on whether the current file can have
// named streams; a file that cannot is not opened, nor one of an
// enumerator that gives none (a file system without named streams).
std::vector<SideStream> SideStreamsOf(IRFsEnum* fs, IRFsEnumStreams* streams, const uint8_t* locator,
                                      uint32_t locatorSize, bool relaxedNames)
{
    std::vector<SideStream> out;
    if (streams == nullptr || !streams->CurrentMayHaveNamedStreams()) return out;
    if_ptr<IRIO> data(fs->OpenData(nullptr, nullptr, locator, locatorSize, nullptr));
    if (!data) return out;
    if_ptr<IRInterface> part(data->QueryInterface(IID_IRFileAttr));
    auto* attributes = static_cast<IRFileAttr*>(part.get());
    if (attributes == nullptr) return out;
    for (uint32_t i = 0; i < attributes->GetCount(); ++i) {
        AttrDescriptor descriptor;
        if (!attributes->GetAttrInfo(i, &descriptor) || !IsRecoveredNamedStream(descriptor, kRoadRecoverOptions))
            continue;
        // A stream whose name leaves nothing safe has no side file.
        char16_t side[kStreamSideFileUnits + 1] = {};
        if (StreamSideFileName(u"x", 1, descriptor.name, descriptor.nameLength, relaxedNames, side) == 0) continue;
        if_ptr<IRInterface> opened(attributes->OpenAttr(nullptr, i, IID_IRIO));
        if (!opened) continue;
        out.push_back(
            {std::u16string(descriptor.name, descriptor.nameLength), static_cast<IRIO*>(opened.get())->GetSize()});
    }
    return out;
}

// Lists the side files of a file listed as `file` under its target name,
// each as the file's kind, time and the stream's size, adding their bytes
// and their count to the totals.
void ListSideFiles(const std::vector<SideStream>& streams, std::u16string_view fileName, const std::string& folder,
                   bool relaxedNames, const RoadFile& file, RoadTotals& totals, RoadListener& listener)
{
    for (const SideStream& stream : streams) {
        char16_t name[kStreamSideFileUnits + 1] = {};
        const uint32_t units = StreamSideFileName(fileName.data(), uint32_t(fileName.size()), stream.name.data(),
                                                  uint32_t(stream.name.size()), relaxedNames, name);
        if (units == 0) continue;
        RoadFile side = file;
        side.shown = folder + Utf8(name, units);
        side.size = stream.size;
        listener.Listed(side);
        totals.bytes = SaturatingAdd(totals.bytes, uint64_t(stream.size > 0 ? stream.size : 0));
        ++totals.streams;
    }
}

}  // namespace

// This process's end of a batch: its files written, the workers' taken,
// and every file reported in entry order.
bool VolumeRoad::GatherBatch()
{
    NoteHeldNames(m_named.size() + m_batchFiles.size());
    std::vector<Outcome> states;
    if (!ResolveBatch(states)) return false;
    m_ended.clear();
    m_ended.resize(m_inBatch);
    for (uint32_t slot = 0; slot < m_inBatch; ++slot) m_ended[slot].row = m_slotRows[slot];
    for (size_t i = 0; i < m_batchFiles.size(); ++i) {
        Ended& e = m_ended[m_batchFiles[i].slot];
        e.set = true;
        e.size = m_batchFiles[i].size;
        e.modified = m_batchFiles[i].modified;
        e.shown = std::move(m_shown[i]);
        e.target = std::move(m_targets[i]);
        e.outcome = std::move(states[i]);
    }
    if (!m_workers.empty() && !TakeWorkersChunks()) return false;
    ReportBatch();
    m_ended.clear();
    m_slotRows.clear();
    return true;
}

// Ends the batch: this process's files written, and either sent to this
// process (a worker) or reported with the workers' ones.
bool VolumeRoad::EndBatch(int who, int pipe)
{
    if (Interrupted(m_options)) return false;
    if (!(who >= 0 ? SendOwnChunks(who, pipe) : GatherBatch())) {
        if (m_stopped.empty()) m_stopped = "the recovery writer could not be had";
        return false;
    }
    m_batchFiles.clear();
    m_batchLocators.clear();
    m_inBatch = 0;
    ++m_batchNumber;
    return true;
}

// Adds the files of a batch to the totals and tells the listener, in
// entry order.
void VolumeRoad::ReportBatch()
{
    for (Ended& e : m_ended) {
        const uint32_t state = e.outcome.state;
        const int64_t written = e.outcome.written;
        m_totals.bytes = SaturatingAdd(m_totals.bytes, uint64_t(written));
        m_totals.holes = SaturatingAdd(m_totals.holes, uint64_t(e.outcome.holes));
        if (state != 0) {
            ++m_totals.failed;
            char code[16];
            std::snprintf(code, sizeof code, "%08X", state);
            std::string why = " (status 0x" + std::string(code);
            // The status text is a sentence of its own ("... (801)."): its
            // full stop would end the line before what follows it.
            std::string text = e.outcome.text;
            while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
            if (!text.empty()) why += ": " + text;
            if (!m_spaceReason.empty() &&
                (state == kStatusCantReadRecoverSource || state == kStatusCantOpenRecoverSource))
                why += "; " + m_spaceReason;
            if (written < e.size)
                why += "; " + std::to_string(written) + " of " + std::to_string(e.size) + " bytes written";
            m_totals.failures.push_back(e.shown + why + ")");
        }
        RoadFile file;
        file.kind = KindText(m_rows[e.row].kind);
        file.shown = e.shown;
        file.size = e.size;
        // A guessed extent cut short of the file's size is its length.
        if (state == 0 && (m_rows[e.row].marks & kRowGuessed) != 0 && m_rows[e.row].kind != kKindFound &&
            written < e.size) {
            file.size = written;
            file.sizeGuessed = true;
            ++m_totals.guessed;
        }
        file.modified = e.modified;
        file.target = e.target.c_str();
        file.data = e.outcome.data.get();
        file.state = state;
        file.written = written;
        file.text = e.outcome.text;
        m_listener.Recovered(file);
    }
    m_done += m_ended.size();
    if (!m_ended.empty()) m_reportedRows = size_t(m_ended.back().row) + 1;
    m_listener.Progress(m_volume, m_done, m_wantedCount, m_totals);
}

// A file of a listing with its side files, as the recovery would write
// them: a file whose size field claims more than its allocation holds as
// far as the allocation goes, counted as failed. It waits for its batch's
// names.
void VolumeRoad::ListFile(uint32_t index, const SFsEnumEntry* entry, IRFsEnumStreams* streams)
{
    const Row& e = m_rows[index];
    const auto* n = static_cast<const SFsEnumName*>(m_fs->GetName());
    const auto* locator = static_cast<const uint8_t*>(m_fs->GetLocator());
    const char* kind = KindText(e.kind);
    Listed listed;
    listed.name = TargetComponent(n->chars, n->length);
    size_t folderAt = 0;
    const std::u16string folderPath = FolderPathOf(index, KindFolderOf(e.kind), &folderAt);
    listed.folder = FolderKeyAt(folderAt);
    listed.file.kind = kind;
    listed.file.shown = ShownFolderOf(index, folderPath);
    listed.file.size = entry->size;
    listed.file.sizeGuessed = e.kind == kKindFound && (e.flags & kFsEntrySizeGuessed) != 0;
    listed.file.modified = entry->modificationTime;
    // The data is opened only where the enumerator cannot tell that the
    // disk holds all of it.
    if (entry->size > 0 && (streams == nullptr || !streams->CurrentDataHeldWhole())) {
        if_ptr<IRIO> data(m_fs->OpenData(nullptr, nullptr, locator, m_locatorSize, nullptr));
        const int64_t whole = data ? data->GetSize() : entry->size;
        const int64_t held = data ? HeldLength(data.get()) : 0;
        if (data && (entry->flags & kFsEntrySizeGuessed) != 0 && e.kind != kKindFound && held < entry->size) {
            // Its guessed extent ends short of its size (at another file's
            // start, or at the disk's end): listed at what is written.
            listed.file.size = held;
            listed.file.sizeGuessed = true;
        } else if (held < whole) {
            listed.failure =
                data ? "its allocation holds " + std::to_string(held) + " of " + std::to_string(whole) + " bytes"
                     : std::string("its data cannot be opened");
            if (!m_spaceReason.empty()) listed.failure += "; " + m_spaceReason;
            listed.file.size = held;
        }
    }
    listed.streams = SideStreamsOf(m_fs.get(), streams, locator, m_locatorSize, m_relaxedNames);
    m_listed.push_back(std::move(listed));
}

// The listed files of a batch under the names the recovery would give
// them, by the same rounds, each told in entry order.
void VolumeRoad::ListBatch()
{
    NoteHeldNames(m_named.size() + m_listed.size());
    std::vector<std::u16string> own(m_listed.size()), names;
    std::vector<uint64_t> ids(m_listed.size());
    for (size_t i = 0; i < m_listed.size(); ++i) {
        own[i] = m_listed[i].name;
        ids[i] = uint64_t(m_rows[m_slotRows[i]].id);
    }
    NameInRounds(own, ids, names, [&](const std::vector<size_t>& indexes, std::vector<bool>& taken) {
        taken.resize(indexes.size());
        for (size_t k = 0; k < indexes.size(); ++k)
            taken[k] = !m_given->names.insert(GivenNameKey(m_listed[indexes[k]].folder, names[indexes[k]])).second;
        return true;
    });
    for (size_t i = 0; i < m_listed.size(); ++i) {
        Listed& listed = m_listed[i];
        const std::string folder = listed.file.shown;
        listed.file.shown += Utf8(names[i].data(), uint32_t(names[i].size()));
        if (listed.file.sizeGuessed && listed.file.kind != KindText(kKindFound)) ++m_totals.guessed;
        if (!listed.failure.empty()) {
            ++m_totals.failed;
            m_totals.failures.push_back(listed.file.shown + " (" + listed.failure + ")");
        }
        m_listener.Listed(listed.file);
        ListSideFiles(listed.streams, names[i], folder, m_relaxedNames, listed.file, m_totals, m_listener);
        m_totals.bytes = SaturatingAdd(m_totals.bytes, uint64_t(listed.file.size > 0 ? listed.file.size : 0));
    }
    m_done += m_listed.size();
    if (!m_slotRows.empty()) m_reportedRows = size_t(m_slotRows.back()) + 1;
    m_listed.clear();
    m_slotRows.clear();
    m_inBatch = 0;
}

void VolumeRoad::AddToBatch(uint32_t index, const SFsEnumEntry* entry)
{
    const auto* n = static_cast<const SFsEnumName*>(m_fs->GetName());
    const auto* locator = static_cast<const uint8_t*>(m_fs->GetLocator());
    BatchFile f;
    f.row = index;
    f.slot = m_inBatch;
    f.name = TargetNameOf(index, n->chars, n->length);
    f.size = entry->size;
    f.modified = entry->modificationTime;
    m_batchFiles.push_back(std::move(f));
    m_batchLocators.insert(m_batchLocators.end(), locator, locator + m_locatorSize);
}

// The target name of the file at row `index`, whose found name the
// enumerator now gives: the one the first pass made of the same name, or
// made afresh.
std::u16string VolumeRoad::TargetNameOf(uint32_t index, const char16_t* chars, uint32_t length) const
{
    if (index < m_fileNameSources.size() && m_fileNameSources[index] != 0 &&
        m_fileNameSources[index] == FoundNameDigest(chars, length)) {
        const uint32_t start = index == 0 ? 0 : m_fileNameEnds[index - 1];
        return m_fileNames.substr(start, m_fileNameEnds[index] - start);
    }
    return TargetComponent(chars, length);
}

// The last pass of one process: each file as the enumerator gives it
// again, listed, or recovered in its batch, in entry order. `who` is -1
// for this process, else the number of the worker running it.
bool VolumeRoad::LastPass(int who, int pipe)
{
    m_batchNumber = 0;
    m_inBatch = 0;
    size_t at = 0;
    if_ptr<IRInterface> streams(who < 0 ? m_fs->QueryInterface(IID_IRFsEnumStreams) : nullptr);
    // A listing asks what the disk holds of its files one by one: the
    // objects below them (the volume, the image) are asked their size and
    // kind once for the pass.
    const std::unique_ptr<ScopedIoFactsMemo> facts(m_options.list ? new ScopedIoFactsMemo : nullptr);
    m_fs->Rewind();
    while (m_fs->Next()) {
        if (at >= m_rows.size() || !SameRow(RowOf(m_fs.get()), m_rows[at])) {
            // The files read so far are those listed first: they end their
            // batch; the rest are no longer known to be what was listed.
            m_stopped = kReadDifferently;
            if (m_options.list && m_inBatch != 0) ListBatch();
            if (m_inBatch != 0) EndBatch(who, pipe);
            return false;
        }
        const uint32_t index = uint32_t(at++);
        const Row& e = m_rows[index];
        if (e.kind == 0) continue;
        const auto* entry = static_cast<const SFsEnumEntry*>(m_fs->GetEntry());
        if (m_options.list) {
            m_slotRows.push_back(index);
            ListFile(index, entry, static_cast<IRFsEnumStreams*>(streams.get()));
            if (++m_inBatch == m_batch) ListBatch();
            continue;
        }
        // The side files of the file's named streams count among the files
        // written, as a listing counts them.
        if (who < 0) {
            m_slotRows.push_back(index);
            m_totals.streams +=
                SideStreamsOf(m_fs.get(), static_cast<IRFsEnumStreams*>(streams.get()),
                              static_cast<const uint8_t*>(m_fs->GetLocator()), m_locatorSize, m_relaxedNames)
                    .size();
        }
        if (Owns(e, who)) AddToBatch(index, entry);
        if (++m_inBatch == m_batch && !EndBatch(who, pipe)) return false;
    }
    if (at != m_rows.size()) m_stopped = kReadDifferently;
    if (m_options.list && m_inBatch != 0) ListBatch();
    if (m_inBatch != 0 && !EndBatch(who, pipe)) return false;
    return at == m_rows.size() && !Interrupted(m_options);  // an interrupt in the last batch stopped it too
}

// Counts each file of the volume not yet reported failed, out of its kind,
// so that the summary counts what was listed or written: one failure for
// them all, with the reason.
void VolumeRoad::CountUnreported(const std::string& why)
{
    uint64_t left = 0;
    for (size_t i = m_reportedRows; i < m_rows.size(); ++i) {
        const uint8_t kind = m_rows[i].kind;
        if (kind == 0) continue;
        uint64_t& counted = kind == kKindFound ? m_totals.found : kind == kKindLive ? m_totals.live : m_totals.deleted;
        counted -= counted > 0 ? 1 : 0;
        ++left;
    }
    if (left == 0 && m_sorted) return;
    const uint64_t failed = std::max<uint64_t>(left, 1);
    m_totals.failed += failed;
    const char* what = m_options.list ? " not listed: " : " not written: ";
    m_totals.failures.push_back(
        m_volume.label + " (" +
        (left == 0 ? std::string("its files") + what : std::to_string(left) + (left == 1 ? " file" : " files") + what) +
        (why.empty() ? std::string("the volume could not be read to its end") : why) + ")");
}
