// quillrecover: drives the engine whole from the command line, for the
// end-to-end tests and the benchmarks: a source (disk or partition image,
// or a block device) joins a fresh drive array read-only, its partitions
// and their file systems are recognised, an optional detailed scan adds
// the partitions an analysis recognises and the files found by signature,
// and every listed file is recovered into the target through the engine's
// recovery writer, or only listed.
//
//   quillrecover [--scan] [--save-scn F | --load-scn F] [--fs all|ntfs|fat|found] SOURCE TARGET
//   quillrecover [--scan | --load-scn F] [--fs ...] --list SOURCE
//   quillrecover --help
//
// Exit status: 0 all recovered, 1 some files failed (listed with their
// status, its text, and the bytes written of an incomplete file) or the
// scan could not be saved, 2 bad input (a source in which nothing is
// recognised or whose volumes yield nothing too, a scan file whose structure
// fails or that belongs to another disk), 3 interrupted. The summary's byte
// total is the bytes the recovered files hold, of them the holes passed over
// and not written said apart (the sizes listed with --list).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/drives/computer_lookups.h"
#include "engine/drives/drive_array.h"
#include "engine/drives/simple_progress.h"
#include "engine/io/vfs_over_abs_lib.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_id.h"
#include "engine/objects/interface_ids.h"
#include "engine/runtime/status_codes.h"
#include "engine/drives/computer_wnt.h"
#include "platform/win32/win_errors.h"
#include "engine/scan/scan_info_file.h"
#include "engine/scan/scan_interfaces.h"
#include "engine/scan/scan_source_check.h"
#include "platform/ipc/worker_process.h"
#include "engine/drives/ldm_volume_facts.h"
#include "tools/recover/recovery_road.h"
#include "tools/recover/scan_file_save.h"

namespace {

// The stop flag lies in a page shared with the road's worker processes, so
// that an interrupt that reaches any of them stops them all at once.
std::atomic<bool>& SharedStopFlag()
{
    static std::atomic<bool>* flag = [] {
        void* page = ipc::MapPageSharedWithWorkers(sizeof(std::atomic<bool>));
        static std::atomic<bool> own{false};
        return page != nullptr ? new (page) std::atomic<bool>(false) : &own;
    }();
    return *flag;
}

std::atomic<bool>& g_interrupted = SharedStopFlag();

// What the run is doing, for the line an interrupt prints.
enum RunPhase : int { kPhaseScan = 0, kPhaseList = 1, kPhaseWrite = 2 };
std::atomic<int> g_phase{kPhaseScan};

// One line at the first signal, fitting what is being done; the run stops
// at its next step, and the file being written with it.
void OnSignal(int)
{
    if (!g_interrupted.exchange(true)) {
        static const char scanning[] = "quillrecover: interrupted, stopping the scan\n";
        static const char listing[] = "quillrecover: interrupted, the listing ends here\n";
        static const char writing[] =
            "quillrecover: interrupted, stopping the file being written (what was written of it is removed)\n";
        const int phase = g_phase.load();
        const char* line = phase == kPhaseScan ? scanning : phase == kPhaseList ? listing : writing;
        const size_t length = phase == kPhaseScan   ? sizeof scanning - 1
                              : phase == kPhaseList ? sizeof listing - 1
                                                    : sizeof writing - 1;
        [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, line, length);
    }
}

struct Options {
    bool scan = false;
    bool list = false;
    std::string saveScn;
    std::string loadScn;
    std::string fs = "all";
    std::string source;
    std::string target;
};

// The folders of the target that this run made, top first, so that a run
// refused after making them takes them away again (each only while empty).
class CreatedFolders {
public:
    bool Make(const std::string& target)
    {
        std::vector<std::string> missing;
        struct stat st {};
        for (std::filesystem::path p = target; !p.empty() && lstat(p.c_str(), &st) != 0; p = p.parent_path()) {
            missing.push_back(p.string());
            if (p == p.parent_path()) break;
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            if (mkdir(it->c_str(), 0777) == 0)
                m_made.push_back(*it);
            else if (errno != EEXIST)
                return false;
        }
        return true;
    }
    // A scan file begun in one of them goes first, so that they are empty.
    void Holding(ScanFileSave* scanFile) { m_scanFile = scanFile; }
    void Undo()
    {
        if (m_scanFile != nullptr) m_scanFile->Abandon();
        for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) rmdir(it->c_str());
        m_made.clear();
    }

private:
    std::vector<std::string> m_made;
    ScanFileSave* m_scanFile = nullptr;
};

