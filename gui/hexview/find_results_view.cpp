/*
 * Builds the results pane from a table over its own CFindResultModel and five actions shared by a
 * tool bar and a context menu. startSearch() works out how many bytes of each match to keep,
 * clears the pane and hands the search to the model; onFinish() and onCancel() close it through
 * finish(). Changes of the table's current row drive the go-to actions, which end in goToRow() and
 * move the owning hex window. Continuing is only signalled, and the owner starts the search.
 */
#include "gui/hexview/find_results_view.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

#include "gui/hexview/find_result_model.h"
#include "gui/hexview/hex_view.h"
#include "gui/widgets/main_window_status_bar.h"
#include "gui/widgets/styled_views.h"

namespace HEXView {

CFindResultsView::CFindResultsView(CHexView* owner, screenbuffer::IDataFile* dataSource, QWidget* parent)
    : QWidget(parent), m_owner(owner)
{
    m_model = new CFindResultModel(this, dataSource);
    m_table = new CStyledTableView(this);
    m_table->setModel(m_model);
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    m_table->setFont(font);
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->horizontalHeader()->hide();
    m_table->verticalHeader()->hide();
    // The smallest section height packs the rows like lines of text.
    m_table->verticalHeader()->setDefaultSectionSize(m_table->verticalHeader()->minimumSectionSize());
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->setShowGrid(false);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);

    m_clear = new QAction(this);
    m_goto = new QAction(this);
    m_next = new QAction(this);
    m_previous = new QAction(this);
    m_continue = new QAction(this);
    m_menu = new QMenu(this);
    m_toolBar = new work_arounds::waQToolBar(this);
    m_toolBar->setMovable(false);
    // Menu and tool bar hold the same five action objects, so enabling one changes both places.
    // The tool bar takes them through addToolAction(), the menu through the plain addAction().
    for (QWidget* holder : {static_cast<QWidget*>(m_menu), static_cast<QWidget*>(m_toolBar)}) {
        if (holder == m_toolBar)
            m_toolBar->addToolAction(m_clear);
        else
            holder->addAction(m_clear);
        if (auto* menu = qobject_cast<QMenu*>(holder)) {
            menu->addSeparator();
            menu->addAction(m_goto);
            menu->addAction(m_next);
            menu->addAction(m_previous);
            menu->addSeparator();
            menu->addAction(m_continue);
        } else {
            m_toolBar->addSeparator();
            m_toolBar->addToolAction(m_goto);
            m_toolBar->addToolAction(m_next);
            m_toolBar->addToolAction(m_previous);
            m_toolBar->addSeparator();
            m_toolBar->addToolAction(m_continue);
        }
    }
    for (QAction* action : {m_clear, m_goto, m_next, m_previous, m_continue}) action->setEnabled(false);
    retranslate();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolBar);
    layout->addWidget(m_table);

    connect(m_clear, &QAction::triggered, this, &CFindResultsView::_clear);
    connect(m_goto, &QAction::triggered, this, &CFindResultsView::_goto);
    connect(m_next, &QAction::triggered, this, &CFindResultsView::_gotoNext);
    connect(m_previous, &QAction::triggered, this, &CFindResultsView::_gotoPrev);
    connect(m_continue, &QAction::triggered, this, &CFindResultsView::_continueFind);
    connect(m_table, &QAbstractItemView::doubleClicked, this, &CFindResultsView::_onItemDoubleClicked);
    // The table gets its selection model from setModel(), so this connection has to come after
    // that call. Giving the table another model would leave it on the old selection model.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &CFindResultsView::_onCurrentChanged);
    connect(m_model, &CFindResultModel::modelChanged, this, &CFindResultsView::_onModelChanged);
}

CFindResultsView::~CFindResultsView() = default;

void CFindResultsView::retranslate()
{
    // The menu shows the long texts, the tool bar the short ones.
    m_clear->setText(tr("Clear All"));
    m_goto->setText(tr("Go to Location"));
    m_goto->setIconText(tr("Go to"));
    m_next->setText(tr("Go to Next Location"));
    m_next->setIconText(tr("Go to Next"));
    m_previous->setText(tr("Go to Previous Location"));
    m_previous->setIconText(tr("Go to Previous"));
    m_continue->setText(tr("Continue Find"));
}

void CFindResultsView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(event);
}

const CSearchParameters& CFindResultsView::searchParameters() const { return m_model->parameters(); }

std::shared_ptr<CSearchResultList> CFindResultsView::resultList() const { return m_model->resultList(); }

