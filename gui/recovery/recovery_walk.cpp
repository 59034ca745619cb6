// The recovery task's walk over the found items: which items are written
// and in which order, how folders are recreated on the target, and how files
// reach the engine's set recoverer: on a local target in sets of up to 128
// that keep the outcome of each file as a run of its own would give it
// (below, "sets"), elsewhere in batches of up to 128. Everything here runs on the task thread; the run
// lock is taken only to publish or drop the engine run, so that the progress
// poll and a cancel see either no run or a whole one.
#include <QFileInfo>
#include <QMutexLocker>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "engine/io/held_length.h"
#include "engine/io/target_names.h"
#include "engine/objects/if_ptr.h"
#include "engine/runtime/log_hold.h"
#include "engine/runtime/status_codes.h"
#include "gui/app/log_front_end.h"
#include "gui/recovery/file_recoverer.h"
#include "gui/recovery/recovery_rules.h"
#include "gui/recovery/set_writers.h"
#include "gui/recovery/forensic_log.h"

namespace recovery {

using namespace file_system;

namespace {

constexpr uint32_t kLogRecoverError = 0x8004;

// Longest digest block read from a result (an MD5 is 16 bytes).
constexpr uint32_t kMaxDigestSize = 64;
// A chain of parents longer than this is a broken view (a cycle).
constexpr size_t kMaxAncestors = 65536;

// The entry bit 0x200000 that the enumerators set on their own files: for a
// file, its size is known.
bool sizeKnown(const CCommonFile& item) { return item.hasLocation(); }

bool lookUp(CBaseFS* view, const CItemKey& key, CCommonFile* out)
{
    return view != nullptr && view->itemRefLocked(key, out);
}

// A folder's child folders and files: all of them, or those that pass the
// view's file mask.
void childLists(CBaseFS* view, const CCommonFile& folder, bool all, std::vector<int64_t>* folders,
                std::vector<int64_t>* files)
{
    folders->clear();
    files->clear();
    if (view == nullptr) return;
    std::lock_guard<CriticalSection> guard(view->lock());
    const CFolderContainer* entry = view->folderEntry(folder.itemId());
    if (entry == nullptr || entry->index == nullptr) return;
    *folders = all ? entry->index->allFolders : entry->index->shownFolders;
    *files = all ? entry->index->allFiles : entry->index->shownFiles;
}

int64_t markedChildren(CBaseFS* view, const CCommonFile& folder)
{
    if (view == nullptr) return 0;
    std::lock_guard<CriticalSection> guard(view->lock());
    const CFolderContainer* entry = view->folderEntry(folder.itemId());
    if (entry == nullptr || entry->index == nullptr) return 0;
    return entry->index->fullyMarked + entry->index->partlyMarked;
}

// The provider's form of a target path: '\' turned into '/' (a leading "\\"
// of a network path left alone), without trailing separators.
QString internalPath(const QString& path)
{
    QString result = path;
    const qsizetype keep = result.startsWith(QStringLiteral("\\\\")) ? 2 : 0;
    for (qsizetype i = keep; i < result.size(); ++i)
        if (result[i] == QLatin1Char('\\')) result[i] = QLatin1Char('/');
    while (result.size() > 1 && result.endsWith(QLatin1Char('/'))) result.chop(1);
    return result;
}

}  // namespace

// --- counting ---

void CFileRecoverer::countList(const QList<CItemKey>& keys)
{
    CBaseFS* view = m_options.view.get();
    for (const CItemKey& key : keys) {
        CCommonFile item;
        if (lookUp(view, key, &item)) countItem(item);
    }
}

void CFileRecoverer::countItem(const CCommonFile& item)
{
    forEachFile(item, [this](const CCommonFile& file) {
        m_statistics.totalFiles += 1;
        if (sizeKnown(file)) m_statistics.totalBytes += file.size();
    });
}

void CFileRecoverer::forEachFile(const CCommonFile& item, const std::function<void(const CCommonFile&)>& onFile)
{
    if (refuses(item)) return;
    if (!item.isFolder()) {
        onFile(item);
        return;
    }
    CBaseFS* view = m_options.view.get();
    std::vector<int64_t> folders, files;
    childLists(view, item, m_options.ignoreFileMask, &folders, &files);
    for (int64_t id : folders) {
        CCommonFile child;
        if (lookUp(view, CItemKey(id, 1), &child)) forEachFile(child, onFile);
    }
    for (int64_t id : files) {
        CCommonFile child;
        if (lookUp(view, CItemKey(id, 0), &child)) forEachFile(child, onFile);
    }
}

// --- finds listed by more than one volume ---

bool CFileRecoverer::refuses(const CCommonFile& item)
{
    const CItemData* record = item.record();
    if (record == nullptr || isRefusedBySelection(m_options, *record)) return true;
    return !item.isFolder() && writtenBefore(item);
}

bool CFileRecoverer::isFind(const CCommonFile& file) const
{
    const CItemData* record = file.record();
    return record != nullptr && !file.isFolder() && (record->info.attributes & kAttrExtraFound) != 0;
}

bool CFileRecoverer::placeOf(const CCommonFile& file, SFindPlace* place)
{
    SFindState& state = m_finds[file.recordId()];
    if (!state.known) state.known = findPlaceOf(m_sourceFs, m_options.driveObject, file, &state.place);
    *place = state.place;
    return state.place.start >= 0;
}

bool CFileRecoverer::writtenBefore(const CCommonFile& file)
{
    if (!isFind(file)) return false;
    if (const auto decided = m_finds.constFind(file.recordId()); decided != m_finds.cend() && decided->known)
        return decided->writtenBefore;
    SFindPlace place;
    if (!placeOf(file, &place)) return false;
    const QString path =
        CWrittenFinds::instance().writtenByOther(m_naming.outputFolder(), place, m_options.sourceDrive);
    // Only while that file is still there: one removed since is written
    // again.
    const bool local = !m_options.providers || m_options.providers->isCurrentLocal();
    const bool written = !path.isEmpty() && (!local || QFileInfo::exists(path));
    m_finds[file.recordId()].writtenBefore = written;
    return written;
}

void CFileRecoverer::noteWritten(const CCommonFile& file, const QString& path)
{
    SFindPlace place;
    if (!isFind(file) || !placeOf(file, &place)) return;
    CWrittenFinds::instance().note(m_naming.outputFolder(), place, m_options.sourceDrive, path);
}

// --- the walk ---

uint32_t CFileRecoverer::walkList(const QList<CItemKey>& keys)
{
    // The engine asks the size and kind of the volume and image below every
    // file it prepares and checks; a run per file would ask them anew for
    // each (the image's fstat, a walk through the drive container). The
    // sources are opened read-only, so their facts hold for the whole walk.
    ScopedIoFactsMemo sourceFacts;
    CBaseFS* view = m_options.view.get();
    uint32_t result = StepFailed;
    // Names prepared in a walk before are not this walk's.
    m_prepared.clear();
    m_preparing.clear();
    m_nextFolderId = -1;
    for (const CItemKey& key : keys) {
        CCommonFile item;
        if (!lookUp(view, key, &item)) continue;
        m_currentItem = item;
        uint32_t check = interruptionCheck();
        if (check == StepAbort) return StepAbort;
        if (check == StepSkipped) {
            result = check;
            continue;
        }
        m_naming.clearFolders();
        std::vector<std::pair<CCommonFile, QString>> chain;
        const bool fromRoot = m_options.restoreFolders && m_options.restoreFromRoot &&
                              (!view->isGroupingView() || !m_options.restoreRealFolders);
        if (fromRoot) {
            check = createAncestors(view, item, &chain);
            if (check == StepAbort) return StepAbort;
            if (check != StepDone) {
                if (check == StepFailed) countUnwritten(item);
                result = check;
                continue;
            }
        }
        result = itemStep(item);
        if (result == StepAbort) return StepAbort;
        if (fromRoot) closeAncestors(chain);
    }
    return result;
}

uint32_t CFileRecoverer::createAncestors(CBaseFS* view, const CCommonFile& item,
                                         std::vector<std::pair<CCommonFile, QString>>* chain)
{
    chain->clear();
    if (item.itemId() == kRootId || item.parentItemId() == kRootId) return StepDone;
    std::vector<CCommonFile> folders;
    for (int64_t id = item.parentItemId(); id != kRootId;) {
        CCommonFile folder;
        if (folders.size() >= kMaxAncestors || !view->folderRefLocked(id, &folder)) return StepFailed;
        folders.push_back(folder);
        id = folder.parentItemId();
    }
    std::reverse(folders.begin(), folders.end());
    for (const CCommonFile& folder : folders) {
        const uint32_t result = oneByOneStep(folder);
        if (result != StepDone) {
            for (size_t i = 0; i < chain->size(); ++i) m_naming.popFolder();
            chain->clear();
            return result;
        }
        chain->emplace_back(folder, m_naming.name());
        m_naming.pushFolder(m_naming.name());
    }
    closeAncestors(*chain);
    return StepDone;
}

void CFileRecoverer::closeAncestors(const std::vector<std::pair<CCommonFile, QString>>& chain)
{
    for (size_t i = 0; i < chain.size(); ++i) m_naming.popFolder();
    for (const auto& [folder, name] : chain) {
        m_naming.startFile(name);
        folderTimes(folder);
        m_naming.pushFolder(name);
    }
}

uint32_t CFileRecoverer::itemStep(const CCommonFile& item)
{
    m_currentItem = item;
    uint32_t result = interruptionCheck();
    if (result == StepAbort || result == StepSkipped) return result;
    if (refuses(item)) return StepSkipped;
    CBaseFS* view = m_options.view.get();
    const bool marked = m_options.mode == CRecoverOptions::RecoverMarked;

    if (item.isFolder()) {
        if (walksOnly(item)) {
            m_walkIn = item.isWholeMarked();
            result = folderWalk(item);
            m_walkIn = false;
        } else {
            result = oneByOneStep(item);
            if (result == StepFailed) countUnwritten(item);
            if (result == StepDone) {
                const QString name = m_naming.name();
                m_naming.pushFolder(name);
                result = folderWalk(item);
                m_naming.popFolder();
                // The folder's times once its content is written, on the
                // folder's own path.
                m_naming.startFile(name);
                folderTimes(item);
            }
        }
        if (marked && markedChildren(view, item) == 0) unmarkItem(item);
        return result;
    }

    if (view->isGroupingView() && m_options.restoreRealFolders) {
        const ViewPtr source = view->sourceView();
        CCommonFile real;
        if (!source || !source->fileRefLocked(item.recordId(), &real)) {
            result = StepFailed;
        } else {
            std::vector<std::pair<CCommonFile, QString>> chain;
            result = createAncestors(source.get(), real, &chain);
            if (result == StepDone) {
                result = oneByOneStep(item);
                closeAncestors(chain);
            } else if (result == StepFailed) {
                countUnwritten(item);
            }
        }
        m_naming.clearFolders();
        if (marked && result == StepDone) unmarkItem(item);
        return result;
    }
    return fileStep(item);
}

bool CFileRecoverer::walksOnly(const CCommonFile& item) const
{
    const bool marked = m_options.mode == CRecoverOptions::RecoverMarked;
    return !m_options.restoreFolders || item.isViewRoot() || (m_options.restoreRealFolders && item.isViewRootKind()) ||
           (marked && !m_options.restoreFromRoot && !m_walkIn);
}

uint32_t CFileRecoverer::fileStep(const CCommonFile& item)
{
    const uint32_t result = oneByOneStep(item);
    if (m_options.mode == CRecoverOptions::RecoverMarked && result == StepDone) unmarkItem(item);
    return result;
}

uint32_t CFileRecoverer::folderWalk(const CCommonFile& folder)
{
    CBaseFS* view = m_options.view.get();
    std::vector<int64_t> folders, files;
    childLists(view, folder, m_options.ignoreFileMask, &folders, &files);
    uint32_t result = StepDone;
    // While a child folder is walked, the folder after it is the next one
    // (its files are those the walk meets after the child's); this
    // folder's own files come after the one that follows it.
    const int64_t nextAfterThis = m_nextFolderId;
    // Child folders that hold files only are written in folder sets on a
    // local target with more than one writer.
    const bool local = !m_options.providers || m_options.providers->isCurrentLocal();
    const bool folderSets = local && m_writers > 1 && !m_fileByFile && m_options.restoreFolders &&
                            !(m_options.restoreRealFolders && view->isGroupingView());
    for (size_t k = 0; k < folders.size(); ++k) {
        if (folderSets) {
            const size_t taken = folderSetWalk(folders, k, &result);
            if (result == StepAbort) return StepAbort;
            if (taken > 0) {
                k += taken - 1;
                continue;
            }
        }
        CCommonFile child;
        if (!lookUp(view, CItemKey(folders[k], 1), &child)) continue;
        m_nextFolderId = k + 1 < folders.size() ? folders[k + 1] : -1;
        result = itemStep(child);
        m_nextFolderId = nextAfterThis;
        if (result == StepAbort) return StepAbort;
    }
    if (m_options.restoreRealFolders && view->isGroupingView()) {
        // Each file in its own real folder chain.
        for (int64_t id : files) {
            CCommonFile child;
            if (!lookUp(view, CItemKey(id, 0), &child)) continue;
            result = itemStep(child);
            if (result == StepAbort) return StepAbort;
        }
        return result;
    }
    if (!m_options.providers || m_options.providers->isCurrentLocal()) return setWalk(files);
    m_batch.clear();
    for (int64_t id : files) {
        CCommonFile child;
        if (!lookUp(view, CItemKey(id, 0), &child)) continue;
        m_currentItem = child;
        const uint32_t check = interruptionCheck();
        if (check == StepAbort) return StepAbort;
        if (check == StepSkipped) continue;
        if (refuses(child)) continue;
        if (m_batch.size() >= static_cast<size_t>(kBatchSize)) {
            result = flushBatch();
            if (result == StepAbort) return StepAbort;
        }
        if (addToBatch(child) == StepAbort) return StepAbort;
    }
    if (!m_batch.empty()) result = flushBatch();
    m_batch.clear();
    return result;
}

uint32_t CFileRecoverer::addToBatch(const CCommonFile& item)
{
    QString name;
    const uint32_t result = targetNameStep(item, &name);
    if (result == StepAbort) return StepAbort;
    if (result != StepDone) {
        countFileResult(result, item);
        return result;
    }
    CBatchEntry entry;
    entry.sourceName = name;
    entry.name = name;
    if (hiddenAttributeStep(item, &entry.info)) entry.infoFlags |= CBatchEntry::kInfoValid;
    entry.item = item;
    entry.flags = m_options.recoverFlags | (forensicLog().isActive() ? kComputeDigest : 0);
    m_batch.push_back(std::move(entry));
    return StepDone;
}

// --- one item, one run ---

uint32_t CFileRecoverer::oneByOneStep(const CCommonFile& item)
{
    // The item the prompts of this step ask about (an ancestor folder too).
    m_currentItem = item;
    bool atOnce = false;
    const uint32_t result = writeLoop(item, StateName, &atOnce);
    return atOnce ? result : endStep(item, result);
}

uint32_t CFileRecoverer::writeLoop(const CCommonFile& item, EWriteState state, bool* atOnce)
{
    // Returned at once (nothing counted): an interruption answered with
    // skip or abort, or a folder that is not recreated.
    *atOnce = true;
    uint32_t result = StepFailed;
    bool done = false;
    while (!done) {
        const uint32_t check = interruptionCheck();
        if (check == StepAbort || check == StepSkipped) return check;
        if (state == StateName) {
            if (item.isFolder() && !m_options.restoreFolders) return StepSkipped;
            QString name;
            result = targetNameStep(item, &name);
            if (result != StepDone) break;
            m_naming.startFile(name);
            m_haveFileInfo = hiddenAttributeStep(item, &m_fileInfo);
            m_fileFlags = m_options.recoverFlags;
            state = StateEngine;
        }
        if (state == StateEngine) {
            if (!createRun()) {
                result = StepFailed;
                break;
            }
            state = StateWrite;
        }
        m_digest.clear();
        m_sideDigests.clear();
        result = item.isFolder() ? folderWrite(item) : fileWrite(item);
        if (result == StepAgain) {
            dropRun();
            state = StateEngine;
            continue;
        }
        done = true;
    }
    dropRun();
    *atOnce = false;
    return result;
}

uint32_t CFileRecoverer::endStep(const CCommonFile& item, uint32_t result)
{
    if (m_options.mode == CRecoverOptions::RecoverMarked && result != StepAbort) emit fileProcessed();
    if (!item.isFolder() && result != StepAbort) countFileResult(result, item);
    // The audit lists the files written, each with its digest; a folder
    // made on the target is no file of it (it has no digest to give), the
    // streams written beside it are.
    if (result == StepDone) writeForensicRow(item, m_naming.fullPath(), m_digest, m_sideDigests, !item.isFolder());
    if (result == StepDone && !item.isFolder()) noteWritten(item, m_naming.fullPath());
    return result;
}

uint32_t CFileRecoverer::fileWrite(const CCommonFile& item)
{
    if (!targetIsSafe()) return StepFailed;
    const std::u16string path = m_naming.fullPath().toStdU16String();
    RecoverFileRecord request;
    fillRequest(&request, item, path.c_str(), m_haveFileInfo ? &m_fileInfo : nullptr, requestFlags(m_fileFlags), 0);
    const int64_t bytes = m_run->SetFiles(&request, 1);
    uint32_t result = checkFreeSpace(bytes);
    if (result != StepDone) return result;
    runAndCount();
    if_ptr<IRSingleFileRecover> first;
    first.attach(m_run->GetItem(nullptr, nullptr, 0));
    if (first) {
        m_digest = digestOf(first.get());
        m_sideDigests = sideFilesOf(first.get());
        if (m_options.mode != CRecoverOptions::RecoverBadSectorFiles) noteBadSectors(first.get(), item);
    }
    m_lastStatus = m_run->GetState();
    return fileOutcome();
}

uint32_t CFileRecoverer::fileOutcome()
{
    switch (m_lastStatus) {
    case 0:
        return StepDone;
    case kStatusCancelled: {
        // Not written: 0 from the check (no cancel pending) fails it.
        const uint32_t result = interruptionCheck();
        return result == StepDone ? StepFailed : result;
    }
    case kStatusFileExists:
        return existsStep();
    case kStatusDiskFull:
        return fullDiskStep(true);
    default:
        return StepFailed;
    }
}

uint32_t CFileRecoverer::folderWrite(const CCommonFile& item)
{
    if (!m_options.restoreFolders) return StepSkipped;
    if (!targetIsSafe()) return StepFailed;
    if (const ProviderPtr& provider = m_naming.provider()) {
        const QString path = internalPath(m_naming.fullPath());
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        if (slash > 0) {
            QString error;
            provider->makePath(path.left(slash), error, nullptr);
        }
    }
    const std::u16string path = m_naming.fullPath().toStdU16String();
    const bool ownData = item.record() != nullptr && isOwnDataItem(*item.record());
    RecoverFileRecord request;
    if (ownData) {
        fillRequest(&request, item, path.c_str(), m_haveFileInfo ? &m_fileInfo : nullptr, requestFlags(m_fileFlags), 1);
    } else {
        request.options = requestFlags(m_fileFlags);
        request.targetPath = path.c_str();
        request.folder = 1;
    }
    const int64_t bytes = m_run->SetFiles(&request, 1);
    uint32_t result = checkFreeSpace(bytes);
    if (result != StepDone) return result;
    runAndCount();
    if (ownData) {
        if_ptr<IRSingleFileRecover> first;
        first.attach(m_run->GetItem(nullptr, nullptr, 0));
        if (first) {
            m_digest = digestOf(first.get());
            m_sideDigests = sideFilesOf(first.get());
        }
    }
    m_lastStatus = m_run->GetState();
    switch (m_lastStatus) {
    case 0:  // made, or a folder of that name was there already
        return StepDone;
    case kStatusFileExists:
        // The engine takes an existing folder as made, so here a file (or
        // anything but a folder) holds the folder's name: taken as done, the
        // folder's files would all fail. The existing-file step gives the
        // folder its ".Id_" name, as it does a file.
        return existsStep();
    case kStatusDiskFull:
        return fullDiskStep(true);
    case kStatusCancelled:
        result = interruptionCheck();
        return result == StepDone ? StepFailed : result;
    default:
        return StepFailed;
    }
}

uint32_t CFileRecoverer::folderTimes(const CCommonFile& item)
{
    if (!item.isFolder()) return StepSkipped;
    const ProviderPtr& provider = m_naming.provider();
    if (!provider) return StepFailed;
    const CItemData* record = item.record();
    if (record == nullptr || !isOwnDataItem(*record)) return StepSkipped;
    IRVfs* vfs = provider->vfs();
    if (vfs == nullptr || !targetIsSafe()) return StepFailed;
    VfsItemInfo times{};
    times.creationTime = record->info.created;
    times.lastWriteTime = record->info.modified;
    times.lastAccessTime = record->info.accessed;
    times.mask = kVfsItemTimes;
    const std::u16string path = internalPath(m_naming.fullPath()).toStdU16String();
    return vfs->SetItemInfo(path.c_str(), &times, nullptr) == 0 ? StepDone : StepFailed;
}

// --- sets ---
//
// On a local target the child files of a folder go to the engine in sets of
// up to kBatchSize, one engine run per set, and each file's outcome is taken
// as a run of its own would have given it: its prompts, log lines, counts
// and audit row come in the order of the files. A file joins a set only
// when nothing before its run can ask (its name, its hidden attribute, an
// existing target while that question is open) and no file of the set
// before it has its name; any other file is written on its own once the set
// before it is written. A file that a cancel kept from running, and, after a
// question was asked for a file of the set, each later file that was not
// written, is written on its own afterwards, with the answers then given.

uint32_t CFileRecoverer::setWalk(const std::vector<int64_t>& files)
{
    CBaseFS* view = m_options.view.get();
    uint32_t result = StepDone;
    m_batch.clear();
    QSet<QString> names;  // the set's target names, folded
    for (size_t k = 0; k < files.size(); ++k) {
        CCommonFile child;
        if (!lookUp(view, CItemKey(files[k], 0), &child)) continue;
        // A cancel met between files: the files taken so far are written
        // first, as one by one they would have been by then.
        if (isCanceled() && !m_batch.empty()) {
            names.clear();
            if ((result = writeSet()) == StepAbort) return StepAbort;
        }
        m_currentItem = child;
        const uint32_t check = interruptionCheck();
        if (check == StepAbort) return StepAbort;
        if (check == StepSkipped) {
            result = check;
            continue;
        }
        if (refuses(child)) {
            result = StepSkipped;
            continue;
        }
        CBatchEntry entry;
        SPreparedName* prepared = preparedNameFor(child);
        if (!setEntryFor(child, &entry, prepared)) {
            names.clear();
            if (writeSet() == StepAbort) return StepAbort;
            if ((result = fileStep(child)) == StepAbort) return StepAbort;
            continue;
        }
        const QString folded = prepared != nullptr ? std::move(prepared->folded) : entry.name.toCaseFolded();
        if (names.contains(folded)) {
            names.clear();
            if (writeSet() == StepAbort) return StepAbort;
        }
        names.insert(folded);
        m_batch.push_back(std::move(entry));
        if (m_batch.size() >= static_cast<size_t>(kBatchSize)) {
            names.clear();
            planPreparedNames(files, k + 1);
            if ((result = writeSet()) == StepAbort) return StepAbort;
        }
    }
    if (!m_batch.empty()) {
        planPreparedNames(files, files.size());
        result = writeSet();
    }
    return result;
}

void CFileRecoverer::SPreparedNames::clear()
{
    provider = ProviderPtr();
    folder.clear();
    ids.clear();
    names.clear();
    next = 0;
    made = false;
}

void CFileRecoverer::planPreparedNames(const std::vector<int64_t>& files, size_t after)
{
    m_preparing.clear();
    CBaseFS* view = m_options.view.get();
    if (m_writers <= 1 || view == nullptr) return;
    QString folder = m_naming.targetFolder();
    if (after < files.size()) {
        const size_t end = std::min(files.size(), after + size_t(kBatchSize));
        m_preparing.ids.assign(files.begin() + std::ptrdiff_t(after), files.begin() + std::ptrdiff_t(end));
    } else {
        CCommonFile next;
        if (m_nextFolderId < 0 || !view->folderRefLocked(m_nextFolderId, &next) || next.hasNulName()) return;
        std::vector<int64_t> folders, ids;
        childLists(view, next, m_options.ignoreFileMask, &folders, &ids);
        if (!folders.empty() || ids.empty()) return;
        if (m_naming.restoreFolders()) {
            // The next folder beside the one in hand, under its own name.
            if (m_naming.folderDepth() == 0 || !folder.endsWith(QLatin1Char('/'))) return;
            folder.chop(1);
            const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
            if (slash < 0) return;
            folder.truncate(slash + 1);
            folder += fixTargetName(next.rawName());
            folder += QLatin1Char('/');
        }
        if (ids.size() > size_t(kBatchSize)) ids.resize(size_t(kBatchSize));
        m_preparing.ids = std::move(ids);
    }
    m_preparing.folder = std::move(folder);
    m_preparing.provider = m_naming.provider();
}

CFileRecoverer::SPreparedName* CFileRecoverer::preparedNameFor(const CCommonFile& item)
{
    SPreparedNames& prepared = m_prepared;
    if (prepared.next >= prepared.names.size() || prepared.provider.get() != m_naming.provider().get() ||
        prepared.folder != m_naming.targetFolder())
        return nullptr;
    for (size_t i = prepared.next; i < prepared.names.size(); ++i) {
        if (prepared.names[i].id != item.itemId()) continue;
        prepared.next = i + 1;
        return prepared.names[i].rawName == item.rawName() ? &prepared.names[i] : nullptr;
    }
    return nullptr;
}

bool CFileRecoverer::setEntryFor(const CCommonFile& item, CBatchEntry* entry, SPreparedName* prepared,
                                 bool folderAbsent)
{
    if (m_fileByFile) return false;
    // A broken name asks unless the answer to rename them all is given.
    if (item.hasNulName() && m_brokenNameAnswer != AnswerRenameAll) return false;
    if (hiddenAttributeAsks(item)) return false;
    QString name;
    if (prepared != nullptr) {
        // The name the target-name step gives a whole name, under the
        // folder in hand.
        name = prepared->name;
        m_naming.startFileAt(name, prepared->fullPath);
    } else {
        if (targetNameStep(item, &name) != StepDone) return false;
        m_naming.startFile(name);
    }
    // A path outside the output folder fails on its own, with its log line.
    if (!m_naming.isUnderOutputFolder()) return false;
    const bool existsDecided =
        m_existsAnswer == AnswerOverwriteAll || m_existsAnswer == AnswerRenameAll || m_existsAnswer == AnswerSkipAll;
    const ProviderPtr& provider = m_naming.provider();
    if (!existsDecided && !folderAbsent && provider && provider->exists(m_naming.fullPath(), nullptr)) return false;
    entry->name = name;
    entry->sourceName = name;
    entry->fullPath = m_naming.fullPath();
    if (prepared != nullptr) {
        ++m_preparedTaken;
        entry->path = std::move(prepared->path);
        entry->orderKnown = true;
        entry->orderBinds = prepared->orderBinds;
        entry->orderKey = prepared->orderKey;
    } else {
        entry->path = entry->fullPath.toStdU16String();
    }
    entry->infoFlags = hiddenAttributeStep(item, &entry->info) ? CBatchEntry::kInfoValid : 0;
    entry->item = item;
    entry->flags = m_options.recoverFlags;
    return true;
}

uint32_t CFileRecoverer::writeSet()
{
    if (m_batch.empty()) return StepDone;
    std::vector<CBatchEntry> entries;
    entries.swap(m_batch);
    const uint32_t count = static_cast<uint32_t>(entries.size());
    std::vector<SSetOutcome> outcomes(count);
    bool ran = false;
    fillSetRequests(entries, m_requests.data());
    const std::vector<uint32_t> starts = shareStarts(entries);
    if (createRun(&entries, &starts)) {
        // Files that do not all fit go one by one: each asks at its own
        // turn, as without sets.
        if (starts.size() > 1) {
            const std::unique_ptr<CLogHold[]> logs(new CLogHold[starts.size()]);
            ran = runShares(starts, count, m_requests.data(), logs.get(), &outcomes);
            deliverShareLogs(logs.get(), 0, uint32_t(starts.size()));
        } else {
            ran = runWhole(m_requests.data(), count, &outcomes);
        }
    }
    dropRun();
    if (m_preparing.made) m_prepared = std::move(m_preparing);
    m_preparing.clear();
    SOutcomeTurns turns = outcomeTurns();
    takeOutcomes(entries, outcomes, 0, count, ran, &turns);
    return turns.aborted ? StepAbort : turns.result;
}

void CFileRecoverer::fillSetRequests(const std::vector<CBatchEntry>& entries, RecoverFileRecord* requests) const
{
    // The bits every request of the set carries (the audit log's state is
    // looked at once for the set).
    const uint32_t requestBits = requestFlags(0);
    for (size_t i = 0; i < entries.size(); ++i) {
        const CBatchEntry& entry = entries[i];
        fillRequest(&requests[i], entry.item, entry.path.c_str(),
                    (entry.infoFlags & CBatchEntry::kInfoValid) != 0 ? &entry.info : nullptr, entry.flags | requestBits,
                    0);
    }
}

bool CFileRecoverer::runWhole(RecoverFileRecord* requests, uint32_t count, std::vector<SSetOutcome>* outcomes)
{
    if (!fitsTarget(m_run->SetFiles(requests, count))) return false;
    runAndCount();
    const bool forensic = forensicLog().isReady();
    for (uint32_t i = 0; i < count; ++i) {
        if_ptr<IRSingleFileRecover> object;
        object.attach(m_run->GetItem(nullptr, nullptr, static_cast<int32_t>(i)));
        if (object) (*outcomes)[i] = setOutcomeOf(object.get(), forensic);
    }
    return true;
}

CFileRecoverer::SOutcomeTurns CFileRecoverer::outcomeTurns() const
{
    SOutcomeTurns turns;
    turns.asked = m_questions;
    turns.targetBefore = m_naming.provider();
    turns.folderBefore = m_naming.outputFolder();
    return turns;
}

void CFileRecoverer::takeOutcomes(const std::vector<CBatchEntry>& entries, const std::vector<SSetOutcome>& outcomes,
                                  uint32_t begin, uint32_t end, bool ran, SOutcomeTurns* turns)
{
    const bool marked = m_options.mode == CRecoverOptions::RecoverMarked;
    const ProviderPtr& targetBefore = turns->targetBefore;
    bool& aborted = turns->aborted;
    uint32_t& result = turns->result;
    for (uint32_t i = begin; i < end; ++i) {
        const CBatchEntry& entry = entries[i];
        const SSetOutcome& outcome = outcomes[i];
        const bool moved =
            m_naming.provider().get() != targetBefore.get() || m_naming.outputFolder() != turns->folderBefore;
        if (aborted) {
            // After an abort only what the engine wrote is counted.
            if (outcome.status != 0) continue;
        } else if (!ran || outcome.status == kStatusInProgress || outcome.status == kStatusNoResult ||
                   (outcome.status != 0 && m_questions != turns->asked)) {
            // Not run, or run before a question whose answer it did not
            // have: written on its own now.
            result = fileStep(entry.item);
            if (result == StepAbort) aborted = true;
            continue;
        } else if (moved && outcome.status == 0 && targetBefore &&
                   (entry.flags & CRecoverOptions::FlagOverwrite) == 0) {
            // Written before an answer (to a full disk) moved the output
            // folder, where one by one it would have gone. Without the
            // overwrite flag the run made the file anew: it is taken back
            // and the file written on its own in the new folder.
            takeBack(targetBefore, entry, outcome);
            result = fileStep(entry.item);
            if (result == StepAbort) aborted = true;
            continue;
        }
        m_currentItem = entry.item;
        // In the folder it was named in, the entry's path is the one the
        // naming would make again.
        if (moved || entry.fullPath.isEmpty())
            m_naming.startFile(entry.name);
        else
            m_naming.startFileAt(entry.name, entry.fullPath);
        m_haveFileInfo = (entry.infoFlags & CBatchEntry::kInfoValid) != 0;
        m_fileInfo = entry.info;
        m_fileFlags = entry.flags;
        m_digest = outcome.digest;
        m_sideDigests = outcome.sideFiles;
        if (outcome.badSectors && m_options.mode != CRecoverOptions::RecoverBadSectorFiles)
            m_badSectorList.append(entry.item.key());
        m_lastStatus = outcome.status;
        uint32_t step = fileOutcome();
        if (step == StepAgain) {
            bool atOnce = false;
            step = writeLoop(entry.item, StateEngine, &atOnce);
            if (!atOnce) step = endStep(entry.item, step);
        } else {
            step = endStep(entry.item, step);
        }
        if (marked && step == StepDone) unmarkItem(entry.item);
        if (step == StepAbort) aborted = true;
        if (!aborted) result = step;
    }
}

// --- shares of a set ---
//
// A set whose files end under the same names in any order (no name that
// another can meet, see TargetNameOrderKey) is cut into shares of about
// equal work, each written by an engine run of its own on a thread of its
// own. Nothing in a run asks; the log lines each run gives are held and
// delivered as one run of the whole set gives them (every file's
// preparation, then every file's check, then every file's writing, in the
// set's order), and the outcomes are read in the set's order by writeSet.

namespace {

// A set is shared only where each share has this many files at least: the
// hand-over costs about as much as writing a few small files.
constexpr uint32_t kMinShareFiles = 16;
// How long the task thread looks for a share's end while the last shares
// of a set are written, before it leaves what is left for after the set.
constexpr auto kWatchAwhile = std::chrono::milliseconds(3);
// The work of a file beside its bytes (its opening, the target's creation,
// its times and closing), as bytes of its data.
constexpr int64_t kFileWork = 32768;

// A file's work: that and its bytes (as far as they count).
int64_t fileWork(const CCommonFile& item)
{
    return kFileWork + (sizeKnown(item) ? std::clamp<int64_t>(item.size(), 0, int64_t(1) << 40) : 0);
}

// The path's last component: after its last separator, up to its end or
// its first NUL.
std::u16string_view lastComponent(const std::u16string& path)
{
    size_t start = 0, end = 0;
    for (const size_t size = path.size(); end < size; ++end) {
        const char16_t c = path[end];
        if (c == 0) break;
        if (c == u'/' || c == u'\\') start = end + 1;
    }
    return std::u16string_view(path.data() + start, end - start);
}

}  // namespace

void CFileRecoverer::prepareNames(CBaseFS* view, SPreparedNames* prepared)
{
    const vfs::CFileDataProvider* provider = prepared->provider.get();
    prepared->names.reserve(prepared->ids.size());
    for (const int64_t id : prepared->ids) {
        CCommonFile item;
        if (!lookUp(view, CItemKey(id, 0), &item) || item.hasNulName()) continue;
        SPreparedName name;
        name.id = id;
        name.rawName = item.rawName();
        name.name = fixTargetName(name.rawName);
        // As the naming makes a file's path in the folder.
        const QString path = prepared->folder + name.name;
        name.fullPath = provider != nullptr ? provider->toNativeSeparators(path) : path;
        name.path = name.fullPath.toStdU16String();
        name.folded = name.name.toCaseFolded();
        name.orderKey = TargetNameOrderKey(lastComponent(name.path), &name.orderBinds);
        prepared->names.push_back(std::move(name));
    }
    prepared->made = true;
}

bool CFileRecoverer::namesMeetInNoOrder(const std::vector<CBatchEntry>& entries, uint32_t begin, uint32_t end)
{
    std::vector<uint64_t> keys;
    keys.reserve(end - begin);
    for (uint32_t i = begin; i < end; ++i) {
        const CBatchEntry& entry = entries[i];
        bool binds = entry.orderBinds;
        keys.push_back(entry.orderKnown ? entry.orderKey : TargetNameOrderKey(lastComponent(entry.path), &binds));
        if (binds) return false;
    }
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) == keys.end();
}