const char kUsage[] =
    "usage: quillrecover [--scan] [--save-scn F | --load-scn F] [--fs all|ntfs|fat|found] SOURCE TARGET\n"
    "       quillrecover [--scan | --load-scn F] [--fs all|ntfs|fat|found] --list SOURCE\n"
    "       quillrecover --help\n"
    "SOURCE, a disk or partition image or a block device, is read only; TARGET, a folder on\n"
    "no device related to SOURCE, is made when missing. --scan adds a detailed scan's\n"
    "partitions and the files found by signature; --save-scn F keeps that scan (with --scan),\n"
    "--load-scn F reuses one of the same source; --fs picks the kind of volume; --list prints\n"
    "the files instead of writing them (kind, size, time, path; a size followed by \"?\" is a\n"
    "guess: the found file's format marked no end). Exit status: 0 all recovered, 1 some\n"
    "files failed or the scan could not be saved, 2 bad input, 3 interrupted.\n";

int Usage(const char* why)
{
    std::fprintf(stderr, "quillrecover: %s\n", why);
    std::fputs(kUsage, stderr);
    return 2;
}

// Why a SOURCE cannot be opened, or empty when it can be tried: it must be
// a regular file or a block device that this process may read.
std::string SourceProblem(const std::string& source)
{
    struct stat st {};
    if (stat(source.c_str(), &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "a folder, not a disk or an image";
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) return "not a disk or an image";
    const int fd = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    close(fd);
    return std::string();
}

// What is wrong with a scan information file, from the status its check
// or its load answered; `where` is the faulty record's offset (-1: none).
std::string ScanFileDamage(uint32_t status, int64_t where)
{
    const std::string at = where >= 0 ? " at byte " + std::to_string(where) : std::string();
    char code[16];
    std::snprintf(code, sizeof code, "%08X", status);
    switch (status) {
    case kStatusScanFileTooShort:
        return "it is too short to be a scan information file";
    case kStatusScanFileSignature:
        return "it is not a scan information file (its first bytes are not the signature)";
    case kStatusScanFileVersion:
        return "it was written in a version of the format this program does not read";
    case kStatusScanRecordTooSmall:
        return "the record" + at + " is shorter than a record's header";
    case kStatusScanRecordCut:
        return "it ends inside the record" + at;
    case kStatusScanRecordRejected:
        return "the record" + at + " fails its CRC";
    case kStatusReadFailed:
        return "it cannot be read";
    default:
        return "its records cannot be loaded (status 0x" + std::string(code) + ")";
    }
}

// Removes `top` and the folders below it that hold nothing, deepest
// first; a folder holding a file stays, and so does every folder above it.
void RemoveEmptyFolders(const std::string& top)
{
    namespace fs = std::filesystem;
    std::error_code error;
    std::vector<std::string> folders{top};
    for (fs::recursive_directory_iterator it(top, error), end; !error && it != end; it.increment(error))
        if (it->is_directory(error) && !it->is_symlink(error)) folders.push_back(it->path().string());
    std::sort(folders.begin(), folders.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& folder : folders) rmdir(folder.c_str());
}

// Why TARGET cannot take the recovered files, or empty when it can: it is
// made where missing and must then be a folder this process may write.
std::string TargetProblem(CreatedFolders& created, const std::string& target)
{
    errno = 0;
    if (!created.Make(target)) return std::strerror(errno != 0 ? errno : EINVAL);
    struct stat st {};
    if (stat(target.c_str(), &st) != 0) return std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return "not a folder";
    if (access(target.c_str(), W_OK) != 0) return std::strerror(errno);
    return std::string();
}

std::string UtcText(uint64_t fileTime)
{
    if (fileTime == 0) return "-";
    const int64_t seconds = int64_t(fileTime / 10000000ULL) - 11644473600LL;
    const time_t t = time_t(seconds);
    struct tm parts {};
    if (gmtime_r(&t, &parts) == nullptr) return "-";
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

// Progress to stderr at most once a second.
class Reporter {
public:
    void Maybe(const std::string& line)
    {
        const auto now = std::chrono::steady_clock::now();
        if (now - m_last < std::chrono::seconds(1)) return;
        m_last = now;
        std::fprintf(stderr, "%s\n", line.c_str());
    }

private:
    std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
};

// The local VFS of the target, which after an interrupt makes no file and
// no folder: the file being written is finished, the files after it in
// its batch fail at once without a trace on the target, and the run stops.
class CStoppingVfs final : public CRVfsOverAbsLib {
public:
    CStoppingVfs() noexcept : CRVfsOverAbsLib(nullptr) {}

    IRIOSequential* OpenFile(void* reserved, const char16_t* path, uint32_t openFlags,
                             uint32_t* osError) noexcept override
    {
        if ((openFlags & (kVfsOpenWrite | kVfsOpenCreate)) != 0 && g_interrupted.load()) {
            if (osError != nullptr) *osError = ERROR_CANCELLED;
            return nullptr;
        }
        return CRVfsOverAbsLib::OpenFile(reserved, path, openFlags, osError);
    }
    uint32_t CreateFolder(const char16_t* path) noexcept override
    {
        return g_interrupted.load() ? uint32_t(ERROR_CANCELLED) : CRVfsOverAbsLib::CreateFolder(path);
    }

private:
    ~CStoppingVfs() override = default;
};

// Prints a listing's lines and the recovery's progress.
class ToolListener final : public RoadListener {
public:
    ToolListener(Reporter& reporter, std::chrono::steady_clock::time_point start) : m_reporter(reporter), m_start(start)
    {
    }

    void Listed(const RoadFile& file) override
    {
        // A guessed size is marked by a "?" right after it, in the same
        // column width: the size field stays one word that reads as a number.
        std::printf(file.sizeGuessed ? "%-7s %11lld? %s %s\n" : "%-7s %12lld %s %s\n", file.kind,
                    static_cast<long long>(file.size), UtcText(file.modified).c_str(), file.shown.c_str());
    }
    void Progress(const RoadVolume& volume, uint64_t done, uint64_t count, const RoadTotals& totals) override
    {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        m_reporter.Maybe("recovering " + volume.label + ": " + std::to_string(done) + "/" + std::to_string(count) +
                         " files, " +
                         std::to_string(uint64_t(double(totals.bytes) / 1e6 / (seconds > 0 ? seconds : 1))) + " MB/s");
    }

private:
    Reporter& m_reporter;
    const std::chrono::steady_clock::time_point m_start;
};

// Runs a long engine call on a thread of its own and reports its progress.
template <class Call>
bool RunWithProgress(IRInterface* object, const char* what, Call call, Reporter& reporter)
{
    // The worker's end wakes the wait at once: the phase costs no more
    // than its own work, however short it is.
    std::mutex lock;
    std::condition_variable ended;
    bool finished = false;
    bool started = false;
    std::thread worker([&] {
        const bool result = call();
        std::lock_guard<std::mutex> guard(lock);
        started = result;
        finished = true;
        ended.notify_one();
    });
    if_ptr<IRProgressSimple> progress(static_cast<IRProgressSimple*>(object->QueryInterface(IID_IRProgressScan)));
    const auto begin = std::chrono::steady_clock::now();
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(lock);
            if (ended.wait_for(guard, std::chrono::milliseconds(100), [&] { return finished; })) break;
        }
        if (g_interrupted.load() && progress) progress->Cancel();
        if (progress) {
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            const double mb = double(progress->GetDone()) / 1e6;
            reporter.Maybe(std::string(what) + " " + std::to_string(progress->GetTotalProgress() * 100 / 65535) +
                           "%, " + std::to_string(uint64_t(mb / (seconds > 0 ? seconds : 1))) + " MB/s");
        }
    }
    worker.join();
    return started;
}