// Chooses the fragment length so that a row about fills the screen. At 1920 pixels and 8 pixels
// per character, 1920 / 8 - 21 leaves 219 characters: 219 bytes for kinds 1 and 2, 438 for kind 3
// with two bytes per character, and 73 for the rest, where a byte takes two digits and a blank.
void CFindResultsView::startSearch(const CSearchParameters& parameters, qint64 start, bool continuing)
{
    int chars = m_screenCharsForTest;
    if (chars == 0) {
        // The average width is raised to at least 1, so a font that reports 0 cannot cause a
        // division by zero. Without a screen, 1024 pixels are assumed.
        const int average = QFontMetrics(m_table->font()).averageCharWidth();
        const QScreen* screen = QGuiApplication::primaryScreen();
        const int width = screen == nullptr ? 1024 : screen->geometry().width();
        chars = width / (average < 2 ? 1 : average) - 21;
    }
    qint64 length;
    switch (parameters.kind) {
    case 1:
    case 2:
        length = chars;
        break;
    case 3:
        length = static_cast<qint64>(chars) * 2;
        break;
    default:
        length = chars / 3;
        break;
    }
    // The fragment holds at least twice the pattern: a 50-byte pattern in hexadecimal raises the
    // 73 bytes of the example above to 100.
    const qint64 twice = 2 * static_cast<qint64>(parameters.pattern.size());
    if (twice >= length) length = twice;
    m_fragmentLength = length;
    // Clearing comes first, so the actions of the previous search are off while the new one runs;
    // finish() turns on those that apply.
    _clear();
    m_model->start(parameters, start, length, continuing);
}

void CFindResultsView::finish(bool stoppedByUser)
{
    m_model->finish(stoppedByUser);
    m_clear->setEnabled(m_model->rowCount() > 0);
    m_continue->setEnabled(m_model->canContinue());
}

void CFindResultsView::onFinish() { finish(false); }

void CFindResultsView::onCancel() { finish(true); }

void CFindResultsView::_copy() {}

// Resetting the model drops the table's current row without a currentChanged signal, so
// _onCurrentChanged() does not run and the actions are disabled here by hand.
void CFindResultsView::_clear()
{
    m_model->clear();
    for (QAction* action : {m_clear, m_goto, m_next, m_previous, m_continue}) action->setEnabled(false);
}

// -1 stands for no current row; selectRow() and isResultRow() both refuse it.
int CFindResultsView::currentRow() const
{
    const QModelIndex current = m_table->selectionModel()->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void CFindResultsView::selectRow(int row)
{
    if (row < 0 || row >= m_model->rowCount()) return;
    m_table->selectRow(row);
}

void CFindResultsView::goToRow(int row, bool focus)
{
    // Title, status and blank rows can be selected and double-clicked like others, and this test
    // keeps them from moving the window.
    if (m_owner == nullptr || !m_model->isResultRow(row)) return;
    const qint64 position = m_model->resultPosition(row);
    m_owner->goTo(position);
    // The end of the range is inclusive: a 4-byte pattern found at 0x100 selects 0x100 to 0x103.
    m_owner->selectRange(position, position + m_model->parameters().pattern.size() - 1);
    if (focus) m_owner->focusView();
}

void CFindResultsView::_goto()
{
    const int row = currentRow();
    selectRow(row);
    goToRow(row, true);
}

// At the last match the next row is a blank one, which isResultRow() refuses, so the selection
// stays where it is. _gotoPrev() does the same at the first match.
void CFindResultsView::_gotoNext()
{
    const int row = currentRow() + 1;
    if (!m_model->isResultRow(row)) return;
    selectRow(row);
    goToRow(row, true);
}

void CFindResultsView::_gotoPrev()
{
    const int row = currentRow() - 1;
    if (!m_model->isResultRow(row)) return;
    selectRow(row);
    goToRow(row, true);
}

void CFindResultsView::_continueFind() { emit continueFind(); }

void CFindResultsView::_onItemDoubleClicked(QModelIndex index)
{
    selectRow(index.row());
    goToRow(index.row(), true);
}

void CFindResultsView::_onCurrentChanged(QModelIndex current, QModelIndex)
{
    const int row = current.isValid() ? current.row() : -1;
    // Next and previous are enabled by asking about the neighbouring rows, so the ends of the list
    // need no separate case.
    if (m_model->isResultRow(row)) {
        m_goto->setEnabled(true);
        m_next->setEnabled(m_model->isResultRow(row + 1));
        m_previous->setEnabled(m_model->isResultRow(row - 1));
    } else {
        m_goto->setEnabled(false);
        m_next->setEnabled(false);
        m_previous->setEnabled(false);
    }
}

void CFindResultsView::_onModelChanged()
{
    // The table follows the growing list until the user selects a row; after that new matches no
    // longer scroll it away.
    if (!m_table->selectionModel()->hasSelection()) m_table->scrollToBottom();
}

void CFindResultsView::contextMenuEvent(QContextMenuEvent* event) { m_menu->popup(event->globalPos()); }

}  // namespace HEXView
