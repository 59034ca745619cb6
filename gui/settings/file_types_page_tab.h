// settings::CFileTypesPageTab: the known-file-types tree as a settings page;
// saving makes its check marks the user's stored selection. It also opens
// the editor of the user's own file types on the file that parameter 179
// names; each save there makes that file the parameter's, registers its
// types with the engine and shows them in the tree.
#pragma once

#include "gui/settings/base_page_tab.h"

class QPushButton;
class CFileTypesWidget;

namespace settings {

class CFileTypesPageTab : public CBasePageTab {
    Q_OBJECT

public:
    explicit CFileTypesPageTab(QWidget* parent = nullptr);
    int pageId() const override { return kFileTypesPage; }
    void load() override;
    void save() override;
    bool computeModified() override;

    CFileTypesWidget* widget() const { return m_widget; }
    QPushButton* resetButton() const { return m_reset; }
    QPushButton* selectAllButton() const { return m_selectAll; }
    QPushButton* clearAllButton() const { return m_clearAll; }
    QPushButton* editUserTypesButton() const { return m_editUserTypes; }

public slots:
    void _onSelectAll();
    void _onClearAll();
    void _onReset();
    void _onKnownFileTypesModified();
    void _onEditUserFileTypes();

private:
    void updateButtons();

    CFileTypesWidget* m_widget = nullptr;
    QPushButton* m_reset = nullptr;
    QPushButton* m_selectAll = nullptr;
    QPushButton* m_clearAll = nullptr;
    QPushButton* m_editUserTypes = nullptr;
};

}  // namespace settings
