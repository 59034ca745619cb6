// recovery::CFileRecoverer: the drive task "Recover files". On its own
// thread it walks the selected items of one found-file view, hands each file
// to the engine's set recoverer (one by one on a local target, up to 128 at
// a time on other targets) and turns every situation that needs a decision
// (existing target, broken name, hidden attribute, full disk, interruption,
// files with bad sectors) into one of the prompt signals below.
//
// The prompt signals carry the task's own callback interface and must be
// connected with Qt::BlockingQueuedConnection: the task thread waits inside
// the emit until the receiver on the user-interface thread has written its
// answer through the callback, then reads the answer register. An answer
// "for all files" stays in its register and acts as the policy for every
// later file.
//
// On a local target with more than one CPU a set whose names cannot meet
// is written in shares, side by side: each share by an engine run of its
// own, one on the task thread and the others on the set writers' threads
// (set_writers.h), the engine's log lines of each held and delivered in
// the set's order, and every outcome read on the task thread as one run of
// the whole set would have given it. Child folders that hold files only are
// written so together, in folder sets, each folder's files by runs of their
// own: the writers then create their files in different folders.
//
// Threads: execute and the walk run on the task thread; updateProgress and
// cancel on the user-interface thread. The engine run reference is guarded
// by the run lock; the broken folder-name cache by its own lock, held by the
// task thread while it asks for a folder name. The statistics are atomic
// words that the poll reads without a lock.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QSet>
#include <QString>
#include <QWidget>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/io/multiple_file_recover.h"
#include "engine/io/recovered_file_writer.h"
#include "gui/fsview/base_fs.h"
#include "gui/fsview/common_file.h"
#include "gui/fsview/item_data.h"
#include "gui/recovery/recover_options.h"
#include "gui/recovery/recoverer_callback.h"
#include "gui/recovery/recovery_counters.h"
#include "gui/recovery/target_naming.h"
#include "gui/recovery/written_finds.h"
#include "gui/tasks/drive_task.h"

Q_DECLARE_INTERFACE(recovery::IRecovererCallback, "IRecovererCallback")

class CLogHold;

namespace recovery {

class CSetWriters;

// One queued file of a batch.
struct CBatchEntry {
    static constexpr uint32_t kInfoValid = 0x1;

    QString name;         // the target name (changes after a rename)
    QString sourceName;   // the name the target-name step produced
    std::u16string path;  // the request's target path, NUL-terminated
    QString fullPath;     // a set entry's: the same path as the naming gave it
    // A set entry's order key of its path's last component (when known),
    // and whether that name binds the folder's order (TargetNameOrderKey).
    bool orderKnown = false;
    bool orderBinds = false;
    uint64_t orderKey = 0;
    uint32_t infoFlags = 0;
    RecoverFileInfo info{};
    file_system::CCommonFile item;
    uint32_t status = 0;   // engine status of its last run
    bool skipped = false;  // the user chose to skip it
    uint32_t flags = 0;    // engine flag word
};

// What a set's shares tell while they are written (see
// CFileRecoverer::runShares).
struct SShareWatch {
    std::atomic<bool>* written = nullptr;  // a flag for each share
    std::atomic<uint32_t>* writtenCount = nullptr;
    std::function<bool()> between;
};

class CFileRecoverer : public CDriveTask, public IRecovererCallback {
    Q_OBJECT
    Q_INTERFACES(recovery::IRecovererCallback)

public:
    static constexpr int kBatchSize = 128;
    // The status of a file the engine gave no result for.
    static constexpr uint32_t kStatusNoResult = 0xFF0000;
    // Engine flag bits every request carries beside the options' word.
    static constexpr uint32_t kKeepRegionMap = 0x80000;
    static constexpr uint32_t kComputeDigest = 0x1000;
    // An existing target is the task's to report (existsStep): the engine
    // logs no failure for a file that is then written under a new name.
    static constexpr uint32_t kExistsToCaller = kRecoverExistsToCaller;

    // Makes the engine run over the target's engine file system (null: no
    // file system). Tests put a fake recoverer in; the default is the
    // engine's CreateFileRecover.
    using RecoverFactory = std::function<IRFileRecover*(IRInterface* targetFileSystem)>;

    CFileRecoverer(const CRecoverOptions& options, QWidget* owner);
    ~CFileRecoverer() override;

