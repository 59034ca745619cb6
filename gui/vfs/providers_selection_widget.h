// Provider selectors: the abstract selector the dialogs drive, and its plain
// form, an optional caption and a combo box of the providers by name.
#pragma once

#include <QComboBox>
#include <QString>
#include <QWidget>

#include "gui/vfs/data_providers_list.h"

namespace vfs {

class CProvidersSelectionWidgetBase : public QWidget {
    Q_OBJECT

public:
    explicit CProvidersSelectionWidgetBase(QWidget* parent = nullptr);

    // Builds the selector for the list; false when it cannot.
    virtual bool init(const ProvidersListPtr& list, const QString& caption) = 0;
    // The list index of the provider shown, -1 for none.
    virtual int currentProviderIndex() = 0;
    // Shows the list's current provider.
    virtual void showCurrentProvider() = 0;

signals:
    // The chosen provider's list index; the receiving dialog changes the
    // list's current index, never the selector.
    void setProvider(int index);
};

class CProvidersSelectionWidget : public CProvidersSelectionWidgetBase {
    Q_OBJECT

public:
    explicit CProvidersSelectionWidget(QWidget* parent = nullptr);

    bool init(const ProvidersListPtr& list, const QString& caption) override;
    int currentProviderIndex() override;
    void showCurrentProvider() override;

    QComboBox* comboBox() const { return m_combo; }

signals:
    void setProvider(int index);

private slots:
    void _setProviderByItemIndex(int index);

private:
    ProvidersListPtr m_providers;
    QComboBox* m_combo = nullptr;
};

}  // namespace vfs
