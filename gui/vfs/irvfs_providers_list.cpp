#include "gui/vfs/irvfs_providers_list.h"

#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "engine/drives/drive_relations.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "gui/drives/drive_list_manager.h"
#include "gui/vfs/irvfs_data_provider.h"
#include "gui/vfs/virtual_path.h"

namespace vfs {

namespace {

constexpr uint32_t kComputerLocal = 1;
constexpr uint32_t kComputerRemote = 2;

}  // namespace

CIRVfsDataProvidersList::CIRVfsDataProvidersList(QObject* parent, IRIfsContainer* container, int objectIndex)
    : CDataProvidersList(parent)
{
    if (container == nullptr) return;
    int preferred = -1;
    if (objectIndex >= 0) {
        if_ptr<IRInfos> object(static_cast<IRInfos*>(container->GetObject(nullptr, objectIndex, IID_IRInfos)));
        CADynArray<uint32_t> computers;
        if (object && ReadInfoIndexList(object.get(), DI_COMPUTERS, computers) && computers.Count() != 0)
            preferred = static_cast<int>(computers[0]);
    }
    int local = -1;
    for (uint32_t i = 0; i < container->GetCount(); ++i) {
        if_ptr<IRInfos> object(
            static_cast<IRInfos*>(container->GetObject(nullptr, static_cast<int32_t>(i), IID_IRInfos)));
        if (!object) continue;
        uint32_t type = 0xFFFFFFFF;
        QueryInfoDword(object.get(), DI_COMPUTER_TYPE, type);
        if (type != kComputerLocal && type != kComputerRemote) continue;
        add(makeEngineProvider(ComputerRef{ComputerRef::ContainerComputer, container, static_cast<int>(i)}));
        if (type == kComputerLocal) local = static_cast<int>(i);
    }
    if (preferred == -1) preferred = local;
    for (uint64_t i = 0; i < count(); ++i) {
        if (at(i)->computerId() == preferred) {
            setCurrentIndex(i);
            break;
        }
    }
    restoreFolders();
}

CIRVfsDataProvidersList::~CIRVfsDataProvidersList() { rememberFolders(); }

ProvidersListPtr makeEngineProvidersList(QObject* parent, IRIfsContainer* container, int objectIndex)
{
    return adoptSmart<CDataProvidersList>(new CIRVfsDataProvidersList(parent, container, objectIndex));
}

CSelectTargetComputerWidget::CSelectTargetComputerWidget(bool fixedMode, QWidget* parent)
    : CProvidersSelectionWidgetBase(parent), m_fixedMode(fixedMode)
{
}

bool CSelectTargetComputerWidget::init(const ProvidersListPtr& list, const QString& caption)
{
    if (list.isNull()) return false;
    m_providers = list;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    if (m_fixedMode) {
        ProviderPtr current = list->current();
        if (list->count() > 1 && current.isValid())
            column->addWidget(new QLabel(tr("Target computer: ") + current->name(), this));
        return true;
    }
    for (uint64_t i = 0; i < list->count(); ++i) {
        if (list->at(i)->isLocal()) {
            m_localIndex = static_cast<int>(i);
            break;
        }
    }
    if (list->count() > 1) {
        column->addWidget(new QLabel(caption, this));
        auto* grid = new QGridLayout();
        grid->setContentsMargins(0, 0, 0, 0);
        column->addLayout(grid);
        m_computerGroup = new QButtonGroup(this);
        connect(m_computerGroup, SIGNAL(idClicked(int)), this, SLOT(_setComputerType(int)));
        auto* localButton = new QRadioButton(tr("Local Computer"), this);
        localButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_computerGroup->addButton(localButton, 0);
        grid->addWidget(localButton, 0, 0);
        localButton->setChecked(true);
        auto* remoteButton = new QRadioButton(tr("Remote Computer:"), this);
        remoteButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_computerGroup->addButton(remoteButton, 1);
        grid->addWidget(remoteButton, 1, 0);
        m_remoteCombo = new QComboBox(this);
        grid->addWidget(m_remoteCombo, 1, 1);
        for (uint64_t i = 0; i < list->count(); ++i)
            if (!list->at(i)->isLocal()) m_remoteCombo->addItem(list->at(i)->name(), static_cast<int>(i));
        connect(m_remoteCombo, SIGNAL(activated(int)), this, SLOT(_setProviderByItemIndex(int)));
    }
    showCurrentProvider();
    updateComboEnabled();
    return true;
}

int CSelectTargetComputerWidget::currentProviderIndex()
{
    if (m_computerGroup == nullptr) return 0;
    if (m_computerGroup->checkedId() == 1) {
        bool ok = false;
        const int index = m_remoteCombo->currentData(Qt::UserRole).toInt(&ok);
        return ok ? index : 0;
    }
    return m_localIndex;
}

void CSelectTargetComputerWidget::showCurrentProvider()
{
    if (m_computerGroup == nullptr || m_providers.isNull()) return;
    ProviderPtr current = m_providers->current();
    if (current.isNull()) return;
    const QSignalBlocker quiet(m_computerGroup);
    if (current->isLocal()) {
        m_computerGroup->button(0)->setChecked(true);
    } else {
        m_computerGroup->button(1)->setChecked(true);
        m_remoteCombo->setCurrentIndex(m_remoteCombo->findData(m_providers->currentIndex(), Qt::UserRole,
                                                               Qt::MatchExactly | Qt::MatchCaseSensitive));
    }
}

void CSelectTargetComputerWidget::updateComboEnabled()
{
    if (m_computerGroup != nullptr) m_remoteCombo->setEnabled(m_computerGroup->checkedId() != 0);
}

void CSelectTargetComputerWidget::_setComputerType(int /*type*/)
{
    updateComboEnabled();
    emit setProvider(currentProviderIndex());
}

void CSelectTargetComputerWidget::_setProviderByItemIndex(int /*index*/) { emit setProvider(currentProviderIndex()); }

}  // namespace vfs

VirtualPathPtr VirtualPath::fromProviderId(const QString& providerId, const QString& path)
{
    if_ptr<IRIfsContainer> computers(CDriveListManager::instance().driveRecognize());
    ProvidersListPtr list = vfs::makeEngineProvidersList(nullptr, computers.get(), -1);
    for (uint64_t i = 0; i < list->count(); ++i) {
        ProviderPtr provider = list->at(i);
        if (provider->id() == providerId) return make(provider, path);
    }
    return VirtualPathPtr();
}
