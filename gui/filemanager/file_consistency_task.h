// CFileConsistencyTask ("File map check"): finds, for every sector of one
// found file, the check result the engine holds for it, by asking the
// file's I/O for the regions of each range of 1024 sectors sorted by result
// kind; it never reads the file's bytes. Whole-file mode fills the
// per-sector states of the first 65536 sectors and the 65536 blocks;
// window mode fills the per-sector states of up to 32768 sectors from the
// data's page start.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>

#include "gui/filemanager/file_consistency_data.h"
#include "gui/tasks/drive_task.h"

class IRIO;

class CFileConsistencyTask : public CDriveTask {
    Q_OBJECT
public:
    static constexpr int64_t kChunkSectors = 1024;

    CFileConsistencyTask(int drive, int64_t sectorSize, IRIO* file, const QString& fileName,
                         const FileConsistencyDataPtr& data, QWidget* parentWidget, bool windowMode);
    ~CFileConsistencyTask() override;

    QString title() override { return tr("File map check"); }
    int64_t result() override { return m_bytesDone.load(); }
    int progressInterval() override { return 1000; }
    void updateProgress() override;

    int64_t total() const { return m_total.load(); }
    int64_t done() const { return m_done.load(); }
    bool windowMode() const { return m_windowMode; }

protected:
    bool execute() override;

private:
    IRIO* m_io = nullptr;  // one reference of its own
    QString m_fileName;
    int64_t m_sectorSize;
    std::atomic<int64_t> m_total{0};
    std::atomic<int64_t> m_done{0};
    std::atomic<int64_t> m_bytesDone{0};
    bool m_windowMode;
    FileConsistencyDataPtr m_data;
};