    void setRecoverFactory(RecoverFactory factory);
    // Tests: every file of a local target in a run of its own, the road
    // that the sets must match.
    void setFileByFileForTest(bool fileByFile) { m_fileByFile = fileByFile; }
    // Tests and benchmarks: how many engine runs may write the shares of a
    // set side by side (1: the task thread alone).
    void setWritersForTest(uint32_t writers) { m_writers = writers == 0 ? 1 : writers; }
    // The writers a set may have on a process that may run on `cpus` CPUs:
    // none beside the task thread on one CPU.
    static uint32_t writersForCpus(uint32_t cpus);
    // Tests: the sets written in shares so far, and the runs their
    // writers were handed.
    uint32_t sharedSetsForTest() const { return m_sharedSets; }
    // The folder sets of more than one folder written so far.
    uint32_t folderSetsForTest() const { return m_folderSets; }
    // The set entries that took a name prepared ahead.
    uint64_t preparedNamesTakenForTest() const { return m_preparedTaken; }
    uint64_t writerRunsForTest() const;

    const CRecoverStatistics& statistics() const { return m_statistics; }
    uint32_t succeededCount() const { return m_succeededCount; }
    uint32_t failedCount() const { return m_failedCount; }
    uint32_t skippedCount() const { return m_skippedCount; }
    uint32_t lastStatus() const { return m_lastStatus; }
    const CRecoverOptions& options() const { return m_options; }
    // Explorer's "show hidden files": read afresh with refresh, else the
    // cached value.
    bool explorerShowsHidden(bool refresh);

    // CDriveTask.
    void cancel() override;
    QString title() override;
    // Leaving the page that shows the task may cancel it at once.
    bool cancelWithoutConfirmation() override { return true; }
    void updateProgress() override;

