// The recovery task under test: a scripted engine run that writes into a
// real scratch folder and answers the engine's statuses, a found-file view
// filled from a scripted enumerator, the target providers (local, or one
// that reports itself not local), and a receiver on the test thread that
// answers the task's prompts over blocking queued connections.
#pragma once

#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/io/multiple_file_recover.h"
#include "engine/io/recovered_file_writer.h"
#include "engine/io/single_file_recover.h"
#include "engine/io/stream_region_map.h"
#include "gui/fsview/tests/fake_fs_enum.h"
#include "gui/recovery/file_recoverer.h"
#include "gui/vfs/data_providers_list.h"
#include "gui/vfs/irvfs_data_provider.h"
#include "gui/recovery/tests/not_local_provider.h"
#include "gui/tasks/blocking_connection.h"

namespace recoverer_test {

using namespace file_system;
using namespace recovery;

// What the scripted engine does, shared by all its runs of one task.
struct EngineScript {
    // File names (last path component) answered as a full disk, each once.
    std::set<QString> diskFull;
    // Names (files or folders) the target refuses, as a read-only file
    // system does: "The media is write protected." of no class of its own.
    std::set<QString> refused;
    // File names whose result reports read errors and a region of this kind.
    std::map<QString, uint32_t> regionKind;
    // Called before each record of a run is written (index in the run).
    std::function<void(size_t index)> beforeRecord;

    std::mutex mutex;
    std::vector<std::vector<QString>> runs;  // target paths of each RecoverAll
    std::map<QString, uint32_t> attributes;  // the attribute word handed with each path
    std::map<QString, uint32_t> options;     // the flag word handed with each path
    std::atomic<int> created{0};
};

// Written bytes of a file: its locator (the record's 8 extra bytes) as text.
inline QByteArray contentOf(uint64_t locator) { return "item-" + QByteArray::number(qulonglong(locator)); }

class FakeRecover final : public CTRObjWithIfs<IRFileRecover> {
public:
    explicit FakeRecover(EngineScript* script) : m_script(script) { ++script->created; }

    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        if (id == IID_IRFileRecover) return PartOf<IRFileRecover>();
        return CRObj::GetInterface(id);
    }
    uint32_t GetOpCode() noexcept override { return kRecoverOpCode; }
    uint32_t GetState() noexcept override { return m_state; }
    uint16_t GetOpProgress() noexcept override { return 0; }
    uint16_t GetTotalProgress() noexcept override { return 0; }
    // The index of the record being written, as the engine answers it.
    bool GetInfo(InfoId id, CBufRef buffer) noexcept override
    {
        if (id == DI_OP_IDX && buffer.data != nullptr && buffer.size >= 4) {
            const int32_t index = m_current.load();
            std::memcpy(buffer.data, &index, 4);
            return true;
        }
        return IRFileRecover::GetInfo(id, buffer);
    }
    void Cancel() noexcept override { m_cancel = true; }
    int64_t SetFiles(const RecoverFileRecord* records, uint32_t count) noexcept override
    {
        m_records.assign(records, records + count);
        m_paths.clear();
        std::lock_guard<std::mutex> lock(m_script->mutex);
        for (const RecoverFileRecord& record : m_records) {
            m_paths.push_back(QString::fromUtf16(record.targetPath));
            if (record.info != nullptr) m_script->attributes[m_paths.back()] = record.info->attributes;
            m_script->options[m_paths.back()] = record.options;
        }
        return int64_t(count) * 10;
    }
    void RecoverAll() noexcept override
    {
        {
            std::lock_guard<std::mutex> lock(m_script->mutex);
            m_script->runs.push_back(m_paths);
        }
        m_state = 0;
        for (size_t i = 0; i < m_records.size(); ++i) {
            m_current = int32_t(i);
            if (m_script->beforeRecord) m_script->beforeRecord(i);
            m_items.push_back(writeOne(m_records[i], m_paths[i]));
            const uint32_t state = m_items.back()->GetState();
            if (state != 0) m_state = state;
        }
        m_current = -1;
    }
    uint32_t GetCount() noexcept override { return uint32_t(m_items.size()); }
    IRSingleFileRecover* GetItem(IRSingleFileRecover** out, void*, int32_t index) noexcept override
    {
        IRSingleFileRecover* item = nullptr;
        if (index >= 0 && size_t(index) < m_items.size())
            item = static_cast<IRSingleFileRecover*>(m_items[size_t(index)]->AddRefInterface(m_items[size_t(index)]));
        if (out != nullptr) *out = item;
        return item;
    }

protected:
    ~FakeRecover() override
    {
        for (IRSingleFileRecover* item : m_items) item->Release();
    }

private:
    IRSingleFileRecover* writeOne(const RecoverFileRecord& record, const QString& path)
    {
        IRSingleFileRecover* item = CreateSingleFileRecover(nullptr, nullptr, record.options);
        const QString name = path.section(QLatin1Char('/'), -1);
        uint32_t code = 0;
        int32_t errors = 0;
        StreamRegionMap regions;
        // The script is shared by the runs a set's writers make side by side.
        std::unique_lock<std::mutex> scriptLock(m_script->mutex);
        if (m_cancel) {
            code = 0x20000;
        } else if (m_script->refused.count(name) != 0) {
            code = 0xFF1001;
        } else if (record.folder != 0) {
            // As the engine makes a folder: one that is there already is
            // made; a file of its name is the existing target unless it may
            // be replaced.
            if (QFileInfo(path).isDir())
                code = 0;
            else if (QFileInfo::exists(path) && ((record.options & 0x8) == 0 || !QFile::remove(path)))
                code = 0x1E810000;
            else
                code = QDir().mkpath(path) ? 0 : 0x1E820000;
        } else if (QFileInfo::exists(path) && (record.options & 0x8) == 0) {
            code = 0x1E810000;
        } else if (m_script->diskFull.erase(name) != 0) {
            code = 0x1E840000;
        } else {
            QFile file(path);
            uint64_t locator = 0;
            if (record.fileKey != nullptr && record.fileKeyLength >= 8) std::memcpy(&locator, record.fileKey, 8);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contentOf(locator)) < 0)
                code = 0x1E820000;
            const auto kind = m_script->regionKind.find(name);
            if (kind != m_script->regionKind.end()) {
                regions.FindOrAdd(StreamKey::Make(128, u""))->Add(kind->second, IoRegion{0, 512});
                if (kind->second == 16 || kind->second == 17) errors = 1;
            }
        }
        static const unsigned char digest[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        item->SetResult(code, 0, 10, CBufRef(const_cast<unsigned char*>(digest), 16), errors, &regions);
        return item;
    }

    EngineScript* m_script;
    std::vector<RecoverFileRecord> m_records;
    std::vector<QString> m_paths;
    std::vector<IRSingleFileRecover*> m_items;
    std::atomic<bool> m_cancel{false};
    std::atomic<int32_t> m_current{-1};
    uint32_t m_state = 0x10000;
};

