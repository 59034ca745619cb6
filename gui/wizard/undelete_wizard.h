// CUndeleteWizard: the main window of quillmend, a QWizard whose pages lead
// from choosing a disk to watching the recovery. It switches pages, titles
// the window with the step number, tells each page when it is entered and
// left, keeps the values the pages hand each other, refuses to close over a
// running task, offers to save unsaved scan information before it closes,
// and when it goes closes the hex viewers and saves the program parameters.
//
// CUndeleteWizardPage: the base of the wizard's pages; pageTitle,
// retranslate, leavePage and enterPage are its contract with the wizard.
#pragma once

#include <QAtomicInt>
#include <QLabel>
#include <QWizard>
#include <QWizardPage>

#include <memory>

#include "gui/recovery/recover_options.h"
#include "gui/tasks/drive_task.h"
#include "gui/vfs/virtual_path.h"

class CNineSlicePixmap;
class CFileLog;
class CActionPage;
class CFilesPage;
class CRecoverPage;
class CRecoverProgressPage;
class CDrivesPage;
class CRecognizedPage;
class CScanPage;
class CUndeleteWizard;
class QMenu;
class QPushButton;

class CUndeleteWizardPage : public QWizardPage {
    Q_OBJECT

public:
    explicit CUndeleteWizardPage(QWidget* parent);

    virtual QString pageTitle() const = 0;
    virtual void retranslate() {}
    virtual void leavePage(bool backward) = 0;
    virtual void enterPage(bool backward);

    // A bold, word-wrapped label child of the page.
    QLabel* createCaptionLabel(const QString& text);
    CUndeleteWizard* undeleteWizard() const;

protected:
    void changeEvent(QEvent* event) override;
};

class CUndeleteWizard : public QWizard {
    Q_OBJECT

public:
    enum PageId {
        eDrivesPage = 0,
        eActionPage = 1,
        eScanPage = 2,
        eRecognizedPage = 3,
        eFilesPage = 4,
        eRecoverPage = 5,
        eRecoverProgressPage = 6,
    };

    explicit CUndeleteWizard(QWidget* parent = nullptr);
    ~CUndeleteWizard() override;

    int currentDrive() const { return m_currentDrive; }
    void setCurrentDrive(int drive) { m_currentDrive = drive; }
    int filesDrive() const { return m_filesDrive; }
    void setFilesDrive(int drive) { m_filesDrive = drive; }
    recovery::CRecoverOptions& recoverOptions() { return m_recoverOptions; }
    void bumpFileTypesRevision() { ++m_fileTypesRevision; }
    int fileTypesRevision() const { return m_fileTypesRevision; }
    int scanFileTypesRevision() const;
    // The Select Action page's answers.
    bool isFileTypeScanSelected() const;
    VirtualPathPtr scanInfoTargetPath() const;
    void setStepTitle(const QString& pageTitle);
    void waitForCurrentTask();
    int stepNumber() const { return m_stepNumber; }

    CDrivesPage* drivesPage() const { return m_drivesPage; }
    CActionPage* actionPage() const { return m_actionPage; }
    CScanPage* scanPage() const { return m_scanPage; }
    CRecognizedPage* recognizedPage() const { return m_recognizedPage; }
    CFilesPage* filesPage() const { return m_filesPage; }
    CRecoverPage* recoverPage() const { return m_recoverPage; }
    CRecoverProgressPage* recoverProgressPage() const { return m_recoverProgressPage; }
    QPushButton* moreButton() const { return m_moreButton; }
    QMenu* moreMenu() const { return m_moreMenu; }

    QSize sizeHint() const override;

    // Asks before closing: false while a task runs, or when the user cancels
    // saving some drive's scan information.
    bool confirmClose();
    // Whether the user cancelled.
    bool askToSaveAllScanInformation();
    void askToSaveScanInformation(const QList<int>& drives, bool& cancel);
    bool saveScanInformation(int drive);
    // `relatedWarning` replaces the question asked when the target lies on
    // a drive being protected (the Detailed Scan page words it its own way).
    static bool startSaveScanTask(QWidget* parent, int drive, DriveTaskPtr& task,
                                  const QString& relatedWarning = QString());

    // The scan-information file chooser (the save dialog of the kind), and
    // the maker of the save task; tests and the task library replace them.
    using TargetChooser = VirtualPathPtr (*)(QWidget* parent, const VirtualPathPtr& suggested);
    static void setScanInfoChooser(TargetChooser chooser);
    using SaveTaskMaker = DriveTaskPtr (*)(int drive, const VirtualPathPtr& target, QWidget* parent);
    static void setSaveScanTaskMaker(SaveTaskMaker maker);
    static SaveTaskMaker saveScanTaskMaker();

public slots:
    void reject() override;

signals:
    void restored();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void initializePage(int id) override;
    void cleanupPage(int id) override;

private slots:
    void _onCustomButtonClicked(int which);
    void _onHelp();
    void _onCurrentIdChanged(int id);
    void _onSettings();
    void _onTaskStarted();
    void _onTaskDone();
    void _onProductNameChanged();

private:
    void setButtonTexts();
    void raiseCloseNesting();
    void lowerCloseNesting();

    std::unique_ptr<CFileLog> m_fileLog;
    std::unique_ptr<CNineSlicePixmap> m_banner;
    CDrivesPage* m_drivesPage = nullptr;
    CActionPage* m_actionPage = nullptr;
    CScanPage* m_scanPage = nullptr;
    CRecognizedPage* m_recognizedPage = nullptr;
    CFilesPage* m_filesPage = nullptr;
    CRecoverPage* m_recoverPage = nullptr;
    CRecoverProgressPage* m_recoverProgressPage = nullptr;
    int m_fileTypesRevision = 1;
    int m_previousId = -1;
    int m_stepNumber = 0;
    int m_currentDrive = -1;
    int m_filesDrive = -1;
    QAtomicInt m_closeNesting{0};
    recovery::CRecoverOptions m_recoverOptions;
    QMenu* m_moreMenu = nullptr;
    QPushButton* m_moreButton = nullptr;
    QAction* m_moreSeparator = nullptr;
};

// The banner resource: the first file of ":/" named "top_banner*.png".
QString wizardBannerPath();
