// CFileConsistencyModel: a thread of its own that paints the file map's
// current page from the check results (CFileConsistencyData). It keeps one
// state count per cell, paints the cells the check has reached since its
// last pass (incrementally, at least once a second while a check runs),
// tells the widget when the image changed, and pages through files that
// need more than one page. Changes reach the thread through its restart
// event; the quit event ends it. Locks, always in this order: the state
// lock, the data's mutex, the image lock.
#pragma once

#include <QMutex>
#include <QPixmap>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "gui/filemanager/file_consistency_data.h"
#include "gui/filemanager/file_map_painting.h"

class CAEventSet;

class CFileConsistencyModel : public QThread {
    Q_OBJECT

public:
    CFileConsistencyModel();
    ~CFileConsistencyModel() override;

    // False when it held all of these already (the change is ignored).
    bool setFile(int64_t fileId, bool running, bool showCells, const FileMapGeometry& geometry,
                 const FileMapRegions& regions, const FileConsistencyDataPtr& data);
    void setGeometry(const FileMapGeometry& geometry);
    bool fetchPixmap(QPixmap* pixmap);
    bool needsSectorDetail();
    int64_t pageStart();
    bool hasNextPage();
    bool hasPreviousPage();
    void nextPage();
    void previousPage();
    bool cellStates(int cell, SectorStatePairs* out);
    // The page start was changed outside the model (an offset typed in, a
    // reset): the cells are wiped and the page painted again.
    void refresh();
    // The number of sectors one page moves: the last sector of a page is
    // the first of the next.
    int64_t pageStep();

signals:
    void needNewData();
    void updateView();
    void updateStarted();
    void updateFinished();

protected:
    void run() override;

private:
    enum Event : uint32_t { kRestart = 0, kQuit = 1 };
    bool needsSectorDetailLocked();
    void pageChanged();
    // Answers false when a restart was asked for.
    bool updatePass(bool* changed);
    bool restartRequested();

    std::unique_ptr<CAEventSet> m_events;
    // Set with the quit event: the thread tests it at every cell and before
    // every cycle, since a pass consumes the restart event that wakes it.
    std::atomic<bool> m_quit{false};
    std::recursive_mutex m_stateLock;
    std::recursive_mutex m_imageLock;
    int64_t m_fileId = -1;
    bool m_running = false;
    bool m_showCells = false;
    int32_t m_sectorSize = 512;
    int64_t m_fileSize = 0;
    std::vector<SectorStateCounts> m_cells;
    int64_t m_nextCell = 0;
    FileMapGeometry m_geometry;
    FileMapImage m_image;
    SectorStatePairs m_pairs;
    FileMapRegions m_regions;
    FileConsistencyDataPtr m_data;
};