std::vector<uint32_t> CFileRecoverer::shareStarts(const std::vector<CBatchEntry>& entries)
{
    const uint32_t count = static_cast<uint32_t>(entries.size());
    uint32_t shares = std::min(m_writers, count / kMinShareFiles);
    if (shares <= 1 || !namesMeetInNoOrder(entries, 0, count)) return {0};
    if (!m_setWriters) m_setWriters = std::make_unique<CSetWriters>(m_writers - 1);
    shares = std::min(shares, m_setWriters->helpers() + 1);
    if (shares <= 1) return {0};
    std::vector<int64_t> work(count);
    int64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        work[i] = fileWork(entries[i].item);
        total += work[i];
    }
    // Each share ends where the work before it reaches its part of the
    // whole, leaving every later share one file at least. The shares are
    // written side by side and the set ends with the last of them, so each
    // takes an equal part (the task thread's own work comes before and
    // after, not beside them).
    std::vector<uint32_t> starts{0};
    int64_t done = 0;
    for (uint32_t i = 0; i < count && starts.size() < shares; ++i) {
        done += work[i];
        const int64_t part = total / shares * int64_t(starts.size());
        if (done >= part && i + 1 < count && count - (i + 1) >= shares - starts.size()) starts.push_back(i + 1);
    }
    return starts;
}

