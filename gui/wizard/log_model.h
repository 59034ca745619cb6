// CLogModel: the item model behind every log pane. It keeps the newest log
// records in a ring of fixed capacity (row 0 the oldest kept), takes new
// records on the log dispatch thread without touching the views, and tells
// the views of new and overwritten rows from the user-interface thread on a
// 500 ms timer. Columns: source ("Type", with the severity icon), local
// date, local time, text.
//
// A change of capacity keeps the newest records in age order and refreshes
// the row count the views know, so every row reads a record.
#pragma once

#include <QAbstractItemModel>

#include <cstdint>
#include <vector>

#include "engine/runtime/critical_section.h"
#include "gui/app/int_types.h"
#include "gui/app/log_view_proxy.h"

class CLogFile;

// The log panes' pictures (gui/resources/log_pictures.qrc: the severity icons
// and the pane actions' icons), registered once.
void registerLogPictures();

class CLogModel : public QAbstractItemModel {
    Q_OBJECT

public:
    // A capacity of 0 or less keeps 1000 records.
    CLogModel(int capacity, QObject* parent);
    ~CLogModel() override;

    // Dispatch thread: stores the record; the views hear of it at the next
    // refresh.
    void addRecord(uint32_t flags, uint32_t time, const QString& text);
    void clear();
    // Below 0: ignored. 0 keeps the capacity; either way the model resets.
    void setCapacity(int n);
    // False for a row outside the known rows; a known row beyond the
    // storage reads as the empty record. Callers hold the lock.
    bool record(int row, LogRecord& out) const;
    bool isEmpty() const;
    // Every known row in row order, as record lines.
    void saveTo(CLogFile& file) const;

    uint64_t capacity() const;
    // The refresh the timer runs; public so that tests need not wait.
    void refresh();

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    void modelChanged(u32 uOldMessagesCount, u32 uNewMessagesCount);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    // Storage slot of a row (the ring wrapped or not).
    size_t slotOfRow(uint64_t row) const;

    mutable CriticalSection m_lock;
    uint64_t m_capacity;
    uint64_t m_writePos = 0;
    uint64_t m_totalAdded = 0;
    std::vector<LogRecord> m_storage;
    uint64_t m_knownRows = 0;
    uint64_t m_knownTotal = 0;
    uint64_t m_changeCount = 0;
    LogRecord m_empty;
    int64_t m_lastStamp = -1;
    int m_timer = 0;
};
