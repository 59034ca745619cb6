// CActionPage: "Select Action", the wizard page after Select Disk. The user
// chooses a fast search of the drive's file system (on to Mark Files), a
// detailed scan with its options (on to Detailed Scan), or opening scan
// information saved earlier, which loads in the background and then moves
// on to Detailed Scan by itself. Choices that cannot work are refused with
// the reason.
//
// CSaveScanInfoMsgBox: the size estimate of the scan information, with
// "Never show again", shown when the user ticks saving it to a file.
#pragma once

#include "gui/recovery/show_again_message_box.h"
#include "gui/tasks/drive_task.h"
#include "gui/vfs/virtual_path.h"
#include "gui/wizard/undelete_wizard.h"

class CSettingsFileNameEdit;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

class CSaveScanInfoMsgBox : public CShowAgainMessageBox {
public:
    CSaveScanInfoMsgBox(const QString& text, QWidget* parent);
};

class CActionPage : public CUndeleteWizardPage {
    Q_OBJECT

public:
    explicit CActionPage(QWidget* parent);

    QString pageTitle() const override;
    void retranslate() override;
    void leavePage(bool backward) override;
    void enterPage(bool backward) override;
    bool isComplete() const override;
    int nextId() const override;
    bool validatePage() override;

    bool isFileTypeScanSelected() const;
    VirtualPathPtr scanInfoTargetPath() const;

    // Whether the drive offers a fast search: not for OS drive types 3 and
    // 5 (2048-byte sectors) nor for a physical disk.
    static bool offersFastSearch(int driveIndex);
    // The scan information's size estimate: a 4200th of the drive's size.
    static qint64 scanInfoEstimate(qint64 driveSize) { return driveSize / 4200; }

    // The file chooser of "Open detailed scan information file" and the
    // maker of its open task; tests replace them, null puts back the
    // program's own.
    using ScanInfoOpener = VirtualPathPtr (*)(QWidget* parent);
    static void setScanInfoOpener(ScanInfoOpener opener);
    using OpenTaskMaker = DriveTaskPtr (*)(int drive, const VirtualPathPtr& file, QWidget* owner);
    static void setOpenTaskMaker(OpenTaskMaker maker);

    QWidget* fastRow() const { return m_fastRow; }
    QRadioButton* fastChoice() const { return m_fast; }
    QRadioButton* detailedChoice() const { return m_detailed; }
    QRadioButton* openChoice() const { return m_open; }
    QGroupBox* optionsBox() const { return m_options; }
    QCheckBox* fileTypesCheck() const { return m_fileTypes; }
    QPushButton* fileTypesButton() const { return m_fileTypesButton; }
    QCheckBox* saveCheck() const { return m_save; }
    CSettingsFileNameEdit* saveEdit() const { return m_saveEdit; }
    QLabel* detailedDescription() const { return m_detailedDescription; }
    QLabel* fastDescription() const { return m_fastDescription; }
    bool isScanInfoLoaded() const { return m_scanInfoLoaded; }

private slots:
    void _onFastClicked(bool checked);
    void _onScanClicked(bool checked);
    void _onScanInfoClicked(bool checked);
    void _onToogleFileTypes(bool checked);
    void _onShowFileTypes();
    void _onCheckedSave(int state);
    void _onScanStarted();
    void _onScanFailed();
    void _onScanDataReady();

private:
    QWidget* createActionRow(QRadioButton* choice, const QString& icon, QLabel* description, QWidget* extra);
    void updateScanDescription();
    int currentDrive() const;
    void warn(const QString& title, const QString& text);

    bool m_scanInfoLoaded = false;
    QLabel* m_detailedDescription;
    QLabel* m_explanation;
    QLabel* m_caption;
    QLabel* m_openDescription;
    QLabel* m_fastDescription;
    QWidget* m_fastRow = nullptr;
    QRadioButton* m_fast;
    QRadioButton* m_detailed;
    QRadioButton* m_open;
    QGroupBox* m_options;
    QCheckBox* m_fileTypes;
    QPushButton* m_fileTypesButton;
    QCheckBox* m_save;
    CSettingsFileNameEdit* m_saveEdit;
    DriveTaskPtr m_openTask;
};
