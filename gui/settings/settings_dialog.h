// settings::CSettingsDialog: the "Settings" dialog, one tab per settings
// page and the buttons OK, Cancel and Apply. Pages load when first shown;
// Apply is enabled while any page differs from the stored values; every
// changed page is validated before any is saved, and only changed pages are
// saved. The Memory Usage page exists only where the system's memory status
// can be read.
#pragma once

#include <QDialog>

#include "gui/settings/translated_texts.h"

class QPushButton;
class QTabWidget;

namespace settings {

class CBasePageTab;

class CSettingsDialog : public QDialog {
    Q_OBJECT

public:
    // pageId 0 shows the first page.
    CSettingsDialog(QWidget* parent, int pageId);

    CBasePageTab* page(int pageId) const;
    QTabWidget* tabs() const { return m_tabs; }
    QPushButton* applyButton() const { return m_apply; }
    QPushButton* okButton() const { return m_ok; }

public slots:
    void _onModified();
    void _onApply();
    void _onAccepted();
    void _onTabChanged(int index);

protected:
    void changeEvent(QEvent* event) override;

private:
    bool applyAll();
    void updateApply();
    CBasePageTab* pageAt(int index) const;

    QTabWidget* m_tabs = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_apply = nullptr;
    CTranslatedTexts m_texts;
};

}  // namespace settings