    // IRecovererCallback.
    const CTargetNaming& targetNaming() const override { return m_naming; }
    uint32_t mode() const override { return m_options.mode; }
    void setAnswerName(const QString& name) override { m_answerName = name; }
    void reloadTarget() override;
    void setExistsAnswer(uint32_t answer) override { m_existsAnswer = answer; }
    void setBrokenNameAnswer(uint32_t answer) override { m_brokenNameAnswer = answer; }
    void setHiddenAnswer(uint32_t answer) override { m_hiddenAnswer = answer; }
    void setNotifyAnswer(uint32_t answer) override { m_notifyAnswer = answer; }
    char16_t replacementChar() const override { return m_options.replacementChar; }
    void setReplacementChar(char16_t character) override { m_options.replacementChar = character; }
    CDriveHandle driveObject() const override { return m_options.driveObject; }
    file_system::ViewPtr view() const override { return m_options.view; }
    file_system::CCommonFile currentItem() const override { return m_currentItem; }
    int32_t sourceDrive() const override { return m_options.sourceDrive; }
    ProvidersListPtr providers() const override { return m_options.providers; }
    const QList<file_system::CItemKey>& badSectorList() const override { return m_badSectorList; }
    void setBadSectorsAnswer(uint32_t answer) override { m_badSectorsAnswer = answer; }
    void setOptions(const CRecoverOptions& options) override { m_options = options; }

signals:
    void brokenFileName(recovery::IRecovererCallback* callback);
    void fileAlreadyExists(recovery::IRecovererCallback* callback);
    void diskIsFull(recovery::IRecovererCallback* callback);
    void userAbort(recovery::IRecovererCallback* callback);
    void removeHiddenAttr(recovery::IRecovererCallback* callback);
    void promtBadSectorsRecovery(recovery::IRecovererCallback* callback);
    void fileProcessed();

protected:
    bool execute() override;

private:
    // The walk (recovery_walk.cpp). Step results are EStepResult values.
    void countList(const QList<file_system::CItemKey>& keys);
    void countItem(const file_system::CCommonFile& item);
    // Calls onFile for every file of the item the selection takes (the
    // item itself when it is a file), folders walked depth first.
    void forEachFile(const file_system::CCommonFile& item,
                     const std::function<void(const file_system::CCommonFile&)>& onFile);
    uint32_t walkList(const QList<file_system::CItemKey>& keys);
    // The options refuse the item, or it is a find another found volume's
    // recovery already wrote into the output folder.
    bool refuses(const file_system::CCommonFile& item);
    // A file the scan found by its contents that a found file system lists
    // in its "Extra Found Files".
    bool isFind(const file_system::CCommonFile& file) const;
    // The find's place on its disk (cached by record), false when unknown.
    bool placeOf(const file_system::CCommonFile& file, SFindPlace* place);
    bool writtenBefore(const file_system::CCommonFile& file);
    // A file written to the path: a find is noted as written there.
    void noteWritten(const file_system::CCommonFile& file, const QString& path);
    uint32_t createAncestors(file_system::CBaseFS* view, const file_system::CCommonFile& item,
                             std::vector<std::pair<file_system::CCommonFile, QString>>* chain);
    void closeAncestors(const std::vector<std::pair<file_system::CCommonFile, QString>>& chain);
    uint32_t itemStep(const file_system::CCommonFile& item);
    uint32_t folderWalk(const file_system::CCommonFile& folder);
    // A file on its own (one by one), unmarked when written.
    uint32_t fileStep(const file_system::CCommonFile& item);
    uint32_t oneByOneStep(const file_system::CCommonFile& item);
    // The one-by-one step's passes from the given state on; *atOnce when
    // it ended before anything was counted.
    enum EWriteState { StateName, StateEngine, StateWrite };
    uint32_t writeLoop(const file_system::CCommonFile& item, EWriteState state, bool* atOnce);
    // The one-by-one step's end: the counts and the audit row of the item.
    uint32_t endStep(const file_system::CCommonFile& item, uint32_t result);
    // The step result of a file's run from its engine state (m_lastStatus),
    // with the question that state asks.
    uint32_t fileOutcome();
    // The child files of a folder on a local target, in sets.
    uint32_t setWalk(const std::vector<int64_t>& files);
    // False when the file must go on its own: something before its run
    // could ask, or it is not written inside the output folder. A name
    // prepared for the file gives its name and path.
    struct SPreparedName;
    // `folderAbsent`: the folder it is written in is not on the target yet,
    // so neither is the file.
    bool setEntryFor(const file_system::CCommonFile& item, CBatchEntry* entry, SPreparedName* prepared,
                     bool folderAbsent = false);
    uint32_t writeSet();
    // Names prepared ahead. While a set is written in shares, one more
    // job prepares what the entries of the files the walk meets next take
    // from their names alone (no question, no look at the target): their
    // target names, paths under the folder they are expected in, folded
    // names and order keys. A file takes its prepared name only at its own
    // turn, when it is the file it was prepared for, with the same found
    // name, in that folder of that target; anything else is named as
    // without them.
    struct SPreparedName {
        int64_t id = -1;
        QString rawName;
        QString name;
        QString fullPath;
        std::u16string path;
        QString folded;
        bool orderBinds = false;
        uint64_t orderKey = 0;
    };
    struct SPreparedNames {
        ProviderPtr provider;
        QString folder;            // the target folder the paths are under
        std::vector<int64_t> ids;  // the files to prepare, in walk order
        std::vector<SPreparedName> names;
        size_t next = 0;    // the first not yet taken
        bool made = false;  // the job ran
        void clear();
    };
    // The files after those of the set in hand: the rest of the folder's,
    // or the files of the folder walked next when it is a sibling with no
    // folders of its own (expected under its name as it is now).
    void planPreparedNames(const std::vector<int64_t>& files, size_t after);
    // The prepared name of the item at its turn, or null.
    SPreparedName* preparedNameFor(const file_system::CCommonFile& item);
    static void prepareNames(file_system::CBaseFS* view, SPreparedNames* names);
    // The first index of each share of the set (just 0: no shares). A set
    // is shared only when its files end under the same names whatever the
    // order they are written in.
    std::vector<uint32_t> shareStarts(const std::vector<CBatchEntry>& entries);
    // Whether the entries [begin, end) end under the same names in any
    // order their files are written in.
    static bool namesMeetInNoOrder(const std::vector<CBatchEntry>& entries, uint32_t begin, uint32_t end);
    // What the engine gave for one file of a set, read from its result.
    struct SSetOutcome {
        uint32_t status = kStatusNoResult;
        bool badSectors = false;
        QByteArray digest;
        QList<QPair<QString, QByteArray>> sideFiles;  // as SideFileDigests
    };
    // The outcome of a file's result; `forensic` says whether the audit
    // log takes digests.
    SSetOutcome setOutcomeOf(IRSingleFileRecover* result, bool forensic);
    // The set's shares prepared, checked against the free space and run
    // side by side, each share by its run (the first by m_run); false when
    // they do not fit. When they fit, each share's writer also reads its
    // files' outcomes into `outcomes` (by the set's index) and then ends
    // its run, so the set goes to the writers once after its preparation.
    // The requests are the set's, in its order; each share's log lines are
    // held in `logs` (one hold for each share), for the caller to deliver.
    // `jobs` gives the first share of each writer's job (each job writes
    // its shares in turn, then takes those left of the job furthest
    // behind); empty, each share is a job. A watch, when given, learns of
    // each share written (its flag set, then the count raised) and is
    // called on the task thread after each share it writes and, once every
    // share is taken, until every share is written or it returns false.
    bool runShares(const std::vector<uint32_t>& starts, uint32_t count, RecoverFileRecord* requests, CLogHold* logs,
                   std::vector<SSetOutcome>* outcomes, const std::vector<uint32_t>& jobs = {},
                   const SShareWatch& watch = {});
    // A request for each entry of a set, in its order.
    void fillSetRequests(const std::vector<CBatchEntry>& entries, RecoverFileRecord* requests) const;
    // The set's files by the run in hand alone, each outcome read into
    // `outcomes` (by the set's index); false when they do not fit.
    bool runWhole(RecoverFileRecord* requests, uint32_t count, std::vector<SSetOutcome>* outcomes);
    // Delivers the held log lines of the shares [first, end) as one run of
    // their files would have logged them: part by part, each part share by
    // share.
    static void deliverShareLogs(CLogHold* logs, uint32_t first, uint32_t end);
    // What the outcomes of files run together share while they are read in
    // the walk's order: the questions asked and the target before the first
    // of them, whether the walk was aborted, and the last file's step.
    struct SOutcomeTurns {
        uint64_t asked = 0;
        ProviderPtr targetBefore;
        QString folderBefore;
        bool aborted = false;
        uint32_t result = 0;
    };
    SOutcomeTurns outcomeTurns() const;
    // Each file of the entries [begin, end) from its outcome, at its turn:
    // counted, asked about or written again on its own (`ran`: the run
    // gave outcomes).
    void takeOutcomes(const std::vector<CBatchEntry>& entries, const std::vector<SSetOutcome>& outcomes, uint32_t begin,
                      uint32_t end, bool ran, SOutcomeTurns* turns);
    // Folder sets (recovery_walk.cpp): the folders [first, ...) of a
    // parent's child folders that hold files only, each recreated ahead of
    // its turn, their files written by one run for each folder side by
    // side, and then each folder with its files taken at its own turn, as
    // the walk takes them one folder after another. Returns how many of
    // the folders were taken (0: the first goes the walk's own way).
    struct SFolderTurn;
    size_t folderSetWalk(const std::vector<int64_t>& folders, size_t first, uint32_t* result);
    // False when the folder cannot join a folder set: something about it
    // could ask or it holds folders. Else its turn takes its name and its
    // files' ids; gatherFiles then adds its files' entries, false when
    // one of them could ask or they do not make one set.
    bool gatherFolder(const file_system::CCommonFile& folder, QSet<QString>* folderNames, SFolderTurn* turn);
    bool gatherFiles(SFolderTurn* turn, std::vector<CBatchEntry>* entries);
    // Prepares the run that recreates the gathered folder ahead of its
    // turn (its parent made unless it is `parentMade`, which then names
    // it); false when there is no run for it. makeFolderNow then makes it
    // when it fits, its log lines held, on any thread.
    bool makeFolderAhead(SFolderTurn* turn, QString* parentMade);
    void makeFolderNow(SFolderTurn* turn);
    // Takes back what was made ahead for the folder on the target (the
    // folder itself when it was not there before) and its held log lines.
    void dropFolderAhead(SFolderTurn* turn, const ProviderPtr& target);
    // Removes what the run wrote for the entry from the target: its file
    // and the files written beside it.
    static void takeBack(const ProviderPtr& target, const CBatchEntry& entry, const SSetOutcome& outcome);
    // The shares of a folder set and its writers' jobs: the files cut into
    // one part of about equal work for each writer, each part's folders a
    // share each (a folder cut between two parts is two shares when its
    // names allow it, else the cut moves to its edge; a folder of many
    // files whose names allow it is cut into shares of a few dozen).
    void folderSetShares(const std::vector<std::unique_ptr<SFolderTurn>>& turns,
                         const std::vector<CBatchEntry>& entries, std::vector<uint32_t>* starts,
                         std::vector<uint32_t>* jobs);
    // The folder and its files at the folder's turn.
    void folderTurn(SFolderTurn* turn, const std::vector<CBatchEntry>& entries,
                    const std::vector<SSetOutcome>& outcomes, CLogHold* logs, const std::vector<uint32_t>& starts,
                    bool ran, SOutcomeTurns* turns);
    // The shares [*first, *last) that hold the entries [begin, end).
    static void shareRange(const std::vector<uint32_t>& starts, uint32_t begin, uint32_t end, uint32_t* first,
                           uint32_t* last);
    // Whether the folder's turn can be taken while later folders of its set
    // are written: every file of it written, no question asked and the
    // output folder as it was when the set began, the walk not aborted.
    bool turnCannotAsk(const SFolderTurn& turn, const std::vector<SSetOutcome>& outcomes,
                       const SOutcomeTurns& turns) const;
    // The item is a folder the walk only walks through (it is not
    // recreated on the target).
    bool walksOnly(const file_system::CCommonFile& item) const;
    // Takes the share's run out of the set (under the run lock) and ends it.
    void endShareRun(uint32_t share);
    uint32_t fileWrite(const file_system::CCommonFile& item);
    uint32_t folderWrite(const file_system::CCommonFile& item);
    uint32_t folderTimes(const file_system::CCommonFile& item);
    uint32_t addToBatch(const file_system::CCommonFile& item);
    uint32_t flushBatch();
    uint32_t batchWrite(uint32_t count);
    // The engine run of the file, batch or set in hand (under the run
    // lock); a set's target paths go to the progress message.
    bool createRun(const std::vector<CBatchEntry>* set = nullptr, const std::vector<uint32_t>* starts = nullptr);
    IRFileRecover* newRun();
    void dropRun();
    // A full-disk result when the bytes to write do not fit at the output
    // folder (0 when they do, or its free space is unknown).
    uint32_t checkFreeSpace(int64_t bytes);
    bool fitsTarget(int64_t bytes);
    void runAndCount();
    // Adds the sector kinds of the run's files to the statistics (atomic
    // counters only): the share writers call it side by side, each for its
    // own run.
    void countSectors(IRFileRecover* run);
    QByteArray digestOf(IRSingleFileRecover* result);
    QByteArray digestOf(IRSingleFileRecover* result, bool forensic);
    // The files the engine wrote beside the file's own data (its named
    // streams and side files): each one's path as written and digest.
    using SideFileDigests = QList<QPair<QString, QByteArray>>;
    SideFileDigests sideFilesOf(IRSingleFileRecover* result);
    SideFileDigests sideFilesOf(IRSingleFileRecover* result, bool forensic);
    void noteBadSectors(IRSingleFileRecover* result, const file_system::CCommonFile& item);
    void countFileResult(uint32_t result, const file_system::CCommonFile& item);
    // Every file of the item (the item itself when it is a file) counted as
    // failed: none is written when the folder that holds them is not.
    void countUnwritten(const file_system::CCommonFile& item);
    void fillRequest(RecoverFileRecord* request, const file_system::CCommonFile& item, const char16_t* path,
                     const RecoverFileInfo* info, uint32_t flags, uint8_t kind) const;
    uint32_t requestFlags(uint32_t flags) const;
    // False (logged) when the naming's full path would leave the output
    // folder: nothing is written there.
    bool targetIsSafe();
    void unmarkItem(const file_system::CCommonFile& item);

