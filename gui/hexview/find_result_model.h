// HEXView::CFindResultModel: the single-column model the find-results view
// shows over a CSearchResultList: a title line naming the search, one row
// per match with its address and fragment, and a closing status line with
// the counts. New rows are announced every 500 ms while the search runs.
#pragma once

#include <QAbstractItemModel>
#include <QString>
#include <QTimer>

#include <memory>

#include "gui/hexview/search_parameters.h"

class CSearchResultList;

namespace HEXView {

class CFindResultModel : public QAbstractItemModel {
    Q_OBJECT
public:
    CFindResultModel(QObject* parent, screenbuffer::IDataFile* dataSource);
    ~CFindResultModel() override;

    void clear();
    void start(const CSearchParameters& parameters, qint64 position, qint64 fragmentLength, bool continueFind);
    void finish(bool stoppedByUser);
    const CSearchParameters& parameters() const { return m_parameters; }
    std::shared_ptr<CSearchResultList> resultList() const { return m_list; }
    bool canContinue() const;
    bool isResultRow(int row) const;
    qint64 resultPosition(int row) const;
    QString titleText() const { return m_title; }
    QString statusText() const { return m_status; }
    bool timerActive() const { return m_timer->isActive(); }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The rendering of bytes of a pattern or fragment by its kind.
    static QString bytesText(const QByteArray& bytes, int kind);

signals:
    void modelChanged();

private slots:
    void _onUpdateRowCount();

private:
    QString rowText(int entry) const;
    int computedRowCount() const;
    void updateRows(bool reset);

    screenbuffer::IDataFile* m_dataSource;
    std::shared_ptr<CSearchResultList> m_list;
    int m_rowCount = 0;
    int m_addressWidth;
    QTimer* m_timer;
    QString m_title;
    QString m_status;
    CSearchParameters m_parameters;
    int m_typeColumnWidth = 25;
};

}  // namespace HEXView
