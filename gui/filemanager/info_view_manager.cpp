/*
 * Keeps the find results box in or out of a tab container and ties the area's own visibility to
 * the number of tabs. The pane, its box and the container are built once and live on while hidden,
 * so removing the tab loses no results. Showing, hiding and the box's close signal all pass
 * through showFindResults, which is where the visibility is brought up to date.
 */
#include "gui/filemanager/info_view_manager.h"

#include <QEvent>
#include <QVBoxLayout>

#include "gui/filemanager/find_view.h"
#include "gui/widgets/tab_box_widget.h"

namespace {
CInfoViewManager* g_instance = nullptr;
}

CInfoViewManager::CInfoViewManager(QWidget* parent) : QWidget(parent)
{
    m_findView = new CFindView(this);
    m_findBox = new CBoxWidget(m_findView.data(), QString(), this);
    connect(m_findBox, &CBoxWidget::closeWidget, this, &CInfoViewManager::_onHideFindViewer);
    // Runs before m_tabs is created, which is why retranslate() tests that pointer.
    retranslate();
    m_findBox->hide();

    m_tabs = new CTabWidget(true, QTabBar::RoundedSouth, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_tabs);

    setContextMenuPolicy(Qt::CustomContextMenu);
    // Without a tab the area is hidden; the first results show it.
    hide();
    g_instance = this;
}

CInfoViewManager::~CInfoViewManager()
{
    // Only the registered manager withdraws itself; if a newer one has taken the place, its
    // pointer stays.
    if (g_instance == this) g_instance = nullptr;
}

CInfoViewManager* CInfoViewManager::instance() { return g_instance; }

void CInfoViewManager::showFindResults(bool show)
{
    if (show) {
        if (m_tabs->indexOfPage(m_findBox) < 0) {
            m_tabs->addPage(m_findBox, QString());
            // The page was added with an empty title; this fills it in.
            retranslate();
        }
        m_tabs->setCurrentPage(m_findBox);
        // A box closed through its title bar hid itself.
        m_findBox->setVisible(true);
        retranslate();
    } else {
        const int index = m_tabs->indexOfPage(m_findBox);
        if (index >= 0) m_tabs->removeTab(index);
    }
    setVisible(m_tabs->count() > 0);
}

void CInfoViewManager::clearFindResults(int driveIndex)
{
    // -1 is tested before the cast, which would turn it into the largest u32.
    if (driveIndex == -1 || u32(driveIndex) == m_findView->driveIndex()) m_findView->clear();
}

void CInfoViewManager::_onHideFindViewer(bool bhide)
{
    // Ignored unless the box is the current page.
    if (bhide && m_tabs->currentPage() == m_findBox) showFindResults(false);
}

void CInfoViewManager::retranslate()
{
    const QString title = tr("Find Results");
    m_findBox->setTitle(title);
    if (m_tabs != nullptr) {
        const int index = m_tabs->indexOfPage(m_findBox);
        if (index >= 0) m_tabs->setTabText(index, title);
    }
}

void CInfoViewManager::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(event);
}