    // Emits a prompt signal with the task's clock held: the time the user
    // takes to answer is no time of the recovery.
    void ask(void (CFileRecoverer::*prompt)(IRecovererCallback*));
    // The per-file rules (recovery_steps.cpp).
    uint32_t interruptionCheck();
    uint32_t targetNameStep(const file_system::CCommonFile& item, QString* name);
    uint32_t brokenNameQuestion(const file_system::CCommonFile& item);
    bool hiddenAttributeStep(const file_system::CCommonFile& item, RecoverFileInfo* info);
    // True when the hidden-attribute step would ask about the item.
    bool hiddenAttributeAsks(const file_system::CCommonFile& item) const;
    uint32_t existsStep();
    // The existing-file rules of existsStep, without its log line.
    uint32_t existsAnswer();
    uint32_t fullDiskStep(bool afterRun);
    // The item's row under the path it was written to (unless `fileRow` is
    // false: a folder is no file of the audit), then one row for each file
    // written beside it.
    void writeForensicRow(const file_system::CCommonFile& item, const QString& writtenPath, const QByteArray& digest,
                          const SideFileDigests& sideFiles, bool fileRow = true);
    void writeSummary();

    CRecoverOptions m_options;
    CTargetNaming m_naming;
    uint32_t m_existsAnswer = 0;
    uint32_t m_brokenNameAnswer = 0;
    uint32_t m_hiddenAnswer = 0;
    uint32_t m_notifyAnswer = 0;
    uint32_t m_badSectorsAnswer = 0;
    QString m_answerName;
    uint32_t m_fileFlags = 0;
    // The file in hand on the one-by-one path: its file information after
    // the hidden-attribute step, and the digest of its last run.
    RecoverFileInfo m_fileInfo{};
    bool m_haveFileInfo = false;
    QByteArray m_digest;
    SideFileDigests m_sideDigests;

