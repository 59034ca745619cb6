/*
 * Lists the scan items that touch one byte range of a drive and opens a chosen one in the hex
 * viewer. The constructor does the gathering once: collectEntries queries the drive's named scan
 * groups and stores the hits in m_entries, then fillModel turns them into table rows. Offsets and
 * lengths stay in bytes in m_entries and are divided by m_sectorSize only for display, so the
 * sector size has to be set before any text or row is made. Table cells carry the index of their
 * entry, which leads a selected row back to its byte offset.
 */
#include "gui/wizard/scan_info_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <cstring>
#include <vector>

#include "engine/filetypes/file_type.h"
#include "engine/filetypes/file_type_registry.h"
#include "engine/objects/if_ptr.h"
#include "engine/scan/scan_group.h"
#include "engine/scan/scan_interfaces.h"
#include "gui/app/file_icon_provider.h"
#include "gui/app/param_store.h"
#include "gui/drives/drive_handle.h"
#include "gui/drives/drive_info.h"
#include "gui/drives/drive_properties.h"
#include "gui/hexview/hex_view_registrar.h"
#include "gui/widgets/sizeable_header_view.h"
#include "gui/widgets/styled_views.h"

namespace {

constexpr int kEnableWrite = 181;

// The result is used as a divisor, so it must never be zero: no drive (-1) or a size that cannot
// be had gives 1, and the figures shown are then plain bytes.
int64_t sectorSizeOf(int driveIndex)
{
    if (driveIndex == -1) return 1;
    const int size = driveSectorSize(CDriveHandle(driveIndex));
    return size > 0 ? size : 1;
}

}  // namespace

CScanInfoDialog::CScanInfoDialog(int driveIndex, int64_t offset, int64_t size, bool allowHex, QWidget* parent)
    : QDialog(parent), m_driveIndex(driveIndex), m_offset(offset), m_size(size), m_allowHex(allowHex)
{
    setWindowTitle(tr("Scan Information"));
    setWindowModality(Qt::WindowModal);
    m_sectorSize = sectorSizeOf(driveIndex);
    auto* layout = new QVBoxLayout(this);

    auto* header = new QVBoxLayout;
    m_offsetLabel = new QLabel(this);
    m_sizeLabel = new QLabel(this);
    m_offsetLabel->setAlignment(Qt::AlignLeft);
    m_sizeLabel->setAlignment(Qt::AlignLeft);
    header->addWidget(m_offsetLabel);
    header->addWidget(m_sizeLabel);
    header->addStretch();
    layout->addLayout(header);

    m_model = new QStandardItemModel(0, 3, this);
    m_table = new CStyledTableView(this);
    m_table->setMinimumSize(400, 400);
    auto* columns = new CSizeableHeaderView(Qt::Horizontal, m_table);
    columns->addSectionSize(34, 10);
    columns->addSectionSize(33, 10);
    columns->addSectionSize(33, 10);
    columns->setStretchLastSection(true);
    m_table->setHorizontalHeader(columns);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(m_table->verticalHeader()->minimumSectionSize());
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setModel(m_model);
    layout->addWidget(m_table, 1);
    // The order matters: collectEntries reads the sector size again, and the rows and both labels
    // divide by it.
    collectEntries();
    fillModel();
    m_offsetLabel->setText(offsetText());
    m_sizeLabel->setText(sizeText());
    // The table gets its selection model from setModel, so this connection has to come after that
    // call.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CScanInfoDialog::_selectionChanged);
    connect(m_table, &QAbstractItemView::doubleClicked, this, &CScanInfoDialog::_hexEditorItemDubleClicked);

    auto* buttons = new QHBoxLayout;
    m_hexButton = new QPushButton(CFileIconProvider::instance().actionIcon(QStringLiteral("viewedit")),
                                  tr("Open in Hex View"), this);
    m_hexButton->setEnabled(false);
    connect(m_hexButton, &QPushButton::clicked, this, &CScanInfoDialog::_hexEditorButtonClicked);
    auto* close = new QPushButton(tr("&Close"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_hexButton);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);
}

QString CScanInfoDialog::offsetText() const
{
    return tr("Offset in sectors: ") + QString::number(m_offset / m_sectorSize);
}

QString CScanInfoDialog::sizeText() const { return tr("Size in sectors: ") + QString::number(m_size / m_sectorSize); }

