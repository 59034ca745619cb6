// HEXView::CFindResultsView: the pane that lists the matches of a Find All,
// one row per match, jumps the window to a match, steps between matches,
// clears the list and continues a search that stopped at its limit.
#pragma once

#include <QModelIndex>
#include <QWidget>

#include <memory>

#include "gui/hexview/search_parameters.h"

class CStyledTableView;
class QAction;
class QMenu;

namespace work_arounds {
class waQToolBar;
}

namespace HEXView {

class CFindResultModel;
class CHexView;

namespace screenbuffer {
class IDataFile;
}

class CFindResultsView : public QWidget {
    Q_OBJECT
public:
    CFindResultsView(CHexView* owner, screenbuffer::IDataFile* dataSource, QWidget* parent);
    ~CFindResultsView() override;

    void startSearch(const CSearchParameters& parameters, qint64 start, bool continuing);
    const CSearchParameters& searchParameters() const;
    std::shared_ptr<CSearchResultList> resultList() const;
    CFindResultModel* model() const { return m_model; }
    CStyledTableView* table() const { return m_table; }
    QAction* clearAction() const { return m_clear; }
    QAction* gotoAction() const { return m_goto; }
    QAction* nextAction() const { return m_next; }
    QAction* previousAction() const { return m_previous; }
    QAction* continueAction() const { return m_continue; }
    // The fragment length the view chose for the last search.
    qint64 fragmentLength() const { return m_fragmentLength; }
    // Characters the screen holds, for the fragment length (tests set it).
    void setScreenCharsForTest(int chars) { m_screenCharsForTest = chars; }

signals:
    void continueFind();

public slots:
    void onFinish();
    void onCancel();

private slots:
    void _copy();
    void _clear();
    void _goto();
    void _gotoNext();
    void _gotoPrev();
    void _continueFind();
    void _onItemDoubleClicked(QModelIndex index);
    void _onCurrentChanged(QModelIndex current, QModelIndex previous);
    void _onModelChanged();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void finish(bool stoppedByUser);
    void goToRow(int row, bool focus);
    void selectRow(int row);
    int currentRow() const;

    CHexView* m_owner;
    CFindResultModel* m_model;
    CStyledTableView* m_table;
    QMenu* m_menu;
    work_arounds::waQToolBar* m_toolBar;
    QAction* m_clear;
    QAction* m_goto;
    QAction* m_next;
    QAction* m_previous;
    QAction* m_continue;
    qint64 m_fragmentLength = 0;
    int m_screenCharsForTest = 0;
};

}  // namespace HEXView