    // The engine run of the file or batch in hand, guarded by m_runLock.
    mutable QMutex m_runLock;
    IRFileRecover* m_run = nullptr;
    // The target path of the run's item, or of each file of a set, for the
    // progress message.
    QString m_runPath;
    // Each file of a set: its target path and the bytes of the set's files
    // before it; and the bytes of the whole set.
    QList<QPair<QString, int64_t>> m_runSet;
    int64_t m_runSetBytes = 0;
    // A set written in shares: each share's run (one reference each, the
    // first share's being m_run, which that share's writer ends as well;
    // null once its writer ended it), its first file and its file count.
    struct SShareRun {
        IRFileRecover* run = nullptr;
        int first = 0;
        int count = 0;
    };
    QList<SShareRun> m_shareRuns;
    // The set's run's progress figure when the first share's writer ended
    // it (m_run null while the other shares write).
    uint32_t m_endedRunProgress = 0;
    RecoverFactory m_recoverFactory;
    // The source's enumerator, handed with every request (one reference).
    IRFsEnum* m_sourceFs = nullptr;
    struct SFindState {
        SFindPlace place;
        bool known = false;
        bool writtenBefore = false;
    };
    // By record id: each find's place and whether it was written before,
    // decided once, when it is first counted.
    QHash<int64_t, SFindState> m_finds;