inline ProvidersListPtr providersAt(const QString& folder, bool local)
{
    ProvidersListPtr list = vfs::makeProvidersList();
    ProviderPtr provider = local
                               ? vfs::makeEngineProvider(vfs::ComputerRef{vfs::ComputerRef::OsFileSystem, nullptr, -1})
                               : adoptSmart<vfs::CFileDataProvider>(new NotLocalProvider);
    list->add(provider);
    list->setCurrentPath(folder, true);
    return list;
}

// The answers of the prompts, given on the test thread while the task waits
// (the receiver lives on the test thread; each connection blocks the task).
class PromptReceiver : public QObject {
public:
    using Answer = std::function<void(IRecovererCallback*)>;
    std::map<QString, Answer> answers;  // by signal name
    std::map<QString, int> asked;
    std::vector<QString> order;

    void connectTo(CFileRecoverer* task)
    {
        const auto hook = [this](const char* name) {
            return [this, name](IRecovererCallback* callback) { answer(QString::fromLatin1(name), callback); };
        };
        connectBlocking(task, &CFileRecoverer::brokenFileName, this, hook("brokenFileName"));
        connectBlocking(task, &CFileRecoverer::fileAlreadyExists, this, hook("fileAlreadyExists"));
        connectBlocking(task, &CFileRecoverer::diskIsFull, this, hook("diskIsFull"));
        connectBlocking(task, &CFileRecoverer::userAbort, this, hook("userAbort"));
        connectBlocking(task, &CFileRecoverer::removeHiddenAttr, this, hook("removeHiddenAttr"));
        connectBlocking(task, &CFileRecoverer::promtBadSectorsRecovery, this, hook("promtBadSectorsRecovery"));
    }
    void reset()
    {
        answers.clear();
        asked.clear();
        order.clear();
    }
    int count(const char* name) const
    {
        const auto found = asked.find(QString::fromLatin1(name));
        return found == asked.end() ? 0 : found->second;
    }

private:
    void answer(const QString& name, IRecovererCallback* callback)
    {
        EXPECT_EQ(thread(), QThread::currentThread());
        ++asked[name];
        order.push_back(name);
        const auto found = answers.find(name);
        if (found != answers.end())
            found->second(callback);
        else
            ADD_FAILURE() << "unexpected prompt " << name.toStdString();
    }
};

// Runs the task to its end on its own thread while the test thread answers
// prompts; false when it did not end within the time.
inline bool runTask(CFileRecoverer* task, int timeoutMs = 60000)
{
    QEventLoop loop;
    bool ended = false;
    const auto end = [&] {
        ended = true;
        loop.quit();
    };
    QObject::connect(task, &CDriveTask::taskDone, &loop, end);
    QObject::connect(task, &CDriveTask::taskCanceled, &loop, end);
    QObject::connect(task, &CDriveTask::taskFailed, &loop, end);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    task->start();
    if (!ended) loop.exec();
    task->wait(timeoutMs);
    return ended;
}

// Every file below the folder, relative, '/'-separated, with its bytes.
inline std::map<QString, QByteArray> filesUnder(const QString& folder)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        files[QDir(folder).relativeFilePath(path)] = file.readAll();
    }
    return files;
}

}  // namespace recoverer_test