// Reads the arguments into *options; answers -1 when the road is to run,
// else the exit status (the usage asked for, or refused arguments). "--"
// ends the options: what follows it is SOURCE and TARGET whatever it
// starts with. An argument the run would not use is refused or said, never
// passed over in silence.
int ReadArguments(int argc, char** argv, Options* options)
{
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (optionsEnded || a.rfind("-", 0) != 0 || a == "-") {
            positional.push_back(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--scan") {
            options->scan = true;
        } else if (a == "--list") {
            options->list = true;
        } else if (a == "--save-scn" || a == "--load-scn" || a == "--fs") {
            if (i + 1 >= argc) return Usage(("missing value after " + a).c_str());
            (a == "--save-scn" ? options->saveScn : a == "--load-scn" ? options->loadScn : options->fs) = argv[++i];
        } else {
            return Usage(("unknown option " + a).c_str());
        }
    }
    if (positional.size() < (options->list ? 1u : 2u))
        return Usage(options->list ? "SOURCE is required" : "SOURCE and TARGET are required");
    if (positional.size() > 2)
        return Usage(("one SOURCE and one TARGET are taken; not used: " + positional[2]).c_str());
    if (!options->saveScn.empty() && !options->loadScn.empty())
        return Usage("--save-scn and --load-scn exclude each other");
    if (options->scan && !options->loadScn.empty())
        return Usage("--scan and --load-scn exclude each other: --load-scn reuses a saved scan instead of scanning");
    if (!options->saveScn.empty() && !options->scan) return Usage("--save-scn keeps a scan: it needs --scan");
    if (options->fs != "all" && options->fs != "ntfs" && options->fs != "fat" && options->fs != "found")
        return Usage(("unknown --fs value " + options->fs + " (exFAT volumes are among --fs fat)").c_str());
    // A listing writes nothing: a TARGET given with it is said unused (and
    // not made), so that nobody looks for files there.
    if (options->list && positional.size() == 2)
        std::fprintf(stderr, "quillrecover: --list writes nothing: TARGET %s is not used\n", positional[1].c_str());
    options->source = positional[0];
    if (positional.size() == 2 && !options->list) options->target = positional[1];
    return -1;
}

