// A volume's road: the worker processes that write a large volume's files
// beside this one, and the files they may write in any order.
#include "tools/recover/volume_road.h"

#include <algorithm>
#include <cstdio>

#include "engine/io/target_names.h"
#include "engine/runtime/status_codes.h"
#include "platform/ipc/child_process.h"
#include "platform/ipc/worker_process.h"
#include "platform/win32/process_cpus.h"
#include "tools/recover/road_worker_protocol.h"

using namespace volume_road;

namespace {

// Marks the files of a volume that may be written in any order beside the
// others: its target folder is known, holds no name that binds it, and no
// other file of the volume there has the same name key. Whichever order
// such files are written in, each ends under the same name as in entry
// order, since no other file of the run can take or be given its name.
void MarkFilesFreeOfOrder(std::vector<Row>& rows, const std::vector<uint64_t>& nameKeys,
                          const std::vector<uint64_t>& folders)
{
    std::vector<uint64_t> bound, keys;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].kind == 0 || folders[i] == 0) continue;
        if ((rows[i].marks & kRowBindsFolder) != 0) bound.push_back(folders[i]);
        keys.push_back(MixOrderKey(folders[i], nameKeys[i]));
    }
    std::sort(bound.begin(), bound.end());
    std::sort(keys.begin(), keys.end());
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].kind == 0 || folders[i] == 0 || std::binary_search(bound.begin(), bound.end(), folders[i]))
            continue;
        const auto same = std::equal_range(keys.begin(), keys.end(), MixOrderKey(folders[i], nameKeys[i]));
        if (same.second - same.first == 1) rows[i].marks |= kRowFree;
    }
}

std::atomic<uint64_t> g_workersStarted{0};

}  // namespace

uint64_t TakeRoadWorkersStarted() { return g_workersStarted.exchange(0); }

uint32_t RoadWorkersForCpus(uint32_t cpus) { return cpus > 1 ? std::min(cpus - 1, 7u) : 0; }

uint32_t RoadWorkersForThisProcess() { return RoadWorkersForCpus(GetProcessCpuCount()); }

std::vector<bool> RoadFilesFreeOfOrder(const std::vector<std::pair<uint64_t, std::u16string>>& files)
{
    std::vector<Row> rows(files.size());
    std::vector<uint64_t> nameKeys, folders;
    for (size_t i = 0; i < files.size(); ++i) {
        bool binds = false;
        nameKeys.push_back(TargetNameOrderKey(files[i].second, &binds));
        folders.push_back(files[i].first);
        rows[i].kind = kKindLive;
        if (binds) rows[i].marks |= kRowBindsFolder;
    }
    MarkFilesFreeOfOrder(rows, nameKeys, folders);
    std::vector<bool> free;
    for (const Row& row : rows) free.push_back((row.marks & kRowFree) != 0);
    return free;
}

// Each worker is a copy of this process as it stands: the volume, its rows
// and folders; it runs the same last pass and writes its share, and the
// share of a worker that cannot be started is left to this process.
void VolumeRoad::StartWorkers()
{
    MarkFilesFreeOfOrder(m_rows, m_nameKeys, m_folderIdentities);
    const uint64_t workers = m_options.workers;
    const uint64_t batches = (m_wantedCount + m_batch - 1) / m_batch;
    m_chunksPerBatch = size_t(std::min<uint64_t>(workers, (workers + batches - 1) / batches));
    m_chunkFiles = (m_batch + m_chunksPerBatch - 1) / m_chunksPerBatch;
    m_workers.resize(size_t(std::min<uint64_t>(workers, batches * m_chunksPerBatch)));
    std::fflush(nullptr);
    for (size_t w = 0; w < m_workers.size(); ++w) {
        const auto work = [this, w](int pipe) {
            // The pipes of the workers before it are this process's to
            // read: a worker holds none, so that each pipe ends when this
            // process closes it.
            for (size_t k = 0; k < w; ++k) ipc::CloseDescriptor(m_workers[k].fd);
            m_inWorker = true;
            return LastPass(int(w), pipe) ? 0 : 1;
        };
        if (ipc::StartWorkerProcess(work, &m_workers[w])) g_workersStarted.fetch_add(1);
    }
}