bool CFileRecoverer::runShares(const std::vector<uint32_t>& starts, uint32_t count, RecoverFileRecord* requests,
                               CLogHold* logs, std::vector<SSetOutcome>* outcomes, const std::vector<uint32_t>& jobs,
                               const SShareWatch& watch)
{
    const uint32_t shares = static_cast<uint32_t>(starts.size());
    ++m_sharedSets;
    std::vector<IRFileRecover*> runs(shares);
    for (uint32_t s = 0; s < shares; ++s) runs[s] = m_shareRuns[int(s)].run;
    const auto end = [&](uint32_t s) { return s + 1 < shares ? starts[s + 1] : count; };
    // Each job writes its shares one after another (without jobs, each
    // share is a job), and once they are taken the shares left of the job
    // furthest behind. Each share's files are written by the job that
    // prepared them.
    const uint32_t jobCount = jobs.empty() ? shares : uint32_t(jobs.size());
    std::vector<uint32_t> owners(shares), files(shares);
    for (uint32_t s = 0; s < shares; ++s) {
        owners[s] = jobs.empty() ? s : uint32_t(std::upper_bound(jobs.begin(), jobs.end(), s) - jobs.begin()) - 1;
        files[s] = end(s) - starts[s];
    }
    CShareQueue preparing(owners, files, jobCount);
    std::vector<int64_t> bytes(shares, 0);
    m_setWriters->run(jobCount, [&](uint32_t job) {
        for (uint32_t s = 0; preparing.take(job, &s);) {
            owners[s] = job;
            ScopedLogHold hold(&logs[s]);
            bytes[s] = runs[s]->SetFiles(&requests[starts[s]], end(s) - starts[s]);
            MarkLogHold();
        }
    });
    int64_t total = 0;
    for (const int64_t b : bytes)
        total = b > std::numeric_limits<int64_t>::max() - total ? std::numeric_limits<int64_t>::max() : total + b;
    const bool fits = fitsTarget(total);
    if (fits) {
        // Each share's writer counts its own files' sectors (the counters
        // add atomically) and reads their outcomes (each into its own
        // entries), then ends its run: nothing of the set is left for
        // another hand-over.
        const bool forensic = forensicLog().isReady();
        // One more job, on whichever thread is free first, prepares the
        // names of the files to come.
        const bool prepare = !m_preparing.ids.empty();
        CBaseFS* view = m_options.view.get();
        CShareQueue writing(owners, files, jobCount);
        m_setWriters->run(jobCount + (prepare ? 1 : 0), [&](uint32_t job) {
            if (job == jobCount) {
                prepareNames(view, &m_preparing);
                return;
            }
            // The task thread (job 0) also takes what the watch can take
            // between its shares, and once every share is taken, while the
            // others end theirs.
            bool watching = job == 0 && watch.written != nullptr && watch.between;
            for (uint32_t s = 0; writing.take(job, &s);) {
                {
                    ScopedLogHold hold(&logs[s]);
                    runs[s]->RecoverAll();
                    countSectors(runs[s]);
                    for (uint32_t i = starts[s]; i < end(s); ++i) {
                        if_ptr<IRSingleFileRecover> object;
                        object.attach(runs[s]->GetItem(nullptr, nullptr, static_cast<int32_t>(i - starts[s])));
                        if (object) (*outcomes)[i] = setOutcomeOf(object.get(), forensic);
                    }
                }
                endShareRun(s);
                if (watch.written != nullptr) {
                    watch.written[s].store(true, std::memory_order_release);
                    watch.writtenCount->fetch_add(1, std::memory_order_acq_rel);
                }
                if (watching) watching = watch.between();
            }
            // Each share written gives the others a while more; a writer
            // that takes longer (a large file) leaves the rest for after the
            // set, so the task thread does not spin beside it.
            uint32_t seen = watching ? watch.writtenCount->load(std::memory_order_acquire) : shares;
            auto until = std::chrono::steady_clock::now() + kWatchAwhile;
            while (watching && seen < shares) {
                watching = watch.between();
                const uint32_t now = watch.writtenCount->load(std::memory_order_acquire);
                if (now != seen) {
                    seen = now;
                    until = std::chrono::steady_clock::now() + kWatchAwhile;
                } else if (std::chrono::steady_clock::now() >= until) {
                    break;
                }
                if (watching) std::this_thread::yield();
            }
        });
    }
    return fits;
}