// The road of one run, in the order Run takes its steps: the source, the
// scan file and the target are checked before anything is made; the source
// joins a drive array; a scan file is begun; a listing with a scan lists
// the table's volumes first; the scan is made or loaded, and analysed; the
// volumes are listed and each is recovered (or listed); a run that found
// nothing is refused; the scan file takes its name; the summary is said.
// Each step answers kGoOn, or the exit status the run ends with; a run
// refused after making the target's folders takes them away again.
// "member Disk5-01 on Disk5 is missing" and the like; members whose
// partition records the group's database lost are counted.
std::string LdmMissingText(IRDriveArray* array, const LdmVolumeFacts& ldm)
{
    std::string members;
    for (const LdmVolumeMember& m : ldm.missing)
        members +=
            (members.empty() ? "" : ", ") + RoadObjectName(array, m.partition) + " on " + RoadObjectName(array, m.disk);
    const bool one = ldm.missing.Count() == 1;
    std::string text =
        members.empty() ? "" : (one ? "member " : "members ") + members + (one ? " is missing" : " are missing");
    if (ldm.unrecorded != 0)
        text += (text.empty() ? "" : "; ") + std::to_string(ldm.unrecorded) +
                (ldm.unrecorded == 1 ? " member is missing: its record" : " members are missing: their records") +
                " in the disk group's database cannot be read";
    return text;
}

// A volume of a dynamic disk group whose member it cannot do without lies
// on a disk that is not at hand reads as filler there: none of its files is
// written as recovered. Each such volume is said, with its missing members,
// and counted as a failure; the others are kept.
std::vector<RoadVolume> HoldBackIncompleteLdmVolumes(IRDriveArray* array, const std::vector<RoadVolume>& volumes,
                                                     RoadTotals& totals)
{
    std::vector<RoadVolume> kept;
    const LdmVolumeFacts none;
    for (const RoadVolume& v : volumes) {
        const LdmVolumeFacts& ldm = v.ldm ? *v.ldm : none;
        if (!ldm.incomplete) {
            if (ldm.missing.Count() != 0)
                std::fprintf(stderr, "%s: %s; the volume reads whole without it\n", v.label.c_str(),
                             LdmMissingText(array, ldm).c_str());
            kept.push_back(v);
            continue;
        }
        const std::string missing = LdmMissingText(array, ldm);
        std::fprintf(stderr, "%s: %s: its files are not recovered; %s\n", v.label.c_str(), missing.c_str(),
                     ldm.missing.Count() != 0
                         ? "attach the group's missing disks to this machine and run again"
                         : "a disk of the group whose database still holds the record, attached to this machine, "
                           "gives it: attach one and run again");
        totals.failures.push_back(v.label + " (the dynamic volume is incomplete: " + missing + ")");
        ++totals.failed;
    }
    return kept;
}

// The array indexes of the objects of this machine's own disks, which are
// no part of SOURCE: [first, end), empty when they were not added.
struct MachineObjects {
    uint32_t first = 0, end = 0;
    bool Holds(int32_t index) const { return index >= 0 && uint32_t(index) >= first && uint32_t(index) < end; }
};

