/*
 * Puts the check tree in a settings page and moves its state to and from the engine. Edits in the
 * tree come back through the widget's modified signal, which marks the page modified and refreshes
 * the buttons, while the recogniser is written only in save. The user type editor works apart from
 * that cycle: each save made inside it takes effect while the dialog is still open, and the tree
 * is rebuilt after it closes.
 */
#include "gui/settings/file_types_page_tab.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/app/param_store.h"
#include "gui/settings/edit_file_types_dlg.h"
#include "gui/settings/file_types_widget.h"
#include "gui/app/known_file_types_store.h"
#include "gui/fsview/user_file_type_registrar.h"

namespace settings {

CFileTypesPageTab::CFileTypesPageTab(QWidget* parent) : CBasePageTab(parent)
{
    // A selection the known-file-types dialog applied for one scan goes back
    // to the stored one.
    CKnownFileTypesStore::instance().apply(false);
    auto* layout = new QVBoxLayout(this);
    m_widget = new CFileTypesWidget(this);
    layout->addWidget(m_widget);
    auto* row = new QHBoxLayout;
    m_reset = textOf(texts(), new QPushButton(this), [] { return tr("Reset"); });
    m_selectAll = textOf(texts(), new QPushButton(this), [] { return tr("Select All"); });
    m_clearAll = textOf(texts(), new QPushButton(this), [] { return tr("Clear All"); });
    row->addWidget(m_reset);
    row->addWidget(m_selectAll);
    row->addWidget(m_clearAll);
    row->addStretch(1);
    m_editUserTypes = textOf(texts(), new QPushButton(this), [] { return tr("User's File Types..."); });
    row->addWidget(m_editUserTypes);
    layout->addLayout(row);
    connect(m_reset, &QPushButton::clicked, this, &CFileTypesPageTab::_onReset);
    connect(m_selectAll, &QPushButton::clicked, this, &CFileTypesPageTab::_onSelectAll);
    connect(m_clearAll, &QPushButton::clicked, this, &CFileTypesPageTab::_onClearAll);
    connect(m_widget, &CFileTypesWidget::modified, this, &CFileTypesPageTab::_onKnownFileTypesModified);
    connect(m_editUserTypes, &QPushButton::clicked, this, &CFileTypesPageTab::_onEditUserFileTypes);
}

void CFileTypesPageTab::load()
{
    m_widget->load();
    CBasePageTab::load();
}

// The widget compares each mark with the one noted at the last load or save, so switching a type
// on and off again leaves the page unmodified.
bool CFileTypesPageTab::computeModified() { return m_widget->isModified(); }

void CFileTypesPageTab::save()
{
    if (!isModified()) return;
    // True also stores the selection as the user's default; the widget then takes the current
    // marks as its new baseline.
    m_widget->applyToRecognizer(true);
    CBasePageTab::save();
}

void CFileTypesPageTab::updateButtons()
{
    // A partly checked tree leaves both buttons enabled; a wholly checked one disables Select All,
    // and a wholly unchecked one Clear All.
    const Qt::CheckState state = m_widget->overallState();
    m_clearAll->setEnabled(state != Qt::Unchecked);
    m_selectAll->setEnabled(state != Qt::Checked);
    m_reset->setEnabled(true);
}

void CFileTypesPageTab::_onSelectAll()
{
    m_widget->selectAll();
    _onModified();
    updateButtons();
}

void CFileTypesPageTab::_onClearAll()
{
    m_widget->clearAll();
    _onModified();
    updateButtons();
}

void CFileTypesPageTab::_onKnownFileTypesModified()
{
    _onModified();
    updateButtons();
}

// Shows the built-in defaults; they reach the recogniser only on save.
void CFileTypesPageTab::_onReset()
{
    m_widget->showBuiltinDefaults();
    _onModified();
    updateButtons();
    // This has to follow updateButtons, which enables Reset each time. The next edit in the tree
    // enables it again.
    m_reset->setEnabled(false);
}

// The editor writes its file at once; the engine gets the saved types right
// away, so the tree (and the next scan) shows them.
void CFileTypesPageTab::_onEditUserFileTypes()
{
    const QString name = CParamStore::instance().getString(kUserFileTypesFileParam);
    CEditFileTypesDlg editor(name.isEmpty() ? VirtualPathPtr() : VirtualPath::make(name), this);
    bool savedOnce = false;
    // The lambda refers to editor and savedOnce on the stack, which outlive the event loop that
    // exec runs. It asks the editor for its file at each save, so the parameter follows the file
    // in use at that moment.
    connect(&editor, &CEditFileTypesDlg::saved, this, [&] {
        savedOnce = true;
        CParamStore::instance().setString(kUserFileTypesFileParam, virtualPathString(editor.file()));
        registerUserFileTypesFromParameters();
    });
    editor.exec();
    // Without a save the tree is left alone, which keeps check marks that are not saved yet; load
    // would rebuild them from the recogniser.
    if (!savedOnce) return;
    m_widget->load();
    updateButtons();
}

}  // namespace settings