void CFileRecoverer::deliverShareLogs(CLogHold* logs, uint32_t first, uint32_t end)
{
    uint32_t parts = 0;
    for (uint32_t s = first; s < end; ++s) parts = std::max(parts, logs[s].PartCount());
    for (uint32_t part = 0; part < parts; ++part)
        for (uint32_t s = first; s < end; ++s) logs[s].DeliverPart(part);
    for (uint32_t s = first; s < end; ++s) logs[s].Clear();
}

void CFileRecoverer::endShareRun(uint32_t share)
{
    IRFileRecover* run = nullptr;
    IRFileRecover* setRun = nullptr;
    {
        QMutexLocker lock(&m_runLock);
        if (share < uint32_t(m_shareRuns.size())) std::swap(run, m_shareRuns[int(share)].run);
        // The first share's run is the set's run too: its writer ends it
        // beside the other shares' writing, and the progress poll keeps the
        // run's last progress figure, which it read from the run before.
        if (share == 0 && run != nullptr && run == m_run) {
            m_endedRunProgress = m_run->GetTotalProgress();
            std::swap(setRun, m_run);
        }
    }
    if (run != nullptr) run->Release();
    if (setRun != nullptr) setRun->Release();
}

CFileRecoverer::SSetOutcome CFileRecoverer::setOutcomeOf(IRSingleFileRecover* result, bool forensic)
{
    SSetOutcome outcome;
    outcome.status = result->GetState();
    outcome.digest = digestOf(result, forensic);
    outcome.sideFiles = sideFilesOf(result, forensic);
    uint32_t errors = 0;
    outcome.badSectors = result->GetInfo(DI_REC_READ_ERRORS, CBufRef(&errors, sizeof(errors))) && errors != 0;
    return outcome;
}