// Where a dynamic volume of the source misses a member, the disks attached
// to this machine join the array, opened read-only, among which the group's
// other members may be: the group's database then finds them.
// So also where the source is a dynamic disk whose database is damaged:
// the partners' copies of the group's database describe it too.
MachineObjects JoinAttachedLdmMembers(IRDriveArray* array, int32_t drive)
{
    MachineObjects machine;
    const uint32_t end = array->GetCount();
    bool missing = false;
    for (uint32_t i = uint32_t(drive); i < end && !missing; ++i) {
        LdmVolumeFacts ldm;
        if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(i), IID_IRInfos)));
        missing = (ReadLdmVolumeFacts(array, int32_t(i), &ldm) && ldm.incomplete) ||
                  (infos && (infos->GetInfoSize(DI_LDM_DB_DAMAGED) != kInfoSizeAbsent ||
                             infos->GetInfoSize(DI_LDM_DB_LOST) != kInfoSizeAbsent));
    }
    if (!missing) return machine;
    if_ptr<IRInfosRW> computer(CreateLocalComputerDefinition(nullptr));
    if (computer) array->SetDrive(computer.get(), -1, nullptr);
    machine.first = end;
    machine.end = array->GetCount();
    return machine;
}

// A dynamic volume with a member on the source, wherever its records were
// read (the source's database, or a partner's copy on the machine's disks),
// by its facts read whole (null: none could be).
bool LdmVolumeOnSource(const LdmVolumeFacts* ldm, int32_t drive)
{
    if (ldm == nullptr) return false;
    for (const LdmVolumeMember& m : ldm->present)
        if (m.disk == uint32_t(drive)) return true;
    return false;
}

// The volumes that lie on the source, not on the machine's own disks: of
// the dynamic volumes its group's database names, those with a member on
// the source (the others are volumes of the group's other disks).
std::vector<RoadVolume> SourceVolumes(int32_t drive, std::vector<RoadVolume> volumes, const MachineObjects& machine)
{
    volumes.erase(std::remove_if(volumes.begin(), volumes.end(),
                                 [&](const RoadVolume& v) {
                                     const LdmVolumeFacts* ldm = v.ldmRead ? v.ldm.get() : nullptr;
                                     if (machine.Holds(v.index) && !LdmVolumeOnSource(ldm, drive)) return true;
                                     return ldm != nullptr && !LdmVolumeOnSource(ldm, drive);
                                 }),
                  volumes.end());
    return volumes;
}

class CommandLineRoad {
public:
    explicit CommandLineRoad(Options options) : m_options(std::move(options)) {}
    int Run();

private:
    static constexpr int kGoOn = -1;
    int CheckSourceAndTarget();
    int OpenSource();
    int BeginScanFile();
    int ListTableVolumesFirst();
    int ScanOrLoad();
    int LoadScan(IRRecognize* recognize);
    int Scan(IRRecognize* recognize);
    int ListVolumes();
    int RecoverVolumes();
    int RefuseWhenNothingFound();
    int CommitScanFile();
    int Summarise();
    // Takes away what the run made and answers the usage's status with why.
    int Refuse(const std::string& why)
    {
        m_created.Undo();
        return Usage(why.c_str());
    }
    // The same for input whose arguments were right but whose content is
    // refused (a scan file, a source where nothing is found): why alone,
    // the usage would tell nothing.
    int RefuseContent(const std::string& why)
    {
        m_created.Undo();
        std::fprintf(stderr, "quillrecover: %s\n", why.c_str());
        return 2;
    }
    bool Scanned() const { return m_options.scan || !m_options.loadScn.empty(); }
    // A scan that could not be saved is said with its reason; the run ends
    // with 1.
    void Unsaved(const std::string& why)
    {
        std::fprintf(stderr, "quillrecover: the scan could not be saved to %s (%s)\n", m_options.saveScn.c_str(),
                     why.c_str());
        m_unsaved = true;
    }

    Options m_options;
    CreatedFolders m_created;
    ScanFileSave m_scanFile;
    bool m_unsaved = false;
    uint64_t m_unreadPartitions = 0;  // the partitions named whose file system could not be read
    if_ptr<IRDriveArray> m_array;
    int32_t m_drive = -1;
    MachineObjects m_machine;
    Reporter m_reporter;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    RoadOptions m_road;
    RoadTotals m_totals;
    // The volumes of the table that a listing with a scan listed before it.
    std::set<int32_t> m_listedFirst;
    bool m_recognisedAny = false;
    std::vector<std::string> m_notes, m_leftOut;
    std::vector<RoadVolume> m_volumes;
};