// Fills m_entries group by group, in the order the container gives them. Without a drive or a scan
// container the list stays empty, and so does the table.
void CScanInfoDialog::collectEntries()
{
    m_entries.clear();
    if (m_driveIndex == -1) return;
    if_ptr<IRScanItems> items(driveContainerOf(CDriveHandle(m_driveIndex)));
    m_sectorSize = sectorSizeOf(m_driveIndex);
    if (!items) return;
    for (uint32_t g = 0; g < items->GetGroupCount(); ++g) {
        CScanGroup* group = items->GetGroup(g);
        const char16_t* name = group ? group->GetName() : nullptr;
        // A group without a name is left out, as there would be nothing to show in the Name
        // column.
        if (name == nullptr || name[0] == 0) continue;
        const QString groupName = QString::fromUtf16(name);
        // The range query's bounds are inclusive: the cell's last byte is
        // offset + size - 1.
        uint32_t count = 0;
        const uint32_t total = group->FindItemsInRange(m_offset, m_size - 1, nullptr, &count);
        if (total == 0) continue;
        // The range is queried twice: the call with a null buffer yields the number of hits, the
        // second one fills an array of that size.
        std::vector<uint32_t> indices(total);
        count = total;
        group->FindItemsInRange(m_offset, m_size - 1, indices.data(), &count);
        // The second call may report another count than the first; the double bound keeps the loop
        // inside the array.
        for (uint32_t k = 0; k < count && k < total; ++k) {
            const uint32_t index = indices[k];
            Entry entry{groupName, group->GetItemOffset(index), group->GetItemSize(index)};
            uint8_t info[12] = {};
            // The group's name stands unless the item names a known file type. The type id is
            // taken from the first 4 bytes of the item's info, which is read only when it fits the
            // 12-byte buffer.
            if (group->GetInfoSize() <= sizeof(info) && group->GetItemInfo(index, CBufRef(info, sizeof(info)))) {
                uint32_t typeId = 0;
                std::memcpy(&typeId, info, 4);
                if (CRFileType* type = FindFileType(typeId)) {
                    // The zeroed buffer is one character longer than the limit handed to GetName,
                    // so the text stays terminated even when all 256 are used.
                    char16_t text[257] = {};
                    type->GetName(text, 256);
                    if (text[0] != 0) entry.name = QString::fromUtf16(text);
                }
            }
            m_entries.append(entry);
        }
    }
}

void CScanInfoDialog::fillModel()
{
    // Clearing the model drops its columns and header labels too, so both are set again before
    // rows are added.
    m_model->clear();
    m_model->setColumnCount(3);
    m_model->setHorizontalHeaderLabels({tr("Name"), tr("Offset (in sectors)"), tr("Size (in sectors)")});
    for (int i = 0; i < m_entries.size(); ++i) {
        const Entry& e = m_entries[i];
        // Division rounds down: with 512-byte sectors an item at byte 1536 with 700 bytes shows
        // offset 3 and size 1.
        QList<QStandardItem*> row{new QStandardItem(e.name), new QStandardItem(QString::number(e.start / m_sectorSize)),
                                  new QStandardItem(QString::number(e.length / m_sectorSize))};
        for (QStandardItem* cell : row) cell->setData(i, Qt::UserRole);
        m_model->appendRow(row);
    }
}

void CScanInfoDialog::_selectionChanged(const QItemSelection& selected, const QItemSelection&)
{
    // The signal passes only the newly selected part. In single selection, moving to another row
    // still gives a non-empty part, while clearing the selection gives an empty one and disables
    // the button.
    m_hexButton->setEnabled(m_allowHex && !selected.isEmpty());
}

void CScanInfoDialog::_hexEditorButtonClicked()
{
    // The row is resolved through the index stored under Qt::UserRole, so the viewer gets the
    // exact byte offset and not the rounded sector number from the table.
    const QModelIndex current = m_table->currentIndex();
    if (!current.isValid()) return;
    const int entry = current.data(Qt::UserRole).toInt();
    if (entry < 0 || entry >= m_entries.size()) return;
    const bool writable = CParamStore::instance().getBool(kEnableWrite);
    const CDriveHandle drive(m_driveIndex);
    if_ptr<IRIO> io(driveIoObject(drive, writable, false));
    if (!io) return;
    const CDriveInfo info(m_driveIndex);
    HEXView::showHexView(m_driveIndex, io.get(), m_entries[entry].start, info.name(), writable, true, nullptr);
}

void CScanInfoDialog::_hexEditorItemDubleClicked(const QModelIndex&)
{
    // A double click does not pass through the button, so its disabled state gives no protection
    // here and the permission is tested again.
    if (m_allowHex) _hexEditorButtonClicked();
}
