#include "gui/settings/settings_dialog.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "gui/app/memory_figures.h"
#include "gui/app/visual_style.h"
#include "gui/settings/file_types_page_tab.h"
#include "gui/settings/memory_usage_page_tab.h"
#include "gui/settings/settings_pages.h"

namespace settings {

CSettingsDialog::CSettingsDialog(QWidget* parent, int pageId) : QDialog(parent, dialogWindowFlags())
{
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    // Every tab's title shows at once: the dialog is never narrower than
    // its tab row (with scroll buttons a tab widget asks for less).
    m_tabs->setUsesScrollButtons(false);
    layout->addWidget(m_tabs);

    auto addPage = [this](CBasePageTab* page, const char* title) {
        m_tabs->addTab(page, QString());
        m_texts.add([this, page, title] { m_tabs->setTabText(m_tabs->indexOf(page), tr(title)); });
        connect(page, &CBasePageTab::modified, this, &CSettingsDialog::_onModified);
    };
    addPage(new CMainPageTab(m_tabs), QT_TR_NOOP("Main"));
    addPage(new CFileSystemsPageTab(m_tabs), QT_TR_NOOP("File Systems"));
    addPage(new CLogPageTab(m_tabs), QT_TR_NOOP("Log"));
    addPage(new CFileTypesPageTab(m_tabs), QT_TR_NOOP("Known File Types"));
    addPage(new CBadSectorsPageTab(m_tabs), QT_TR_NOOP("Bad Sectors"));
    if (memoryStatusFunction() != nullptr) addPage(new CMemoryUsagePageTab(m_tabs), QT_TR_NOOP("Memory Usage"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_ok = new QPushButton(this);
    m_ok->setDefault(true);
    auto* cancel = new QPushButton(this);
    m_apply = new QPushButton(this);
    m_texts.add([this, cancel] {
        m_ok->setText(tr("&Ok"));
        cancel->setText(tr("&Cancel"));
        m_apply->setText(tr("&Apply"));
        setWindowTitle(tr("Settings"));
    });
    m_apply->setEnabled(false);
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    buttons->addWidget(m_apply);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, &CSettingsDialog::_onAccepted);
    connect(cancel, &QPushButton::clicked, this, &CSettingsDialog::reject);
    connect(m_apply, &QPushButton::clicked, this, &CSettingsDialog::_onApply);

    updateApply();

    // An identifier that names no page shows the first one.
    int index = 0;
    if (pageId != 0) {
        if (CBasePageTab* first = page(pageId)) index = m_tabs->indexOf(first);
    }
    m_tabs->setCurrentIndex(index);
    _onTabChanged(index);
    connect(m_tabs, &QTabWidget::currentChanged, this, &CSettingsDialog::_onTabChanged);
}

void CSettingsDialog::changeEvent(QEvent* event)
{
    m_texts.onEvent(event);
    QDialog::changeEvent(event);
}

CBasePageTab* CSettingsDialog::pageAt(int index) const { return qobject_cast<CBasePageTab*>(m_tabs->widget(index)); }

CBasePageTab* CSettingsDialog::page(int pageId) const
{
    for (int i = 0; i < m_tabs->count(); ++i) {
        CBasePageTab* candidate = pageAt(i);
        if (candidate != nullptr && candidate->pageId() == pageId) return candidate;
    }
    return nullptr;
}

void CSettingsDialog::_onTabChanged(int index)
{
    CBasePageTab* shown = pageAt(index);
    if (shown != nullptr && !shown->isLoaded()) shown->load();
}

bool CSettingsDialog::applyAll()
{
    for (int i = 0; i < m_tabs->count(); ++i) {
        CBasePageTab* p = pageAt(i);
        if (p != nullptr && p->isLoaded() && p->isModified() && !p->validate()) {
            m_tabs->setCurrentIndex(i);
            return false;
        }
    }
    for (int i = 0; i < m_tabs->count(); ++i) {
        CBasePageTab* p = pageAt(i);
        if (p != nullptr && p->isLoaded() && p->isModified()) p->save();
    }
    return true;
}

void CSettingsDialog::_onModified() { updateApply(); }

void CSettingsDialog::_onApply()
{
    applyAll();
    updateApply();
}

void CSettingsDialog::_onAccepted()
{
    if (m_apply->isEnabled() && !applyAll()) {
        updateApply();
        return;
    }
    accept();
}

void CSettingsDialog::updateApply()
{
    bool any = false;
    for (int i = 0; i < m_tabs->count(); ++i) {
        CBasePageTab* p = pageAt(i);
        any = any || (p != nullptr && p->isModified());
    }
    m_apply->setEnabled(any);
}

}  // namespace settings