int CommandLineRoad::Run()
{
    for (int (CommandLineRoad::*step)() :
         {&CommandLineRoad::CheckSourceAndTarget, &CommandLineRoad::OpenSource, &CommandLineRoad::BeginScanFile,
          &CommandLineRoad::ListTableVolumesFirst, &CommandLineRoad::ScanOrLoad, &CommandLineRoad::ListVolumes,
          &CommandLineRoad::RecoverVolumes, &CommandLineRoad::RefuseWhenNothingFound, &CommandLineRoad::CommitScanFile,
          &CommandLineRoad::Summarise}) {
        const int status = (this->*step)();
        if (status != kGoOn) return status;
    }
    return kGoOn;
}

int CommandLineRoad::CheckSourceAndTarget()
{
    const std::string problem = SourceProblem(m_options.source);
    if (!problem.empty()) return Usage(("cannot open SOURCE " + m_options.source + ": " + problem).c_str());
    // The scan file is refused by the same relations as TARGET, and for
    // being SOURCE itself, before anything is opened for writing.
    if (!m_options.saveScn.empty()) {
        const std::string refused = ScanSaveRefusal(m_options.source, m_options.saveScn);
        if (!refused.empty()) return Usage(refused.c_str());
    }
    m_created.Holding(&m_scanFile);
    if (!m_options.list) {
        // The relation is asked before anything is made, of the nearest
        // folder that exists when the target does not yet.
        std::string why;
        if (TargetLiesOnSource(m_options.source.c_str(), m_options.target.c_str(), &why))
            return Usage(("TARGET lies on SOURCE (" + why + ")").c_str());
        const std::string unwritable = TargetProblem(m_created, m_options.target);
        if (!unwritable.empty())
            return Refuse("TARGET is not a writable folder: " + m_options.target + " (" + unwritable + ")");
        std::error_code error;
        m_options.target = std::filesystem::canonical(m_options.target, error).string();
    }
    return kGoOn;
}

int CommandLineRoad::OpenSource()
{
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    StartRoadEngine();
    m_array.attach(CreateDriveArray());
    m_drive = AddRoadSource(m_array.get(), m_options.source);
    if (m_drive < 0) return Refuse("cannot open SOURCE " + m_options.source + ": not a disk or an image");
    m_machine = JoinAttachedLdmMembers(m_array.get(), m_drive);
    return kGoOn;
}

// The scan file is begun before the scan, so a name that cannot be
// written costs no scan: the run is refused as bad input, with the reason,
// before anything is scanned or written. It is made beside its final name
// and takes that name only whole.
int CommandLineRoad::BeginScanFile()
{
    if (m_options.saveScn.empty()) return kGoOn;
    const std::string why = m_scanFile.Begin(m_options.saveScn);
    if (why.empty()) return kGoOn;
    return RefuseContent("the scan cannot be saved to " + m_options.saveScn + ": " + why +
                         "; nothing was scanned or recovered");
}

// A listing with a scan lists the volumes of the table first, which the
// scan does not change: an interrupt during a long scan leaves them
// listed.
int CommandLineRoad::ListTableVolumesFirst()
{
    m_reporter = Reporter();
    m_start = std::chrono::steady_clock::now();
    m_road.list = m_options.list;
    m_road.target = m_options.target;
    m_road.interrupted = &g_interrupted;
    if (!(m_options.list && m_options.scan)) return kGoOn;
    ToolListener listener(m_reporter, m_start);
    g_phase.store(kPhaseList);
    bool anyBefore = false;
    for (const RoadVolume& v :
         SourceVolumes(m_drive, ListRoadVolumes(m_array.get(), m_drive, m_options.fs, &anyBefore), m_machine)) {
        // A dynamic volume that misses a member is said and counted once the
        // scan's volumes are listed too; none of its files is listed as if
        // it were whole.
        if (v.ldmRead && v.ldm->incomplete) continue;
        RecoverRoadVolume(m_array.get(), v, m_road, nullptr, m_totals, listener);
        m_listedFirst.insert(v.index);
        if (g_interrupted.load()) return 3;
    }
    g_phase.store(kPhaseScan);
    return kGoOn;
}

int CommandLineRoad::ScanOrLoad()
{
    if (!Scanned()) return kGoOn;
    if_ptr<IRRecognize> recognize(static_cast<IRRecognize*>(m_array->GetObject(nullptr, m_drive, IID_IRRecognize)));
    if (!recognize) return RefuseContent("the source cannot be scanned");
    const int status = !m_options.loadScn.empty() ? LoadScan(recognize.get()) : Scan(recognize.get());
    if (status != kGoOn) return status;
    RunWithProgress(
        recognize.get(), "analysis", [&] { return recognize->Analyse(0); }, m_reporter);
    if (g_interrupted.load()) return m_created.Undo(), 3;
    return kGoOn;
}

