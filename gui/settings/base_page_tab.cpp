/*
 * Supplies default page behaviour (id 0, valid, unmodified) and turns control edits into a
 * modified() signal by comparing computeModified with the last known state.
 */
#include "gui/settings/base_page_tab.h"

namespace settings {

CBasePageTab::CBasePageTab(QWidget* parent) : QWidget(parent) {}

void CBasePageTab::changeEvent(QEvent* event)
{
    m_texts.onEvent(event);
    QWidget::changeEvent(event);
}

int CBasePageTab::pageId() const { return 0; }

void CBasePageTab::load()
{
    m_modified = false;
    m_loaded = true;
}

void CBasePageTab::save() { m_modified = false; }

bool CBasePageTab::validate() { return true; }

bool CBasePageTab::computeModified() { return false; }

bool CBasePageTab::isLoaded() const { return m_loaded; }

// The signal goes out only when the flag changes, not on every edit.
void CBasePageTab::_onModified()
{
    // Controls filled during the first load emit changes too; they are ignored until load has set
    // the flag.
    if (!isLoaded()) return;
    const bool now = computeModified();
    if (now == m_modified) return;
    m_modified = now;
    emit modified();
}

}  // namespace settings
