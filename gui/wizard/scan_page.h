// CScanPage: "Detailed Scan for Lost Files", wizard page 2. It starts,
// continues or restarts the detailed scan of the drive chosen on Select
// Disk, shows the drive's scan map while the scan runs and afterwards,
// offers saving the scan information and restarting the scan from the
// "More" menu, and on Next goes to Mark Files when the scan found one file
// system, to Select Found Disk when it found several. Next reads "&Stop"
// while the scan runs and asks how to end it; a scan that ends while the
// question is open closes it. Once the page's scan has ended, the header
// gives the line it ended with in the log. A scan that left nothing to go
// on with (no file system found, or none analysed) is always told.
//
// Scan results are never thrown away unsaved by accident: a restart that
// was to save them first goes on only when the save really succeeded.
#pragma once

#include "gui/wizard/scan_progress_widget.h"
#include "gui/wizard/undelete_wizard.h"

class CProgressBarEx;
class QLabel;

namespace scanview2 {
class CScanView;
}

class CScanPage : public CUndeleteWizardPage {
    Q_OBJECT

public:
    explicit CScanPage(QWidget* parent);

    bool validatePage() override;
    bool isComplete() const override { return true; }
    int nextId() const override { return m_nextId; }
    QString pageTitle() const override;
    void retranslate() override;
    void leavePage(bool backward) override;
    void enterPage(bool backward) override;

    virtual void init(bool backward, bool ask);

    // Bytes of the drive not yet scanned after its last scanned region
    // (the whole size when nothing was scanned; 0 or less at the end).
    static qint64 remainingBytes(int drive, qint64 total);
    // The file-types revision the drive's last scan was started with.
    static int storedFileTypesRevision(int drive);
    // The layout of a scan about to start: one region for a rescan or a
    // finished scan, else the part scanned so far and the part to come.
    static QList<ScanRegion> scanRegions(qint64 total, qint64 remaining, bool rescan);

    QLabel* description() const { return m_description; }
    scanview2::CScanView* scanView() const { return m_view; }
    CProgressBarEx* progressBar() const { return m_progress; }
    const ScanTarget& scanTarget() const { return m_target; }

public slots:
    bool _onSaveScanInformation();
    bool _onRescan();

private slots:
    void _onScanStarted();
    void _onScanDataReady();
    void _onSwitchLegend();
    void _onViewModeChanged();
    void _onTaskInitProgress(int nMaxValue);
    void _onTaskProgressValue(int uProgress, qint64 timeElapsed, qint64 timeRemaining);

private:
    // Writes the drive's scan results (of a scan made before) to the scan
    // information file chosen on Select Action, waiting for the save.
    void saveCompletedScanTo(int drive, const VirtualPathPtr& target);
    void startScan(int drive, bool rescan);
    void resetTarget();
    int scanDrive() const;
    void setNextText();
    // The header while a scan can run: that it can be cancelled.
    QString scanHint() const;
    // The header while no scan runs: the scan of the map completed, or not.
    QString idleText(qint64 remaining) const;
    void restartWizard();

    QLabel* m_description;
    // What the header says once no scan runs (empty while one runs).
    QString m_stateText;
    scanview2::CScanView* m_view;
    CProgressBarEx* m_progress;
    ScanTarget m_target;
    int m_nextId = CUndeleteWizard::eScanPage;
};