int CommandLineRoad::LoadScan(IRRecognize* recognize)
{
    const std::string& file = m_options.loadScn;
    if_ptr<IRScanItemsImporterInt> importer(CreateScanItemsImporter(recognize));
    const std::u16string path = RoadEnginePath(file);
    if (!importer)
        return RefuseContent("bad scan information file " + file + ": no scan could be made to load it into");
    if (path.empty()) return RefuseContent("bad scan information file " + file + ": its name cannot be opened");
    if (FILE* readable = std::fopen(file.c_str(), "rb"))
        std::fclose(readable);
    else
        return RefuseContent("bad scan information file " + file + ": " + std::strerror(errno));
    // A damaged file is refused whole: what it still holds is not the scan
    // that was saved.
    int64_t where = 0;
    const uint32_t damage = CheckScanInfoFile(nullptr, path.c_str(), &where);
    if (damage != 0) return RefuseContent("bad scan information file " + file + ": " + ScanFileDamage(damage, where));
    const uint32_t loadStatus = importer->Load(nullptr, path.c_str());
    if (loadStatus != 0)
        return RefuseContent("bad scan information file " + file + ": " + ScanFileDamage(loadStatus, -1));
    // A scan of another disk would recover that disk's files from this
    // one's sectors: nothing is recovered then.
    if_ptr<IRInfos> sourceInfos(static_cast<IRInfos*>(m_array->GetObject(nullptr, m_drive, IID_IRInfos)));
    ScanSourceFacts recorded, actual;
    if (!ImportedScanMatchesSource(importer.get(), sourceInfos.get(), &recorded, &actual))
        return RefuseContent("the scan information file " + file +
                             " belongs to another disk (its disk: " + DescribeScanSource(recorded) + "; SOURCE " +
                             m_options.source + ": " + DescribeScanSource(actual) + ")");
    // An image file records no identity, and two images may be of one
    // size: what the scan found must still be where it found it.
    if_ptr<IRIO> sourceIo(static_cast<IRIO*>(m_array->GetObject(nullptr, m_drive, IID_IRIO)));
    if_ptr<IRScanItems> loaded(static_cast<IRScanItems*>(recognize->QueryInterface(IID_IRScanItems)));
    std::string missing;
    if (!ScanItemsStillOnSource(loaded.get(), sourceIo.get(), &missing))
        return RefuseContent("the scan information file " + file +
                             " belongs to another disk (what it recorded is not on SOURCE " + m_options.source + ": " +
                             missing + ")");
    return kGoOn;
}

int CommandLineRoad::Scan(IRRecognize* recognize)
{
    RunWithProgress(
        recognize, "scan", [&] { return recognize->ScanAll(); }, m_reporter);
    if (g_interrupted.load()) return m_created.Undo(), 3;
    // The file is written and checked now, and takes its name only when
    // the run ends neither refused nor interrupted.
    if (!m_options.saveScn.empty()) {
        const std::string why = m_scanFile.Write(recognize);
        if (!why.empty()) Unsaved(why);
    }
    return kGoOn;
}

int CommandLineRoad::ListVolumes()
{
    m_volumes = ListRoadVolumes(m_array.get(), m_drive, m_options.fs, &m_recognisedAny, &m_notes, &m_leftOut,
                                [this](uint32_t i, const LdmVolumeFacts* ldm) {
                                    return m_machine.Holds(int32_t(i)) && !LdmVolumeOnSource(ldm, m_drive);
                                });
    // A partition that could not be read points to the scan, which looks
    // for its volume by other evidence than its boot record.
    for (const std::string& note : m_notes) {
        const bool unread = note.find(kNoFileSystemRead) != std::string::npos;
        std::fprintf(stderr, "%s%s\n", note.c_str(),
                     !Scanned() && unread ? "; a detailed scan may find its files: try --scan" : "");
        m_unreadPartitions += unread ? 1 : 0;
    }
    m_volumes = HoldBackIncompleteLdmVolumes(m_array.get(), SourceVolumes(m_drive, m_volumes, m_machine), m_totals);
    // A volume the source's own database could not give came from a
    // partner's copy.
    for (const RoadVolume& v : m_volumes)
        if (m_machine.Holds(v.index))
            std::fprintf(stderr, "%s: read from the copy of the group's database on its other disks\n",
                         v.label.c_str());
    // A filter that leaves no volume says so, and what there is.
    if (m_volumes.empty() && !m_leftOut.empty()) {
        std::string found;
        for (const std::string& v : m_leftOut) found += (found.empty() ? "" : ", ") + v;
        const char* kind = m_options.fs == "ntfs"  ? "NTFS volume"
                           : m_options.fs == "fat" ? "FAT volume"
                                                   : "found files";
        return RefuseContent("no " + std::string(kind) + " in SOURCE " + m_options.source + "; found: " + found);
    }
    return kGoOn;
}