// --- folder sets ---
//
// Where a parent's child folders hold files only, a run of them is written
// as one piece of work, so that the writers create their files in different
// folders instead of taking turns at one folder's lock. Each folder is first
// recreated ahead of its turn (only when nothing about it or its files can
// ask, and its creation needs no answer), then the files of all of them are
// written side by side, one engine run for each folder (or for each part of
// a folder of many files), and each folder is taken at its own turn in the
// walk's order: its creation's log lines and audit row, its files' log lines
// as their own set gives them, their outcomes by the rules of a set (a
// question met stands for every file after it), and its times once its
// files are written. The turns of folders whose files are all written are
// taken while the later folders are still being written. A folder whose files
// could not be written so (they did not fit, or an answer moved the output
// folder) is taken back and goes the walk's own way at its turn.

namespace {

// A folder set takes folders while it holds fewer files than this, and at
// most this many folders.
constexpr size_t kFolderSetFiles = 2048;
constexpr size_t kFolderSetFolders = 64;
// A folder of at least twice this many files whose names meet in no order
// is written in shares of about this many, so that a writer done early has
// small pieces left to take from one behind it.
constexpr uint32_t kTailShareFiles = 24;

}  // namespace

struct CFileRecoverer::SFolderTurn {
    CCommonFile folder;
    QString name;  // its target name
    bool hasInfo = false;
    RecoverFileInfo info{};
    uint32_t flags = 0;
    uint32_t begin = 0, end = 0;  // its files' entries
    // Whether the folder was on the target before; its creation ahead: the
    // target path (the run's request points at it), the same in the
    // provider's form, and the run that made it with its held log lines.
    std::u16string target;
    QString path;
    bool existed = false;
    std::vector<int64_t> files;  // its files' ids, in walk order
    RecoverFileRecord request;
    bool fits = false;
    if_ptr<IRFileRecover> made;
    CLogHold log;
};

bool CFileRecoverer::gatherFolder(const CCommonFile& folder, QSet<QString>* folderNames, SFolderTurn* turn)
{
    waitIfPaused();
    if (isCanceled() || !folder.isFolder() || refuses(folder) || walksOnly(folder) || folder.hasNulName() ||
        hiddenAttributeAsks(folder))
        return false;
    CBaseFS* view = m_options.view.get();
    std::vector<int64_t> folders;
    childLists(view, folder, m_options.ignoreFileMask, &folders, &turn->files);
    if (!folders.empty() || turn->files.size() > size_t(kBatchSize)) return false;
    QString name;
    if (targetNameStep(folder, &name) != StepDone) return false;
    // Two folders of one name (on a target that folds case) would be one:
    // the second's files must meet the first's at their own turn.
    const QString folded = name.toCaseFolded();
    if (folderNames->contains(folded)) return false;
    m_naming.startFile(name);
    if (!m_naming.isUnderOutputFolder()) return false;
    const ProviderPtr& provider = m_naming.provider();
    turn->existed = provider && provider->exists(m_naming.fullPath(), nullptr);
    turn->name = name;
    turn->hasInfo = hiddenAttributeStep(folder, &turn->info);
    turn->flags = m_options.recoverFlags;
    folderNames->insert(folded);
    return true;
}

