#include "gui/wizard/recognized_page.h"

#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

#include "gui/drives/drive_names.h"
#include "gui/drives/drive_properties.h"
#include "gui/filetree/device_tree_model.h"
#include "gui/filetree/device_tree_view.h"
#include "gui/filetree/drive_tree.h"
#include "gui/widgets/styled_views.h"
#include "gui/wizard/scan_page.h"

CRecognizedPage::CRecognizedPage(QWidget* parent) : CUndeleteWizardPage(parent)
{
    m_description = createCaptionLabel(QString());
    m_model = new CDeviceTreeModel(nullptr, true, true);
    m_model->setForceCheck(true);
    m_view = new CDeviceTreeView(this);
    m_view->setModel(m_model);
    m_delegate = new CDeviceManagerDelegate(m_model, this);
    m_view->setItemDelegateForColumn(0, m_delegate);
    m_view->setSortingEnabled(true);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setDragEnabled(false);
    m_view->setAcceptDrops(false);
    m_view->setDropIndicatorShown(false);
    m_view->header()->setSectionHidden(1, true);

    m_dynamicVolumeNote = new QLabel(this);
    m_dynamicVolumeNote->setWordWrap(true);
    m_dynamicVolumeNote->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_description, 0);
    layout->addSpacing(10);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_dynamicVolumeNote, 0);

    connect(m_view, &CTableTreeView::currentChangedSignal, this, &CRecognizedPage::_onCurrentItemChanged);
    connect(m_view->header(), &QHeaderView::sectionClicked, this, &CRecognizedPage::_onSortTreeView);
    connect(m_model, &CDeviceTreeModel::driveSelectChanged, this, &CRecognizedPage::completeChanged);
    connect(m_model, &CDeviceTreeModel::driveSelectChanged, this, &CRecognizedPage::updateDynamicVolumeNote);
    retranslate();
}

CRecognizedPage::~CRecognizedPage()
{
    m_view->setModel(nullptr);
    delete m_model;
}

QString CRecognizedPage::pageTitle() const { return tr("Select Found Disk"); }

void CRecognizedPage::retranslate()
{
    m_description->setText(
        m_scanIncomplete
            ? tr("Detailed scan is not completed and some files may not be found. The following partitions have been "
                 "found in the part of the disk scanned. Select the partition you want to recover your files from "
                 "and click Next.")
            : tr("The following partitions have been found during the detailed scan. Select the partition you want "
                 "to recover your files from and click Next."));
    updateDynamicVolumeNote();
}

int CRecognizedPage::dynamicVolumeOf(int drive) { return drive == -1 ? -1 : driveDynamicVolumeStartedBy(drive); }

// A found file system that starts a dynamic volume read on its own gives
// other bytes than the volume's: its files are read through the volume,
// and not at all while the volume misses a member it cannot do without.
bool CRecognizedPage::isComplete() const
{
    const int drive = m_model->checkedDrive();
    if (drive == -1) return false;
    LdmVolumeText ldm;
    const int volume = dynamicVolumeOf(drive);
    return volume == -1 || (driveLdmVolumeText(volume, ldm) && !ldm.incomplete);
}

void CRecognizedPage::updateDynamicVolumeNote()
{
    const int drive = m_model->checkedDrive();
    const int volume = dynamicVolumeOf(drive);
    LdmVolumeText ldm;
    QString name, volumeName;
    if (volume == -1 || !driveLdmVolumeText(volume, ldm) || !driveDisplayName(CDriveHandle(drive), name) ||
        !driveDisplayName(CDriveHandle(volume), volumeName)) {
        m_dynamicVolumeNote->hide();
        return;
    }
    if (!ldm.incomplete)
        m_dynamicVolumeNote->setText(tr("\"%1\" is the %2 dynamic volume \"%3\" read through one of its members: "
                                        "its files are read through that volume.")
                                         .arg(name, ldm.kind, volumeName));
    else
        m_dynamicVolumeNote->setText(tr("\"%1\" is the %2 dynamic volume \"%3\" read through one of its members, "
                                        "whose other members hold the rest of its files' data: its files cannot be "
                                        "recovered from this disk alone. \"%3\" is incomplete: %4 missing. Attach "
                                        "the missing disks of its disk group, or open their images, on Select Disk "
                                        "(Back), then select \"%3\" there.")
                                         .arg(name, ldm.kind, volumeName, ldm.missing));
    m_dynamicVolumeNote->show();
}