size_t VolumeRoad::WorkerOf(uint64_t batchNumber, size_t chunk) const
{
    return size_t((batchNumber * m_chunksPerBatch + chunk) % m_workers.size());
}

// Whether the process `who` (-1 this one, else a worker's number) writes
// the file: this process writes the files bound to entry order and those
// of a worker that could not start or has ended.
bool VolumeRoad::Owns(const Row& e, int who) const
{
    if (m_workers.empty()) return true;
    const bool free = (e.marks & kRowFree) != 0;
    const size_t to = WorkerOf(m_batchNumber, m_inBatch / m_chunkFiles);
    return who < 0 ? !free || m_workers[to].pid <= 0 : free && to == size_t(who);
}

// A worker writes its files of the batch and sends a message for each
// chunk of its own; a batch holds at most one.
bool VolumeRoad::SendOwnChunks(int who, int pipe)
{
    std::vector<Outcome> states;
    for (size_t chunk = 0; chunk < ChunksOfBatch(); ++chunk) {
        if (WorkerOf(m_batchNumber, chunk) != size_t(who)) continue;
        if (!ResolveBatch(states)) return false;
        WorkerMessage message;
        for (size_t i = 0; i < states.size(); ++i) {
            const BatchFile& f = m_batchFiles[i];
            const Outcome& o = states[i];
            message.Add({{f.slot, o.state, o.written, o.holes, f.size, f.modified}, m_shown[i], m_targets[i], o.text});
        }
        const std::string bytes = message.Take();
        if (!ipc::WriteToPipe(pipe, bytes.data(), bytes.size())) return false;
    }
    return true;
}

// Fills the places of the batch that worker `w` wrote from its message of
// one chunk; false when it sent none (it ended, or this process was
// interrupted) or sent what does not fit the batch.
bool VolumeRoad::TakeWorkerChunk(ipc::WorkerProcess& w)
{
    const auto keepWaiting = [this] { return !Interrupted(m_options); };
    if (!ReceiveWorkerMessage(w, keepWaiting, m_received)) return false;
    return ReadWorkerMessage(m_received, [this](const WorkerFileReport& file) {
        const WorkerFileOutcome& o = file.outcome;
        if (o.slot >= m_ended.size() || m_ended[o.slot].set) return false;
        Ended& e = m_ended[o.slot];
        e.set = true;
        e.shown = file.shown;
        e.target = file.target;
        e.size = o.size;
        e.modified = o.modified;
        e.outcome.state = o.state;
        e.outcome.written = o.written;
        e.outcome.holes = o.holes;
        e.outcome.text = file.text;
        return true;
    });
}

// The workers' files of the batch, each chunk from its worker; a worker
// that sends no more is ended and not awaited again, and a file its
// worker did not report failed: it may lie on the target in any state.
// False when an interrupt ended the wait.
bool VolumeRoad::TakeWorkersChunks()
{
    for (size_t chunk = 0; chunk < ChunksOfBatch(); ++chunk) {
        ipc::WorkerProcess& w = m_workers[WorkerOf(m_batchNumber, chunk)];
        if (w.pid > 0 && !TakeWorkerChunk(w)) {
            if (Interrupted(m_options)) return false;
            ipc::EndWorker(w);
        }
    }
    for (Ended& e : m_ended) {
        if (e.set) continue;
        e.set = true;
        e.shown = ShownFolderOf(e.row, FolderPathOf(e.row, KindFolderOf(m_rows[e.row].kind), nullptr)) + "[id " +
                  std::to_string(m_rows[e.row].id) + "]";
        e.outcome.state = kStatusFailed;
        e.outcome.text = "the process that wrote it ended before it reported";
    }
    return true;
}
