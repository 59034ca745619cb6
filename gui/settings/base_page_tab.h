// settings::CBasePageTab: the contract of a settings page. A page is loaded
// from the stored values when it is first shown, reports (through
// _onModified) whenever its controls start or stop differing from them, may
// refuse to be saved (validate), and writes its values only when asked.
#pragma once

#include <QWidget>

#include "gui/settings/translated_texts.h"

namespace settings {

// Page identifiers.
enum PageId {
    kLogPage = 1,
    kFileTypesPage = 2,
    kBadSectorsPage = 3,
    kMainPage = 4,
    kFileSystemsPage = 5,
    kMemoryUsagePage = 6
};

class CBasePageTab : public QWidget {
    Q_OBJECT

public:
    explicit CBasePageTab(QWidget* parent = nullptr);

    virtual int pageId() const;
    // Every page ends its load with this one: not modified, loaded.
    virtual void load();
    // A page that saves ends with this one: not modified.
    virtual void save();
    virtual bool validate();
    virtual bool computeModified();
    virtual bool isLoaded() const;

    bool isModified() const { return m_modified; }

signals:
    void modified();

public slots:
    void _onModified();

protected:
    // The page's translated texts, set again on every language change.
    CTranslatedTexts& texts() { return m_texts; }
    void changeEvent(QEvent* event) override;

private:
    CTranslatedTexts m_texts;
    bool m_modified = false;
    bool m_loaded = false;
};

}  // namespace settings
