// CDrivesPage: the wizard's first page, "Select Disk". It shows the device
// tree of the running configuration with one check box per drive; the
// checked drive, when its size is above 0, is the object the rest of the
// wizard works on. Its context menu refreshes drive information, opens
// image files as additional computers, creates an image of the current drive
// and removes objects the user added.
#pragma once

#include <QModelIndex>
#include <QPoint>

#include "gui/tasks/drive_task.h"
#include "gui/wizard/create_image_dialog.h"
#include "gui/wizard/undelete_wizard.h"

class CDeviceTreeModel;
class CDeviceTreeView;
class QLabel;
class QPushButton;
class CDriveListWatch;

class CDrivesPage : public CUndeleteWizardPage {
    Q_OBJECT

public:
    explicit CDrivesPage(QWidget* parent);
    ~CDrivesPage() override;

    QString pageTitle() const override;
    void retranslate() override;
    void leavePage(bool backward) override;
    void enterPage(bool backward) override;
    bool isComplete() const override;
    bool validatePage() override;
    int nextId() const override;

    CDeviceTreeView* treeView() const { return m_view; }
    QPushButton* openImageButton() const { return m_openImageButton; }
    // The line under the list that says why Next stays off for the current
    // drive (an empty image, a drive whose size cannot be read); hidden
    // for a drive that can be used.
    QLabel* unusableNote() const { return m_unusableNote; }
    CDriveListWatch* blockDeviceWatch() const { return m_watch; }
    CDeviceTreeModel* treeModel() const { return m_model; }
    int openedImageCount() const { return m_openedImages; }
    const DriveTaskPtr& imageTask() const { return m_imageTask; }

    // The image task for accepted dialog parameters: a compressed-image
    // task for kind 1, a byte-to-byte task otherwise, owned by the page
    // widget. The task library installs its maker; without one no task is
    // made.
    using ImageTaskMaker = DriveTaskPtr (*)(const CreateImageParams& params, QWidget* owner);
    static void setImageTaskMaker(ImageTaskMaker maker);
    static ImageTaskMaker imageTaskMaker();
    // The image-file chooser and opener: the drive index of the last image
    // it opened, -1 for none.
    using ImageOpener = int (*)(QWidget* parent);
    static void setImageOpener(ImageOpener opener);
    static ImageOpener imageOpener();
    // The task's object name and error text for the outcome boxes.
    using TaskTexts = bool (*)(CDriveTask* task, QString& objectName, QString& errorText);
    static void setImageTaskTexts(TaskTexts texts);
    static TaskTexts imageTaskTexts();

    // Runs the menu of a context request at the point; the returned menu
    // is shown by the caller (tests look at it without running it).
    QMenu* buildContextMenu(const QPoint& point);
    // Enables the drive actions for the current row; true when it is a drive.
    bool updateDriveActions();
    void updateUnusableNote();
    // What keeps the drive, a dynamic volume, from being read whole, with
    // what the user can do; empty for any other drive.
    static QString incompleteVolumeText(int drive);
    // Why a component of a dynamic volume is not searched as a volume, and
    // which volume to select instead; empty for any other drive.
    static QString ldmComponentText(int drive);
    // Of a mirror or a parity volume that misses a member it can do
    // without: that it reads without it; empty for any other drive.
    static QString degradedVolumeText(int drive);
    // Makes, connects and launches the image task of accepted parameters
    // (the step after the create-image dialog).
    void launchImageTask(const CreateImageParams& params);

private slots:
    void _onSortTreeView(int nIdx);
    void _onCustomContextMenu(const QPoint& point);
    void _onCurrentItemChanged(const QModelIndex& current, const QModelIndex& prev);
    void _onRefresh();
    void _onRefreshSelected();
    void _onBlockDevicesChanged();
    void _onDelete();
    void _onOpenImageFile();
    void _onShowCreateImageDialog();
    void _onImageCreationFinished();
    void _onFailedCreateOvzImage();
    void _onSuccessCreateOvzImage();
    void _onFailedCreateByteImage();
    void _onSuccessCreateByteImage();

private:
    void resetFromTree();
    void applyTopLevelRule();
    void reportImageOutcome(bool success);

    CDeviceTreeView* m_view = nullptr;
    QPushButton* m_openImageButton = nullptr;
    CDriveListWatch* m_watch = nullptr;
    bool m_devicesChanged = false;
    CDeviceTreeModel* m_model = nullptr;
    QLabel* m_heading = nullptr;
    QLabel* m_description = nullptr;
    QLabel* m_unusableNote = nullptr;
    int m_openedImages = 0;
    DriveTaskPtr m_imageTask;
};
