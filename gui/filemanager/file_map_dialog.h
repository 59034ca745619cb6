// CFileMapDialog ("File Map"): shows, for one found file, the read result
// the engine has recorded for every sector. It runs the file map check task
// through the task launcher into a shared CFileConsistencyData and shows it
// in the sector map with its row numbers; the user pages, zooms, jumps to an
// offset and stops or closes. The entry is run().
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include <cstdint>

#include "gui/filemanager/file_consistency_data.h"
#include "gui/filemanager/file_consistency_task.h"
#include "gui/app/smart_ptr.h"

class CDriveSizeWidget;
class CFileConsistencyCheckWidget;
class CFileConsistencySideWidget;
class CFileTitleWidget;
class IRIO;
class QLabel;
class QPushButton;

class CFileMapDialog : public QDialog {
    Q_OBJECT

public:
    explicit CFileMapDialog(QWidget* parent = nullptr);
    ~CFileMapDialog() override;

    // Prepares the dialog for the file, starts the check and runs the
    // dialog modally. True when it was closed with the close button; false
    // when dismissed or when no I/O object was given (nothing is shown).
    bool run(uint32_t sectorSize, IRIO* io, int64_t fileId, const QString& fileName);

    void reject() override;

    CFileConsistencyCheckWidget* sectorMap() const { return m_map; }
    CFileConsistencySideWidget* rowNumbers() const { return m_rowNumbers; }
    CDriveSizeWidget* offsetEditor() const { return m_offset; }
    CFileTitleWidget* titleLine() const { return m_title; }
    QPushButton* closeButton() const { return m_closeButton; }
    QPushButton* zoomInButton() const { return m_zoomIn; }
    QPushButton* zoomOutButton() const { return m_zoomOut; }
    QPushButton* nextButton() const { return m_next; }
    QPushButton* previousButton() const { return m_previous; }
    QPushButton* resetButton() const { return m_reset; }
    QLabel* zoomLabel() const { return m_zoomLabel; }
    const FileConsistencyDataPtr& data() const { return m_data; }
    // The check under way (null when none runs).
    CFileConsistencyTask* task() const { return m_task.get(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void _onTaskDone();
    void _onTaskCanceled();
    void _onTaskFailed();
    void _onDoneBtn();
    void _onGeomChanged();
    void _onPageChanged();
    void _onRestartTask();
    void _onBlockDoubleClicked(int block);
    void _onOffsetChanged(qint64 offset);

private:
    void startCheck();
    void showFinishedResult();
    void updateButtons();
    void updateOffset();
    void relayoutRowNumbers();
    bool confirmStop();
    bool taskRuns() const;
    // The end of a check: the finished result, "Close", the task let go.
    void endCheck();
    void releaseIo();
    int64_t fileSize() const;

    IRIO* m_io = nullptr;  // one reference of its own
    int64_t m_fileId = -1;
    QString m_fileName;
    uint32_t m_sectorSize = 512;
    smart_ptr<CFileConsistencyTask> m_task;
    FileConsistencyDataPtr m_data;

    QPointer<CFileTitleWidget> m_title;
    QPointer<CFileConsistencyCheckWidget> m_map;
    QPointer<CFileConsistencySideWidget> m_rowNumbers;
    QPointer<CDriveSizeWidget> m_offset;
    QPointer<QPushButton> m_zoomIn;
    QPointer<QPushButton> m_zoomOut;
    QPointer<QPushButton> m_next;
    QPointer<QPushButton> m_previous;
    QPointer<QPushButton> m_reset;
    QPointer<QPushButton> m_closeButton;
    QPointer<QLabel> m_zoomLabel;
};