bool CFileRecoverer::gatherFiles(SFolderTurn* turn, std::vector<CBatchEntry>* entries)
{
    CBaseFS* view = m_options.view.get();
    const size_t before = entries->size();
    turn->begin = uint32_t(before);
    QSet<QString> names;
    names.reserve(qsizetype(turn->files.size()));
    bool whole = true;
    m_naming.pushFolder(turn->name);
    for (const int64_t id : turn->files) {
        CCommonFile child;
        if (!lookUp(view, CItemKey(id, 0), &child)) continue;
        waitIfPaused();
        if (isCanceled()) {
            whole = false;
            break;
        }
        if (refuses(child)) continue;
        CBatchEntry entry;
        if (!setEntryFor(child, &entry, nullptr, !turn->existed)) {
            whole = false;
            break;
        }
        const QString file = entry.name.toCaseFolded();
        if (names.contains(file)) {
            whole = false;
            break;
        }
        names.insert(file);
        entries->push_back(std::move(entry));
    }
    m_naming.popFolder();
    if (!whole) {
        entries->resize(before);
        return false;
    }
    turn->end = uint32_t(entries->size());
    return true;
}

bool CFileRecoverer::makeFolderAhead(SFolderTurn* turn, QString* parentMade)
{
    const ProviderPtr& provider = m_naming.provider();
    if (!provider) return false;
    m_naming.startFile(turn->name);
    const QString fullPath = m_naming.fullPath();
    turn->path = internalPath(fullPath);
    const qsizetype slash = turn->path.lastIndexOf(QLatin1Char('/'));
    // The folders of a set share their parent: it is made once.
    if (slash > 0 && QStringView(turn->path).left(slash) != *parentMade) {
        QString error;
        *parentMade = turn->path.left(slash);
        provider->makePath(*parentMade, error, nullptr);
    }
    IRFileRecover* run = newRun();
    if (run == nullptr) return false;
    turn->target = fullPath.toStdU16String();
    const CCommonFile& folder = turn->folder;
    RecoverFileRecord& request = turn->request;
    if (folder.record() != nullptr && isOwnDataItem(*folder.record())) {
        fillRequest(&request, folder, turn->target.c_str(), turn->hasInfo ? &turn->info : nullptr,
                    requestFlags(turn->flags), 1);
    } else {
        request.options = requestFlags(turn->flags);
        request.targetPath = turn->target.c_str();
        request.folder = 1;
    }
    turn->made.attach(run);
    return true;
}

void CFileRecoverer::makeFolderNow(SFolderTurn* turn)
{
    ScopedLogHold hold(&turn->log);
    turn->fits = fitsTarget(turn->made->SetFiles(&turn->request, 1));
    if (turn->fits) turn->made->RecoverAll();
}

void CFileRecoverer::takeBack(const ProviderPtr& target, const CBatchEntry& entry, const SSetOutcome& outcome)
{
    QString error;
    target->removeFile(internalPath(QString::fromStdU16String(entry.path)), error);
    for (const auto& side : outcome.sideFiles) target->removeFile(internalPath(side.first), error);
}

void CFileRecoverer::dropFolderAhead(SFolderTurn* turn, const ProviderPtr& provider)
{
    // Made at its own turn, where it asks what it must: one made ahead is
    // taken back.
    if (turn->made && turn->made->GetState() == 0 && !turn->existed && provider) {
        QString error;
        provider->removeFolder(turn->path, error);
    }
    turn->log.Clear();
    turn->made.reset();
}

size_t CFileRecoverer::folderSetWalk(const std::vector<int64_t>& folders, size_t first, uint32_t* result)
{
    CBaseFS* view = m_options.view.get();
    std::vector<std::unique_ptr<SFolderTurn>> turns;
    std::vector<CBatchEntry> entries;
    // Room for the most a folder set takes: an entry moved into a larger
    // vector is copied (its members' moves may throw).
    entries.reserve(kFolderSetFiles + size_t(kBatchSize));
    QSet<QString> folderNames;
    size_t listed = 0;  // the files of the folders taken
    for (size_t k = first; k < folders.size() && turns.size() < kFolderSetFolders && listed < kFolderSetFiles; ++k) {
        auto turn = std::make_unique<SFolderTurn>();
        if (!lookUp(view, CItemKey(folders[k], 1), &turn->folder) ||
            !gatherFolder(turn->folder, &folderNames, turn.get()))
            break;
        listed += turn->files.size();
        turns.push_back(std::move(turn));
    }
    // The folders are named in the walk's order, then made side by side
    // (each when it fits) while the task thread gathers their files in
    // that order. The first folder that is not made or whose files are not
    // one set, and those after it, go the walk's own way.
    size_t prepared = 0;
    QString parentMade;
    while (prepared < turns.size() && makeFolderAhead(turns[prepared].get(), &parentMade)) ++prepared;
    size_t gathered = 0;
    const auto work = [&](uint32_t i) {
        if (i > 0) {
            makeFolderNow(turns[i - 1].get());
            return;
        }
        while (gathered < prepared && gatherFiles(turns[gathered].get(), &entries)) ++gathered;
    };
    if (prepared > 1) {
        if (!m_setWriters) m_setWriters = std::make_unique<CSetWriters>(m_writers - 1);
        m_setWriters->run(uint32_t(prepared) + 1, work);
    } else if (prepared == 1) {
        // One folder is not worth a hand-over.
        work(0);
        work(1);
    }
    size_t made = 0;
    while (made < gathered && turns[made]->fits && turns[made]->made->GetState() == 0) ++made;
    if (made < turns.size()) {
        for (size_t i = made; i < turns.size(); ++i) dropFolderAhead(turns[i].get(), m_naming.provider());
        entries.resize(made > 0 ? turns[made - 1]->end : 0);
        turns.resize(made);
    }
    if (turns.empty()) return 0;
    if (turns.size() > 1) ++m_folderSets;

    const uint32_t count = uint32_t(entries.size());
    std::vector<RecoverFileRecord> requests(count);
    fillSetRequests(entries, requests.data());
    // The files of one folder alone are shared as a set's are.
    std::vector<uint32_t> starts, jobs;
    const auto withFiles = std::count_if(
        turns.cbegin(), turns.cend(), [](const std::unique_ptr<SFolderTurn>& turn) { return turn->end > turn->begin; });
    if (withFiles <= 1) {
        starts = count > 0 ? shareStarts(entries) : std::vector<uint32_t>{0};
    } else {
        if (!m_setWriters) m_setWriters = std::make_unique<CSetWriters>(m_writers - 1);
        folderSetShares(turns, entries, &starts, &jobs);
    }
    const std::unique_ptr<CLogHold[]> logs(new CLogHold[starts.size()]);
    std::vector<SSetOutcome> outcomes(count);
    bool ran = false;
    SOutcomeTurns outcomeState = outcomeTurns();
    // While the writers write the set, the task thread takes the turns of
    // the folders whose shares are written, in the walk's order, as long as
    // each is one that cannot ask: every file of it written, no question
    // asked, the output folder where it was. The first folder that is not
    // so, and every folder after it, takes its turn once the set is written.
    size_t turned = 0;
    const std::unique_ptr<std::atomic<bool>[]> written(new std::atomic<bool>[starts.size()]);
    for (size_t s = 0; s < starts.size(); ++s) written[s].store(false, std::memory_order_relaxed);
    std::atomic<uint32_t> writtenCount{0};
    SShareWatch watch;
    watch.written = written.get();
    watch.writtenCount = &writtenCount;
    watch.between = [&]() {
        while (turned < turns.size()) {
            SFolderTurn* turn = turns[turned].get();
            uint32_t first = 0, end = 0;
            shareRange(starts, turn->begin, turn->end, &first, &end);
            for (uint32_t s = first; s < end; ++s)
                if (!written[s].load(std::memory_order_acquire)) return true;
            if (!turnCannotAsk(*turn, outcomes, outcomeState)) return false;
            folderTurn(turn, entries, outcomes, logs.get(), starts, true, &outcomeState);
            ++turned;
        }
        return false;
    };
    // The run's path, which the progress shows between files, is its last
    // file's, as a set's is.
    if (count > 0) m_naming.startFileAt(entries.back().name, entries.back().fullPath);
    if (count > 0 && createRun(&entries, &starts)) {
        if (starts.size() > 1) {
            ran = runShares(starts, count, requests.data(), logs.get(), &outcomes, jobs, watch);
        } else {
            ScopedLogHold hold(&logs[0]);
            ran = runWhole(requests.data(), count, &outcomes);
        }
    }
    dropRun();
    for (size_t i = turned; i < turns.size(); ++i)
        folderTurn(turns[i].get(), entries, outcomes, logs.get(), starts, ran, &outcomeState);
    *result = outcomeState.aborted ? StepAbort : outcomeState.result;
    return turns.size();
}

void CFileRecoverer::shareRange(const std::vector<uint32_t>& starts, uint32_t begin, uint32_t end, uint32_t* first,
                                uint32_t* last)
{
    *first = 0;
    *last = 0;
    for (uint32_t s = 0; s < uint32_t(starts.size()); ++s) {
        if (starts[s] < begin) *first = s + 1;
        if (starts[s] < end) *last = s + 1;
    }
}

