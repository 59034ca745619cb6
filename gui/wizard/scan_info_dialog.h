// "Scan Information": the scan items that the drive's named scan groups
// hold inside one cell of the scan map, with their offset and size in
// sectors; an item can be opened in the hex viewer while no scan runs.
#pragma once

#include <QDialog>
#include <QItemSelection>
#include <QList>

#include <cstdint>

class CStyledTableView;
class QLabel;
class QPushButton;
class QStandardItemModel;

class CScanInfoDialog : public QDialog {
    Q_OBJECT

public:
    struct Entry {
        QString name;
        int64_t start = 0;
        int64_t length = 0;
    };

    CScanInfoDialog(int driveIndex, int64_t offset, int64_t size, bool allowHex, QWidget* parent);

    const QList<Entry>& entries() const { return m_entries; }
    QStandardItemModel* model() const { return m_model; }
    CStyledTableView* table() const { return m_table; }
    QPushButton* hexButton() const { return m_hexButton; }
    QString offsetText() const;
    QString sizeText() const;

private slots:
    void _selectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void _hexEditorButtonClicked();
    void _hexEditorItemDubleClicked(const QModelIndex& index);

private:
    void collectEntries();
    void fillModel();

    int m_driveIndex;
    int64_t m_offset;
    int64_t m_size;
    bool m_allowHex;
    int64_t m_sectorSize = 1;
    QList<Entry> m_entries;
    QStandardItemModel* m_model;
    CStyledTableView* m_table;
    QLabel* m_offsetLabel;
    QLabel* m_sizeLabel;
    QPushButton* m_hexButton;
};
