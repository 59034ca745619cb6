// CRecognizedPage: "Select Found Disk", the page the wizard shows after a
// detailed scan that found several file systems on the drive. It lists
// them as a tree; the current row is the checked one, handed to Mark Files.
#pragma once

#include <QModelIndex>

#include "gui/wizard/undelete_wizard.h"

class CDeviceManagerDelegate;
class CDeviceTreeModel;
class CDeviceTreeView;
class CDriveTreeNode;
class QLabel;

class CRecognizedPage : public CUndeleteWizardPage {
    Q_OBJECT

public:
    explicit CRecognizedPage(QWidget* parent);
    ~CRecognizedPage() override;

    bool validatePage() override;
    bool isComplete() const override;
    int nextId() const override;
    QString pageTitle() const override;
    void retranslate() override;
    void leavePage(bool backward) override;
    void enterPage(bool backward) override;

    // The node holding the drive, depth first; `node` itself without a hit.
    static const CDriveTreeNode& findNodeOfDrive(int driveIndex, const CDriveTreeNode& node);

    CDeviceTreeView* treeView() const { return m_view; }
    CDeviceTreeModel* treeModel() const { return m_model; }
    int rememberedDrive() const { return m_rememberedDrive; }
    QLabel* description() const { return m_description; }
    // The line under the list that says why a found file system is read
    // through its dynamic volume, or cannot be read (hidden otherwise).
    QLabel* dynamicVolumeNote() const { return m_dynamicVolumeNote; }
    // Of a found file system that starts a dynamic volume: that volume's
    // index, -1 otherwise.
    static int dynamicVolumeOf(int drive);

private slots:
    void _onSortTreeView(int nIdx);
    void _onCurrentItemChanged(const QModelIndex& current, const QModelIndex& prev);

private:
    void updateDynamicVolumeNote();

    QLabel* m_description;
    QLabel* m_dynamicVolumeNote;
    CDeviceTreeView* m_view;
    CDeviceTreeModel* m_model;
    CDeviceManagerDelegate* m_delegate;
    int m_rememberedDrive = -1;
    // The scanned drive's scan stopped before the disk's end: the list holds
    // what the part read gave, and the description says so.
    bool m_scanIncomplete = false;
};