bool CFileRecoverer::turnCannotAsk(const SFolderTurn& turn, const std::vector<SSetOutcome>& outcomes,
                                   const SOutcomeTurns& turns) const
{
    if (turns.aborted || m_questions != turns.asked || m_naming.provider().get() != turns.targetBefore.get() ||
        m_naming.outputFolder() != turns.folderBefore)
        return false;
    for (uint32_t i = turn.begin; i < turn.end; ++i)
        if (outcomes[i].status != 0) return false;
    return true;
}

void CFileRecoverer::folderSetShares(const std::vector<std::unique_ptr<SFolderTurn>>& turns,
                                     const std::vector<CBatchEntry>& entries, std::vector<uint32_t>* starts,
                                     std::vector<uint32_t>* jobs)
{
    const uint32_t count = uint32_t(entries.size());
    std::vector<int64_t> before(size_t(count) + 1, 0);  // the work before each file
    for (uint32_t i = 0; i < count; ++i) before[i + 1] = before[i] + fileWork(entries[i].item);
    const int64_t total = before[count];
    const uint32_t writers = std::min(m_writers, m_setWriters->helpers() + 1);
    // Whether a folder's names meet in no order, looked at once for each.
    std::vector<int8_t> namesFree(turns.size(), -1);
    const auto free = [&](size_t t) {
        if (namesFree[t] < 0) namesFree[t] = namesMeetInNoOrder(entries, turns[t]->begin, turns[t]->end) ? 1 : 0;
        return namesFree[t] == 1;
    };
    // Where each writer's part begins: where the work before it reaches its
    // part of the whole.
    std::vector<uint32_t> cuts{0};
    for (uint32_t w = 1; w < writers; ++w) {
        const int64_t part = total / writers * w;
        uint32_t cut = uint32_t(std::lower_bound(before.begin(), before.end(), part) - before.begin());
        for (size_t t = 0; t < turns.size(); ++t) {
            const SFolderTurn* turn = turns[t].get();
            if (cut <= turn->begin || cut >= turn->end) continue;
            const bool cuttable = cut - turn->begin >= kMinShareFiles && turn->end - cut >= kMinShareFiles && free(t);
            if (!cuttable) cut = part - before[turn->begin] <= before[turn->end] - part ? turn->begin : turn->end;
            break;
        }
        if (cut > cuts.back() && cut < count) cuts.push_back(cut);
    }
    // A share for each folder's files in each part, a folder of many files
    // in pieces.
    starts->assign(cuts.begin(), cuts.end());
    for (size_t t = 0; t < turns.size(); ++t) {
        const SFolderTurn* turn = turns[t].get();
        if (turn->end > turn->begin) starts->push_back(turn->begin);
        const uint32_t files = turn->end - turn->begin;
        if (files >= 2 * kTailShareFiles && free(t)) {
            const uint32_t pieces = files / kTailShareFiles;
            for (uint32_t k = 1; k < pieces; ++k)
                starts->push_back(turn->begin + uint32_t(uint64_t(files) * k / pieces));
        }
    }
    std::sort(starts->begin(), starts->end());
    starts->erase(std::unique(starts->begin(), starts->end()), starts->end());
    jobs->clear();
    for (const uint32_t cut : cuts)
        jobs->push_back(uint32_t(std::lower_bound(starts->begin(), starts->end(), cut) - starts->begin()));
}

void CFileRecoverer::folderTurn(SFolderTurn* turn, const std::vector<CBatchEntry>& entries,
                                const std::vector<SSetOutcome>& outcomes, CLogHold* logs,
                                const std::vector<uint32_t>& starts, bool ran, SOutcomeTurns* turns)
{
    const CCommonFile& folder = turn->folder;
    m_currentItem = folder;
    // A folder without files has nothing to run.
    ran = ran || turn->begin == turn->end;
    // The shares that wrote the folder's files.
    uint32_t shareFirst = 0, shareEnd = 0;
    shareRange(starts, turn->begin, turn->end, &shareFirst, &shareEnd);
    const ProviderPtr& target = turns->targetBefore;
    const bool moved = m_naming.provider().get() != target.get() || m_naming.outputFolder() != turns->folderBefore;
    bool written = false;
    for (uint32_t i = turn->begin; ran && i < turn->end; ++i) written = written || outcomes[i].status == 0;
    const bool aborted = turns->aborted;
    if ((aborted && !written) || (!aborted && (!ran || moved))) {
        // Nothing of it was written where one by one it would be: what was
        // written into it is taken back with the folder made ahead, and
        // after an abort that is all, else it goes the walk's own way.
        for (uint32_t s = shareFirst; s < shareEnd; ++s) logs[s].Clear();
        for (uint32_t i = turn->begin; target && ran && i < turn->end; ++i)
            if (outcomes[i].status == 0 && (entries[i].flags & CRecoverOptions::FlagOverwrite) == 0)
                takeBack(target, entries[i], outcomes[i]);
        dropFolderAhead(turn, target);
        if (aborted) return;
        turns->result = itemStep(folder);
        if (turns->result == StepAbort) turns->aborted = true;
        return;
    }
    // The folder's own step, as one by one it ends.
    turn->log.Deliver();
    IRFileRecover* made = turn->made.get();
    countSectors(made);
    m_naming.startFile(turn->name);
    m_haveFileInfo = turn->hasInfo;
    m_fileInfo = turn->info;
    m_fileFlags = turn->flags;
    m_digest.clear();
    m_sideDigests.clear();
    if (folder.record() != nullptr && isOwnDataItem(*folder.record())) {
        if_ptr<IRSingleFileRecover> result;
        result.attach(made->GetItem(nullptr, nullptr, 0));
        if (result) {
            m_digest = digestOf(result.get());
            m_sideDigests = sideFilesOf(result.get());
        }
    }
    turn->made.reset();
    endStep(folder, StepDone);
    // Its files, then its times.
    deliverShareLogs(logs, shareFirst, shareEnd);
    m_naming.pushFolder(turn->name);
    takeOutcomes(entries, outcomes, turn->begin, turn->end, ran, turns);
    m_naming.popFolder();
    m_naming.startFile(turn->name);
    folderTimes(folder);
    if (m_options.mode == CRecoverOptions::RecoverMarked && markedChildren(m_options.view.get(), folder) == 0)
        unmarkItem(folder);
}

// --- batches ---

