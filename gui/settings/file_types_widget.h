// CFileTypesWidget: every scannable registered file type as a two-level
// check tree (groups over types). The user switches types on and off; a
// base type and the types that depend on it switch together (after a
// question when a type item is clicked); applyToRecognizer writes the
// checked set into the engine's raw-scan recogniser.
//
// CFileTypesDialog: the modal "Known File Types" dialog around the widget,
// whose OK applies the choice to the next scan only (the store brings the
// stored selection back when that scan ends) and whose buttons store the
// choice as the default or go back to it.
#pragma once

#include <QBoxLayout>
#include <QDialog>
#include <QGridLayout>
#include <QMap>
#include <QMultiMap>
#include <QWidget>

#include <atomic>

#include "gui/settings/translated_texts.h"

class QPushButton;
class QStandardItem;
class QStandardItemModel;
class QTreeView;

template <typename L>
class TNonResLayout : public L {
public:
    using L::L;
    Qt::Orientations expandingDirections() const override { return {}; }
};

class CFileTypesWidget : public QWidget {
    Q_OBJECT

public:
    enum Roles { SavedStateRole = Qt::UserRole + 1, IconKeyRole = Qt::UserRole + 2, TypeIdRole = Qt::UserRole + 3 };

    explicit CFileTypesWidget(QWidget* parent = nullptr);

    void load();
    void reloadStates();
    void selectAll();
    void clearAll();
    bool isModified() const;
    Qt::CheckState overallState() const;
    void applyToRecognizer(bool asDefault);
    // Shows the built-in defaults; the recogniser keeps (gets back) the
    // user's selection.
    void showBuiltinDefaults();

    QStandardItemModel* model() const { return m_model; }
    QTreeView* view() const { return m_view; }
    QStandardItem* typeItem(unsigned id) const { return m_typeItems.value(id); }
    QStandardItem* groupItem(unsigned group) const { return m_groupItems.value(group); }

signals:
    void modified();

public slots:
    void _onItemChanged(QStandardItem* item);
    void _onItemExpand(const QModelIndex& index);

protected:
    void changeEvent(QEvent* event) override;

private:
    // The re-entrancy guard; true when it was free.
    bool lock();
    void unlock();
    void build();
    void storeBaseline();
    Qt::CheckState setTypeState(QStandardItem* item, Qt::CheckState state);
    Qt::CheckState setSubtreeState(QStandardItem* item, Qt::CheckState state);
    Qt::CheckState recompute(QStandardItem* item);
    void setAll(Qt::CheckState state);
    bool ask(const QString& text, bool defaultYes, QStandardItem* item);
    void setDependentsOf(unsigned base, Qt::CheckState state);

    QStandardItemModel* m_model = nullptr;
    QTreeView* m_view = nullptr;
    QMap<unsigned, QStandardItem*> m_groupItems;
    QMap<unsigned, QStandardItem*> m_typeItems;
    QMultiMap<unsigned, unsigned> m_dependents;
    bool m_askUser = false;
    std::atomic<int> m_updateLock{0};
    CTranslatedTexts m_texts;
};

class CFileTypesDialog : public QDialog {
    Q_OBJECT

public:
    explicit CFileTypesDialog(QWidget* parent = nullptr);
    ~CFileTypesDialog() override;

    bool isChanged() const { return m_changed; }
    CFileTypesWidget* widget() const { return m_widget; }
    QPushButton* resetButton() const { return m_reset; }
    QPushButton* selectAllButton() const { return m_selectAll; }
    QPushButton* clearAllButton() const { return m_clearAll; }
    QPushButton* setAsDefaultButton() const { return m_setAsDefault; }
    QPushButton* revertButton() const { return m_revert; }

public slots:
    void accept() override;
    void _onReset();
    void _onSelectAll();
    void _onClearAll();
    void _onSetAsDefault();
    void _onRevertToDefault();
    void _onKnownFileTypesModified();

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateSelectButtons();

    CFileTypesWidget* m_widget = nullptr;
    QPushButton* m_reset = nullptr;
    QPushButton* m_selectAll = nullptr;
    QPushButton* m_clearAll = nullptr;
    QPushButton* m_setAsDefault = nullptr;
    QPushButton* m_revert = nullptr;
    bool m_changed = false;
    CTranslatedTexts m_texts;
};