// A volume's files are written by this process and up to seven workers
// side by side, counted from the CPUs this process may run on.
int CommandLineRoad::RecoverVolumes()
{
    m_road.workers = RoadWorkersForThisProcess();
    if_ptr<IRVfs> vfs(new (std::nothrow) CStoppingVfs());
    ToolListener listener(m_reporter, m_start);
    g_phase.store(m_options.list ? kPhaseList : kPhaseWrite);
    // The volume folders this run makes hold only what it writes: an
    // interrupt takes away those of them that stay empty.
    std::vector<std::string> madeVolumeFolders;
    for (const RoadVolume& v : m_volumes) {
        if (m_listedFirst.count(v.index) != 0) continue;
        const std::string folder = m_options.target + "/" + v.label;
        struct stat st {};
        if (!m_options.list && lstat(folder.c_str(), &st) != 0) madeVolumeFolders.push_back(folder);
        RecoverRoadVolume(m_array.get(), v, m_road, vfs.get(), m_totals, listener);
        if (g_interrupted.load()) {
            for (const std::string& made : madeVolumeFolders) RemoveEmptyFolders(made);
            m_created.Undo();
            return 3;
        }
    }
    return kGoOn;
}

// Nothing to recover from (no file system, and a scan's extra found files,
// if any, hold none) is bad input, not a recovery without failures; nor is
// a volume recognised that yields not one file nor folder: its structures
// are gone where they were looked for. A volume named as recognised lists
// no files: the message says no file system whose files can be listed was
// found.
int CommandLineRoad::RefuseWhenNothingFound()
{
    bool namedOnly = false;
    for (const std::string& note : m_notes) namedOnly = namedOnly || note.find("files not listed") != std::string::npos;
    const std::string what = namedOnly ? "no file system whose files can be listed" : "no file system";
    const std::string& source = m_options.source;
    // A dynamic volume said incomplete (a member alone that holds no
    // volume's start shows no file system) is this run's failure, not bad
    // input.
    if (!m_recognisedAny && m_totals.found == 0 && m_totals.failed == 0)
        return RefuseContent(Scanned()
                                 ? what + " was found in SOURCE " + source + ", not even by the scan"
                                 : what + " was recognised in SOURCE " + source +
                                       (namedOnly ? "; this program does not list that kind's files (named above); "
                                                    "--scan looks for files by their contents only"
                                                  : "; a detailed scan may find one: try --scan"));
    if (m_totals.live + m_totals.deleted + m_totals.found + m_totals.folders + m_totals.folderEntries == 0 &&
        m_totals.failed == 0)
        return RefuseContent(Scanned()
                                 ? "nothing was found in SOURCE " + source + ", not even by the scan"
                                 : "a file system was recognised in SOURCE " + source +
                                       ", but nothing could be read from it; a detailed scan may find its files: try "
                                       "--scan");
    // A volume recognised of which nothing could be read is named, and
    // the run that passed over it, or over a partition named above whose
    // file system could not be read, does not end as a success.
    m_totals.failed += m_unreadPartitions;
    for (const auto& [index, note] : m_totals.unread) {
        std::fprintf(stderr, "%s%s\n", note.c_str(),
                     Scanned() ? "" : "; a detailed scan may find its files: try --scan");
        ++m_totals.failed;
    }
    return kGoOn;
}

int CommandLineRoad::CommitScanFile()
{
    if (m_options.saveScn.empty() || m_unsaved) return kGoOn;
    const std::string why = m_scanFile.Commit(&g_interrupted);
    if (g_interrupted.load()) return 3;
    if (!why.empty()) Unsaved(why);
    return kGoOn;
}

int CommandLineRoad::Summarise()
{
    for (const std::string& f : m_totals.failures) std::fprintf(stderr, "failed: %s\n", f.c_str());
    std::fprintf(stderr, "%s\n", RoadSummary(m_totals).c_str());
    return m_totals.failed != 0 || m_unsaved ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    const int refused = ReadArguments(argc, argv, &options);
    if (refused >= 0) return refused;
    return CommandLineRoad(std::move(options)).Run();
}