uint32_t CFileRecoverer::flushBatch()
{
    if (m_batch.empty()) return StepFailed;
    const int64_t count = static_cast<int64_t>(m_batch.size());
    int64_t bytes = 0;
    bool firstBuild = true;
    m_naming.resetCounter();
    uint32_t result = StepFailed;
    for (;;) {
        // Build: one request per entry, each on its own target path. An
        // entry whose path would leave the output folder fails here.
        for (size_t i = 0; i < m_batch.size();) {
            CBatchEntry& entry = m_batch[i];
            if (firstBuild && sizeKnown(entry.item)) bytes += entry.item.size();
            m_naming.setName(entry.name);
            if (!targetIsSafe()) {
                ++m_failedCount;
                m_batch.erase(m_batch.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            entry.path = m_naming.fullPath().toStdU16String();
            ++i;
        }
        firstBuild = false;
        if (m_batch.empty()) {
            result = StepFailed;
            break;
        }
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(m_batch.size(), kBatchSize));
        for (uint32_t i = 0; i < n; ++i) {
            const CBatchEntry& entry = m_batch[i];
            fillRequest(&m_requests[i], entry.item, entry.path.c_str(),
                        (entry.infoFlags & CBatchEntry::kInfoValid) != 0 ? &entry.info : nullptr,
                        entry.flags | kKeepRegionMap | kExistsToCaller, 0);
        }
        if (!createRun()) {
            result = StepFailed;
            break;
        }
        result = batchWrite(n);
        dropRun();
        if (result != StepAgain) break;
    }
    dropRun();
    // Entries the last pass left undecided were not written.
    if (result != StepAbort) m_failedCount += static_cast<uint32_t>(m_batch.size());
    m_batch.clear();
    if (m_options.mode == CRecoverOptions::RecoverMarked && result != StepAbort) emit fileProcessed();
    m_statistics.addProcessed(count, bytes);
    m_statistics.failedFiles = m_failedCount;
    m_statistics.skippedFiles = m_skippedCount;
    return result;
}

uint32_t CFileRecoverer::batchWrite(uint32_t count)
{
    const int64_t bytes = m_run->SetFiles(m_requests.data(), count);
    uint32_t result = checkFreeSpace(bytes);
    if (result != StepDone) return result;
    runAndCount();
    const bool logOpen = forensicLog().isActive();
    for (uint32_t i = 0; i < count; ++i) {
        CBatchEntry& entry = m_batch[i];
        if_ptr<IRSingleFileRecover> object;
        object.attach(m_run->GetItem(nullptr, nullptr, static_cast<int32_t>(i)));
        entry.status = object ? object->GetState() : kStatusNoResult;
        if (!object) continue;
        if (entry.status == 0 && logOpen)
            writeForensicRow(entry.item, QString::fromStdU16String(entry.path), digestOf(object.get()),
                             sideFilesOf(object.get()));
        if (m_options.mode != CRecoverOptions::RecoverBadSectorFiles) noteBadSectors(object.get(), entry.item);
    }
    dropRun();
    for (size_t i = m_batch.size(); i-- > 0;) {
        if (m_batch[i].status != 0) continue;
        if (m_options.mode == CRecoverOptions::RecoverMarked) unmarkItem(m_batch[i].item);
        const std::u16string& path = m_batch[i].path;
        noteWritten(m_batch[i].item, QString::fromStdU16String(path.substr(0, path.find(u'\0'))));
        m_batch.erase(m_batch.begin() + static_cast<std::ptrdiff_t>(i));
        ++m_succeededCount;
        m_naming.resetCounter();
    }
    if (m_batch.empty()) return StepDone;
    result = StepFailed;
    for (CBatchEntry& entry : m_batch) {
        m_lastStatus = entry.status;
        m_fileFlags = entry.flags;
        m_naming.setName(entry.name);
        m_naming.setSourceName(entry.sourceName);
        m_currentItem = entry.item;
        bool renamed = false;
        switch (entry.status) {
        case kStatusFileExists:
            result = existsStep();
            if (result == StepAgain) {
                entry.name = m_naming.name();
                renamed = true;
            }
            break;
        case kStatusDiskFull:
            result = fullDiskStep(true);
            break;
        case kStatusCancelled:
            result = interruptionCheck();
            if (result == StepDone) result = StepFailed;
            break;
        default:
            result = StepFailed;
            break;
        }
        if (!renamed) m_naming.resetCounter();
        entry.flags = m_fileFlags;
        if (result == StepAgain || result == StepAbort) break;
        entry.status = 0;
        entry.skipped = result == StepSkipped;
    }
    for (size_t i = m_batch.size(); i-- > 0;) {
        if (m_batch[i].status == 0) {
            ++(m_batch[i].skipped ? m_skippedCount : m_failedCount);
            m_batch.erase(m_batch.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (m_existsAnswer == AnswerOverwriteAll) {
            m_batch[i].flags |= CRecoverOptions::FlagOverwrite;
        }
    }
    return result;
}

// --- engine runs and their results ---

IRFileRecover* CFileRecoverer::newRun()
{
    const ProviderPtr& provider = m_naming.provider();
    IRInterface* target = provider ? provider->vfs() : nullptr;
    IRFileRecover* run = m_recoverFactory ? m_recoverFactory(target) : nullptr;
    if (run == nullptr && target != nullptr && m_recoverFactory) run = m_recoverFactory(nullptr);
    return run;
}

bool CFileRecoverer::createRun(const std::vector<CBatchEntry>* set, const std::vector<uint32_t>* starts)
{
    dropRun();
    IRFileRecover* run = newRun();
    if (run == nullptr) return false;
    QList<SShareRun> shares;
    if (set != nullptr && starts != nullptr && starts->size() > 1) {
        for (size_t s = 0; s < starts->size(); ++s) {
            SShareRun share;
            share.run = s == 0 ? static_cast<IRFileRecover*>(run->AddRefInterface(run)) : newRun();
            share.first = int((*starts)[s]);
            share.count = int((s + 1 < starts->size() ? (*starts)[s + 1] : set->size()) - (*starts)[s]);
            if (share.run == nullptr) {
                for (const SShareRun& made : std::as_const(shares)) made.run->Release();
                run->Release();
                return false;
            }
            shares.append(share);
        }
    }
    QList<QPair<QString, int64_t>> files;
    int64_t before = 0;
    if (set != nullptr) {
        for (const CBatchEntry& entry : *set) {
            files.append({entry.fullPath.isEmpty() ? QString::fromStdU16String(entry.path) : entry.fullPath, before});
            if (sizeKnown(entry.item)) before += entry.item.size();
        }
    }
    QMutexLocker lock(&m_runLock);
    m_run = run;
    m_runPath = m_naming.fullPath();
    m_runSet = std::move(files);
    m_runSetBytes = before;
    m_shareRuns = std::move(shares);
    return true;
}

void CFileRecoverer::dropRun()
{
    IRFileRecover* run = nullptr;
    QList<SShareRun> shares;
    {
        QMutexLocker lock(&m_runLock);
        run = m_run;
        m_run = nullptr;
        m_runSet.clear();
        shares.swap(m_shareRuns);
    }
    if (run != nullptr) run->Release();
    // A share's writer ends its run once the set is written; the runs of a
    // set that was not written end here, side by side (a run's end frees
    // every file's recoverer and what it holds open).
    const auto endShare = [&shares](uint32_t s) {
        if (shares[int(s)].run != nullptr) shares[int(s)].run->Release();
    };
    const bool anyLeft =
        std::any_of(shares.cbegin(), shares.cend(), [](const SShareRun& share) { return share.run != nullptr; });
    if (anyLeft && shares.size() > 1 && m_setWriters) {
        m_setWriters->run(uint32_t(shares.size()), endShare);
    } else {
        for (uint32_t s = 0; s < uint32_t(shares.size()); ++s) endShare(s);
    }
}

uint32_t CFileRecoverer::checkFreeSpace(int64_t bytes) { return fitsTarget(bytes) ? StepDone : fullDiskStep(false); }

bool CFileRecoverer::fitsTarget(int64_t bytes)
{
    const ProviderPtr& provider = m_naming.provider();
    if (!provider) return true;
    const qint64 free = provider->freeSpace(provider->currentItem().folderPath);
    return free == -1 || free >= bytes;
}

void CFileRecoverer::runAndCount()
{
    m_run->RecoverAll();
    countSectors(m_run);
}

void CFileRecoverer::countSectors(IRFileRecover* run)
{
    const uint32_t count = run->GetCount();
    for (uint32_t i = 0; i < count; ++i) {
        if_ptr<IRSingleFileRecover> object;
        object.attach(run->GetItem(nullptr, nullptr, static_cast<int32_t>(i)));
        if (object) countSectorKinds(m_statistics, sectorKindsOf(object.get()));
    }
}

QByteArray CFileRecoverer::digestOf(IRSingleFileRecover* result) { return digestOf(result, forensicLog().isReady()); }

QByteArray CFileRecoverer::digestOf(IRSingleFileRecover* result, bool forensic)
{
    if (!forensic) return QByteArray();
    QByteArray digest(16, '\0');
    const uint32_t size = result->GetInfoSize(DI_REC_MD5);
    if (size == 0 || size == 0xFFFFFFFFu || size > kMaxDigestSize) return digest;
    digest.fill('\0', size);
    if (!result->GetInfo(DI_REC_MD5, CBufRef(digest.data(), size))) digest.fill('\0');
    return digest;
}

CFileRecoverer::SideFileDigests CFileRecoverer::sideFilesOf(IRSingleFileRecover* result)
{
    return sideFilesOf(result, forensicLog().isReady());
}

CFileRecoverer::SideFileDigests CFileRecoverer::sideFilesOf(IRSingleFileRecover* result, bool forensic)
{
    SideFileDigests files;
    if (!forensic) return files;
    const uint32_t size = result->GetInfoSize(DI_REC_SIDE_FILES);
    if (size == 0 || size == kInfoSizeAbsent || size > WrittenSideFiles::kMaxBytes) return files;
    QByteArray bytes(qsizetype(size), '\0');
    if (!result->GetInfo(DI_REC_SIDE_FILES, CBufRef(bytes.data(), size))) return files;
    WrittenSideFiles::ForEach(reinterpret_cast<const uint8_t*>(bytes.constData()), size,
                              [&files](const char16_t* path, uint32_t units, const uint8_t* digest) {
                                  files.append({QString::fromUtf16(path, qsizetype(units)),
                                                QByteArray(reinterpret_cast<const char*>(digest), 16)});
                              });
    return files;
}

void CFileRecoverer::noteBadSectors(IRSingleFileRecover* result, const CCommonFile& item)
{
    uint32_t errors = 0;
    if (result->GetInfo(DI_REC_READ_ERRORS, CBufRef(&errors, sizeof(errors))) && errors != 0)
        m_badSectorList.append(item.key());
}

void CFileRecoverer::countFileResult(uint32_t result, const CCommonFile& item)
{
    if (result == StepDone)
        ++m_succeededCount;
    else if (result == StepSkipped)
        ++m_skippedCount;
    else
        ++m_failedCount;
    m_statistics.failedFiles = m_failedCount;
    m_statistics.skippedFiles = m_skippedCount;
    m_statistics.addProcessed(1, sizeKnown(item) ? item.size() : 0);
}

void CFileRecoverer::countUnwritten(const CCommonFile& item)
{
    forEachFile(item, [this](const CCommonFile& file) { countFileResult(StepFailed, file); });
}

void CFileRecoverer::fillRequest(RecoverFileRecord* request, const CCommonFile& item, const char16_t* path,
                                 const RecoverFileInfo* info, uint32_t flags, uint8_t kind) const
{
    *request = RecoverFileRecord{};
    request->options = flags;
    request->targetPath = path;
    request->folder = kind;
    request->info = info;
    request->sourceObject = m_options.driveObject.infos();
    request->fileSystem = m_sourceFs;
    request->fileKey = item.engineRecord();
    request->fileKeyLength = item.record() != nullptr ? static_cast<uint32_t>(item.recordSize()) : 0;
}

uint32_t CFileRecoverer::requestFlags(uint32_t flags) const
{
    return flags | kKeepRegionMap | kExistsToCaller | (forensicLog().isActive() ? kComputeDigest : 0);
}

bool CFileRecoverer::targetIsSafe()
{
    if (m_naming.isUnderOutputFolder()) return true;
    logMessage(kLogRecoverError,
               tr("Not recovered: the target \"%1\" lies outside the output folder.").arg(m_naming.fullPath()));
    return false;
}

void CFileRecoverer::unmarkItem(const CCommonFile& item)
{
    if (CBaseFS* view = m_options.view.get()) view->unmarkItemLocked(item.key(), false, 0);
}

}  // namespace recovery
