// The providers of the engine's computers: one engine VFS provider for each
// local or remote computer of the container the drive list hands out (none
// for a disk image shown as a computer), the computer of a given object
// current; and the selector that lets the user pick the target computer.
#pragma once

#include <QButtonGroup>
#include <QComboBox>
#include <QString>

#include "engine/objects/ifs_container.h"
#include "gui/vfs/data_providers_list.h"
#include "gui/vfs/providers_selection_widget.h"

namespace vfs {

class CIRVfsDataProvidersList : public CDataProvidersList {
    Q_OBJECT

public:
    // The container's computers in order; the computer of the object at
    // `objectIndex` (the local computer for -1) becomes current. A null
    // container gives an empty list.
    CIRVfsDataProvidersList(QObject* parent, IRIfsContainer* container, int objectIndex);
    // Remembers every provider's folder for the next list of the run.
    ~CIRVfsDataProvidersList() override;
};

ProvidersListPtr makeEngineProvidersList(QObject* parent, IRIfsContainer* container, int objectIndex);

class CSelectTargetComputerWidget : public CProvidersSelectionWidgetBase {
    Q_OBJECT

public:
    // In fixed mode the current computer is only named in a label.
    explicit CSelectTargetComputerWidget(bool fixedMode, QWidget* parent = nullptr);

    bool init(const ProvidersListPtr& list, const QString& caption) override;
    int currentProviderIndex() override;
    void showCurrentProvider() override;

    QButtonGroup* computerGroup() const { return m_computerGroup; }
    QComboBox* remoteCombo() const { return m_remoteCombo; }

private slots:
    void _setProviderByItemIndex(int index);
    void _setComputerType(int type);

private:
    void updateComboEnabled();

    QButtonGroup* m_computerGroup = nullptr;
    ProvidersListPtr m_providers;
    QComboBox* m_remoteCombo = nullptr;
    int m_localIndex = -1;
    bool m_fixedMode;
};

}  // namespace vfs
