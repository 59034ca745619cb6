// A volume's road: its batches of files written through one set recoverer
// run each, and the names they are written under.
#include "tools/recover/volume_road.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/io/multiple_file_recover.h"
#include "engine/io/single_file_recover.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_id.h"
#include "engine/objects/interface_ids.h"
#include "engine/runtime/status_codes.h"

using namespace volume_road;

namespace {

std::atomic<uint64_t> g_cancelsSent{0};

// While one lives, an interrupt cancels the run of the set recoverer it
// watches, so that the file being written stops at its next piece instead
// of running to its end; each set watched after the interrupt is cancelled
// too. The interrupt is a flag a signal sets, which can wake nothing: it
// is looked at every few milliseconds, well within the second a user
// waits. One watcher serves the runs of a batch: a thread started and
// joined for every run cost a worker more than its small files did.
class StopWatch {
public:
    explicit StopWatch(const std::atomic<bool>* interrupted)
    {
        if (interrupted == nullptr) return;
        m_thread = std::thread([this, interrupted] {
            std::unique_lock<std::mutex> guard(m_lock);
            uint64_t cancelled = 0;
            while (!m_ended) {
                if (m_set != nullptr && m_watched != cancelled && interrupted->load()) {
                    m_set->Cancel();
                    cancelled = m_watched;
                    g_cancelsSent.fetch_add(1);
                }
                m_wake.wait_for(guard, std::chrono::milliseconds(20));
            }
        });
    }
    ~StopWatch()
    {
        if (!m_thread.joinable()) return;
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            m_ended = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    StopWatch(const StopWatch&) = delete;
    StopWatch& operator=(const StopWatch&) = delete;

    // The set an interrupt cancels from now on; null before the set goes.
    void Watch(IRFileRecover* set)
    {
        if (!m_thread.joinable()) return;
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            m_set = set;
            ++m_watched;
        }
        m_wake.notify_one();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_ended = false;
    IRFileRecover* m_set = nullptr;  // not owned; guarded by m_lock
    uint64_t m_watched = 0;          // counts the sets watched, guarded by m_lock
    std::thread m_thread;
};

}  // namespace

uint64_t RoadCancelsSent() { return g_cancelsSent.load(); }

namespace {

// A worker sends no file's data and runs its files in sets of at most
// kWorkerRunFiles: each set holds its files' open sources until it
// ends, and a worker's files meet no other file of the run, so how
// they are grouped changes nothing but the memory they hold.
constexpr size_t kWorkerRunFiles = 64;

}  // namespace

// The set recoverer's records of this process's files of the batch: their
// targets, times and shown folders (each round of names sets the shown
// names of the files it tries, the first round those of all).
void VolumeRoad::MakeBatch()
{
    const size_t count = m_batchFiles.size();
    m_records.assign(count, RecoverFileRecord{});
    m_targets.assign(count, std::u16string());
    m_infos.assign(count, RecoverFileInfo{});
    m_shown.assign(count, std::string());
    m_nameStarts.assign(count, 0);
    m_shownFolders.assign(count, std::string());
    for (size_t i = 0; i < count; ++i) {
        const BatchFile& f = m_batchFiles[i];
        const std::u16string& kindFolder = KindFolderOf(m_rows[f.row].kind);
        const std::u16string folderPath = FolderPathOf(f.row, kindFolder, nullptr);
        m_targets[i] = kindFolder + folderPath + f.name;
        m_nameStarts[i] = m_targets[i].size() - f.name.size();
        if (f.modified != 0) {
            m_infos[i].flags = 0x80000;
            m_infos[i].lastWriteTime = int64_t(f.modified);
        }
        m_shownFolders[i] = ShownFolderOf(f.row, folderPath);
        RecoverFileRecord& r = m_records[i];
        r.options = kRoadRecoverOptions;
        r.targetPath = m_targets[i].c_str();
        r.info = &m_infos[i];
        r.fileSystem = m_fs.get();
        r.fileKey = m_batchLocators.data() + i * m_locatorSize;
        r.fileKeyLength = m_locatorSize;
    }
}

// What the file at `i` of a set recoverer's run came to; in a worker
// without the data it read, which stays in this process.
Outcome VolumeRoad::OutcomeOf(IRFileRecover* set, size_t i) const
{
    Outcome outcome;
    if_ptr<IRSingleFileRecover> item(set->GetItem(nullptr, nullptr, int32_t(i)));
    if (!item) return outcome;
    outcome.state = item->GetState();
    int64_t written = 0;
    if (item->GetInfo(DI_SIZE, CBufRef(&written, 8)) && written > 0) outcome.written = written;
    int64_t holes = 0;
    if (item->GetInfo(DI_REC_HOLE_BYTES, CBufRef(&holes, 8)) && holes > 0 && holes <= written) outcome.holes = holes;
    char16_t text[256] = {};
    if (outcome.state != 0 && item->GetInfo(DI_OP_STATUS_TXT, CBufRef(text, sizeof text - 2)) && text[0] != 0)
        outcome.text = Utf8(text, uint32_t(std::char_traits<char16_t>::length(text)));
    RecoverFileRecord record;
    item->GetRecord(&record, nullptr);
    if (record.sourceObject != nullptr && !m_inWorker)
        outcome.data.attach(static_cast<IRIO*>(record.sourceObject->QueryInterface(IID_IRIO)));
    return outcome;
}

// The outcomes of the files at the indexes after one run of a set
// recoverer (in a worker, a run per group); empty when none could be made.
std::vector<Outcome> VolumeRoad::RunSet(const std::vector<size_t>& indexes)
{
    std::vector<Outcome> outcomes;
    const size_t group = m_inWorker ? kWorkerRunFiles : indexes.size();
    StopWatch watch(m_options.interrupted);
    for (size_t from = 0; from < indexes.size(); from += group) {
        const size_t to = std::min(indexes.size(), from + group);
        if_ptr<IRFileRecover> set(CreateFileRecover(nullptr, m_vfs));
        if (!set) return std::vector<Outcome>();
        std::vector<RecoverFileRecord> batchRecords;
        batchRecords.reserve(to - from);
        for (size_t i = from; i < to; ++i) batchRecords.push_back(m_records[indexes[i]]);
        set->SetFiles(batchRecords.data(), uint32_t(batchRecords.size()));
        watch.Watch(set.get());
        set->RecoverAll();
        watch.Watch(nullptr);
        for (size_t i = 0; i < batchRecords.size(); ++i) {
            outcomes.push_back(OutcomeOf(set.get(), i));
            // A file the interrupt stopped is cut short: it is taken
            // away, as the files after it are never made.
            if (outcomes.back().state == kStatusCancelled && m_vfs != nullptr) {
                m_vfs->DeleteItem(batchRecords[i].targetPath);
                outcomes.back().written = 0;
                outcomes.back().holes = 0;
                outcomes.back().text = "interrupted; what was written of it is removed";
            }
        }
    }
    return outcomes;
}

// Recovers this process's files of the batch: the outcome of each, in
// their order; false when no set recoverer could be had. A file whose
// target exists (another of the same name in the same folder, or an
// earlier run's) is written under the wizard's unique names,
// "<name>.Id_<id>.<ext>" and then with a counter, as its "Rename All"
// answer would.
bool VolumeRoad::ResolveBatch(std::vector<Outcome>& states)
{
    const size_t count = m_batchFiles.size();
    states.clear();
    if (count == 0) return true;
    MakeBatch();
    states.resize(count);
    std::vector<std::u16string> own(count), names;
    std::vector<uint64_t> ids(count);
    for (size_t i = 0; i < count; ++i) {
        own[i] = m_batchFiles[i].name;
        ids[i] = uint64_t(m_rows[m_batchFiles[i].row].id);
    }
    bool first = true;
    return NameInRounds(own, ids, names, [&](const std::vector<size_t>& indexes, std::vector<bool>& taken) {
        taken.assign(indexes.size(), false);
        // An interrupt leaves the files whose names were taken as they ended.
        if (!first && Interrupted(m_options)) return true;
        first = false;
        for (size_t i : indexes) {
            std::u16string& target = m_targets[i];
            target.resize(m_nameStarts[i]);
            target += names[i];
            m_records[i].targetPath = target.c_str();
            m_shown[i] = m_shownFolders[i] + Utf8(names[i].data(), uint32_t(names[i].size()));
        }
        std::vector<Outcome> outcomes = RunSet(indexes);
        if (outcomes.size() != indexes.size()) return false;
        for (size_t k = 0; k < indexes.size(); ++k) {
            taken[k] = outcomes[k].state == kStatusFileExists;
            states[indexes[k]] = std::move(outcomes[k]);
        }
        return true;
    });
}
