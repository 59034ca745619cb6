// The regions editor: CRegionsModel lists the byte regions {start, size} of
// one drive, kept sorted and merged, as a two-column table whose cells are
// edited in place (bytes with sectors, read back in whichever form the user
// changed); CRegionsView is its table with a "Remove" context menu. A
// region must lie inside the drive and span at least one sector; a drive of
// unknown size accepts none. Refusals are reported through onError.
#pragma once

#include <QAbstractItemModel>
#include <QPointer>
#include <QString>

#include "engine/runtime/region_list.h"
#include "gui/app/int_types.h"
#include "gui/app/double_action.h"
#include "gui/widgets/styled_views.h"

class CRegionsModel : public QAbstractItemModel {
    Q_OBJECT
public:
    CRegionsModel(u32 driveIndex, const RegionList& regions, QObject* parent = nullptr);
    ~CRegionsModel() override;

    // The index of the last row's offset cell, or an invalid index when the
    // region is refused.
    QModelIndex addRegion(i64 start, i64 size);
    void removeRegion(const QModelIndex& index);
    bool isValidRegion(i64 start, i64 size);
    const RegionList& regions() const { return m_regions; }
    u32 sectorSize() const { return m_sectorSize; }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    void onError(QString message);

private:
    QString valueText(i64 value) const;
    bool replaceRegion(int row, const IoRegion& region);

    RegionList m_regions;
    u32 m_sectorSize;
    u32 m_driveIndex;
};

class CRegionsView : public CStyledTableView {
    Q_OBJECT
public:
    explicit CRegionsView(QWidget* parent = nullptr);
    ~CRegionsView() override;

    CDoubleAction* removeAction() const { return m_remove; }
    // Enables "Remove" for the cell at a viewport position; the cell.
    QModelIndex updateActions(const QPoint& viewportPos);

signals:
    void deleteRegion(QModelIndex index);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    CDoubleAction* m_remove;
};
