// The worker thread behind the scan map. It follows one drive: paints the
// drive's regions into the map image and, in Detailed View, every item the
// drive's scan groups hold, cell by cell in its group's colour, keeping per
// cell how many items of each group touch it. While a scan runs it looks
// for new items once a second, reading only what the groups gained.
#pragma once

#include <QImage>
#include <QList>
#include <QThread>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/objects/if_ptr.h"
#include "gui/wizard/scan_map_image.h"

class CAEventSet;
class IRProgressSimple;
class IRRecognize;
class IRScanItems;
class QPixmap;

namespace scanview2 {

class CScanProgressModel : public QThread {
    Q_OBJECT

public:
    CScanProgressModel();
    // Stops the thread and joins it: a pass notices the stop between two
    // items, so the join is prompt.
    ~CScanProgressModel() override;

    void setTarget(int driveIndex, bool scanning, bool detailed, const CScanGeometry& geometry,
                   const QList<ScanRegion>& regions);
    void setGeometry(const CScanGeometry& geometry);
    void copyImage(QPixmap& pixmap);
    bool cellGroups(int cell, QList<GroupCount>& groups);

    // Items read from the scan groups since the model started (tests).
    int64_t itemsRead() const { return m_itemsRead.load(); }
    // A copy of the map image as painted so far (tests); null before any.
    QImage imageCopy();
    // Full rebuilds of the image since the model started (tests).
    int rebuilds() const { return m_rebuilds.load(); }

signals:
    void updateStarted();
    void updateView();
    void updateFinished();

protected:
    void run() override;

private:
    enum { eUpdate = 0, eStop = 1 };
    using CellTable = std::vector<GroupCount>;

    void sizeCellTables();
    // Answers false when "update" (or the stop) came during the pass.
    bool updatePass(bool& painted);
    bool updatePending();
    // While a scan runs: paints the part it has read since the last call
    // as scanned, the cells holding items again over it.
    void paintScanAdvance(bool& painted);
    void lookUpEngine();

    std::unique_ptr<CAEventSet> m_events;
    std::recursive_mutex m_paramLock;
    std::recursive_mutex m_imageLock;
    std::atomic<bool> m_stopping{false};

    int m_driveIndex = -1;
    bool m_scanning = false;
    bool m_detailed = false;
    int m_sectorSize = 512;
    CScanGeometry m_geometry;
    QList<ScanRegion> m_regions;
    CScanMapImage m_image;
    std::vector<CellTable> m_cells;
    std::vector<CellTable> m_pool;
    std::map<uint32_t, uint32_t> m_progress;
    // The cells the last item read of each group covered: a pass reads
    // that item again (its length may have become final since) and counts
    // it only in the cells it newly reaches.
    std::map<uint32_t, std::pair<int, int>> m_lastSpan;
    if_ptr<IRScanItems> m_scanItems;
    if_ptr<IRRecognize> m_scanner;
    // The running scan's progress (how far it has read its region) and the
    // offset the map is painted as scanned up to (-1: no region is read).
    if_ptr<IRProgressSimple> m_scanProgress;
    int64_t m_scanStart = -1;
    int64_t m_paintedTo = -1;
    QList<GroupCount> m_scratch;
    std::vector<uint8_t> m_buffer;

    std::atomic<int64_t> m_itemsRead{0};
    std::atomic<int> m_rebuilds{0};
};

}  // namespace scanview2