    // Names chosen for broken folder names, by folder id; m_folderNameLock.
    QMutex m_folderNameLock;
    QHash<uint64_t, QString> m_folderNameCache;

    file_system::CCommonFile m_currentItem;
    std::vector<CBatchEntry> m_batch;
    // The names prepared for the files to come, and those the set being
    // written prepares (the task thread hands them over once it is written).
    SPreparedNames m_prepared;
    SPreparedNames m_preparing;
    // The folder the walk recreates after the one in hand, among the same
    // parent's folders (-1: none).
    int64_t m_nextFolderId = -1;
    uint64_t m_preparedTaken = 0;
    std::array<RecoverFileRecord, kBatchSize> m_requests{};

    QList<file_system::CItemKey> m_badSectorList;
    uint32_t m_succeededCount = 0;
    uint32_t m_failedCount = 0;
    uint32_t m_skippedCount = 0;
    uint32_t m_lastStatus = 0;
    bool m_walkIn = false;
    // Questions asked so far (task thread).
    uint64_t m_questions = 0;
    bool m_fileByFile = false;
    // The engine runs that may write a set side by side, and the threads of
    // all but the first (made when a set is first shared, joined at the end
    // of execute).
    uint32_t m_writers = 1;
    uint32_t m_sharedSets = 0;
    uint32_t m_folderSets = 0;
    uint64_t m_writerRuns = 0;  // of set writers that ended
    std::unique_ptr<CSetWriters> m_setWriters;
    CRecoverStatistics m_statistics;
    bool m_explorerShowsHidden = false;
};

}  // namespace recovery