int CRecognizedPage::nextId() const { return CUndeleteWizard::eFilesPage; }

bool CRecognizedPage::validatePage()
{
    const int drive = m_model->checkedDrive();
    if (drive == -1 || !isComplete()) return false;
    const int volume = dynamicVolumeOf(drive);
    if (CUndeleteWizard* wizard = undeleteWizard()) wizard->setFilesDrive(volume != -1 ? volume : drive);
    return true;
}

const CDriveTreeNode& CRecognizedPage::findNodeOfDrive(int driveIndex, const CDriveTreeNode& node)
{
    struct Search {
        static const CDriveTreeNode* in(int drive, const CDriveTreeNode& n)
        {
            for (const CDriveTreeItem& item : n.items)
                if (item.info.index() == drive) return &n;
            for (const auto& child : n.children)
                if (const CDriveTreeNode* hit = in(drive, *child)) return hit;
            return nullptr;
        }
    };
    const CDriveTreeNode* hit = Search::in(driveIndex, node);
    return hit != nullptr ? *hit : node;
}

void CRecognizedPage::enterPage(bool backward)
{
    CUndeleteWizard* wizard = undeleteWizard();
    const int drive = wizard != nullptr ? wizard->currentDrive() : -1;
    if (wizard != nullptr) {
        wizard->setStepTitle(pageTitle());
        wizard->setFilesDrive(-1);
    }
    // A scan stopped early (a second click on Next asks to stop the scan it
    // has just started) found only what the part read held.
    const int scanned = drive != -1 ? preferredEqualDrive(drive) : -1;
    m_scanIncomplete = scanned != -1 && CScanPage::remainingBytes(scanned, driveTotalSize(scanned)) > 0;
    retranslate();
    CDriveTree& tree = CDriveTree::instance();
    tree.lock();
    tree.refresh(true);
    m_model->resetModel(findNodeOfDrive(drive, tree.root()), CDeviceTreeModel::eDepth2RecognizedOnly);
    tree.unlock();
    m_view->header()->setSortIndicator(0, Qt::AscendingOrder);
    // The rows follow the indicator: the found file systems by name, which
    // for recognised ones is the order they were found in (Recognized0,
    // Recognized1, ...), not the drive tree's order by position.
    m_model->sortChildrenOf(m_model->indexFor(drive), 0, Qt::AscendingOrder);
    m_view->expandAll();
    m_view->resizeColumnToContents(0);
    const QModelIndex current =
        backward && m_rememberedDrive != -1 ? m_model->indexFor(m_rememberedDrive) : QModelIndex();
    m_view->setCurrentIndex(current);
    CUndeleteWizardPage::enterPage(backward);
}

void CRecognizedPage::leavePage(bool backward)
{
    if (backward) {
        m_rememberedDrive = -1;
        m_model->setCheckedDrive(-1);
        m_view->setCurrentIndex(QModelIndex());
        return;
    }
    const QModelIndex current = m_view->currentIndex();
    m_rememberedDrive = current.isValid() ? m_model->driveIndexAt(current) : -1;
}

void CRecognizedPage::_onSortTreeView(int nIdx)
{
    QModelIndex cur = m_view->currentIndex();
    if (!cur.isValid()) {
        CUndeleteWizard* wizard = undeleteWizard();
        if (wizard != nullptr) cur = m_model->index(0, 0, m_model->indexFor(wizard->currentDrive()));
    }
    if (!cur.isValid()) return;
    const int drive = m_model->driveIndexAt(cur);
    m_model->sortCurrentChildren(nIdx, m_view->header()->sortIndicatorOrder());
    m_view->setCurrentIndex(m_model->indexFor(drive));
}

void CRecognizedPage::_onCurrentItemChanged(const QModelIndex& current, const QModelIndex&)
{
    if (m_model != nullptr && current.isValid()) m_model->setData(current, Qt::Checked, Qt::CheckStateRole);
}
