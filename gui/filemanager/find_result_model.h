// CFindResultModel: the flat, one-column model of a "find all" search over
// a view's found files: a header line (row 0 when set), the keys of the
// matches in the order found, and a footer line (the last row when set).
// Keys are kept in chunks of 1000 that never move (CChunkedKeyList), and
// views learn of new rows only from a 500 ms timer, as one insertion per
// tick, however fast the matches come.
//
// User-interface thread; every operation takes the model's recursive mutex.
#pragma once

#include <QAbstractItemModel>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

#include "engine/runtime/positional_format.h"
#include "gui/fsview/base_fs.h"
#include "gui/fsview/item_data.h"

class CChunkedKeyList {
public:
    static constexpr size_t kChunkSize = 1000;

    CChunkedKeyList();
    ~CChunkedKeyList();
    CChunkedKeyList(const CChunkedKeyList&) = delete;
    CChunkedKeyList& operator=(const CChunkedKeyList&) = delete;

    int64_t count() const;
    void append(const file_system::CItemKey& key);
    // The invalid key (id -1, kind 0) for a position that holds none.
    const file_system::CItemKey& at(int64_t position) const;
    void clear();
    size_t chunkCount() const { return m_chunks.size(); }
    // The position's chunk and the key's address, for the tests that check
    // keys never move.
    const file_system::CItemKey* addressOf(int64_t position) const;

private:
    std::vector<std::vector<file_system::CItemKey>*> m_chunks;
    file_system::CItemKey m_invalid;
};

class CFindResultModel : public QAbstractItemModel {
    Q_OBJECT
public:
    static constexpr int kPublishIntervalMs = 500;

    explicit CFindResultModel(QObject* parent = nullptr);
    ~CFindResultModel() override;

    void setView(const file_system::ViewPtr& view);
    file_system::ViewPtr view() const;
    void append(const file_system::CItemKey& key);
    file_system::CItemKey keyAt(const QModelIndex& index) const;
    uint32_t markStateAt(const QModelIndex& index) const;
    void setHeader(const QString& text);
    void setFooter(const QString& text);
    QString header() const;
    QString footer() const;
    void clear();
    // Tells the views of the keys appended since the last time (the timer's
    // work; tests call it to stand in for a tick).
    void publishRows();
    int64_t publishedCount() const;
    int64_t itemCount() const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    int headerRows() const { return m_header.isEmpty() ? 0 : 1; }
    bool isHeaderRow(int row) const { return !m_header.isEmpty() && row == 0; }
    bool isFooterRow(int row) const;
    QString itemText(const file_system::CItemKey& key) const;

    mutable std::recursive_mutex m_mutex;
    QString m_header;
    QString m_footer;
    CChunkedKeyList m_items;
    file_system::ViewPtr m_view;
    mutable CAFmtString m_format;
    int64_t m_published = 0;
    int m_timerId = 0;
};
