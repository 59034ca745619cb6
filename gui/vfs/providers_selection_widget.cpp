#include "gui/vfs/providers_selection_widget.h"

#include <QHBoxLayout>
#include <QLabel>

namespace vfs {

namespace {

int findProviderItem(QComboBox* combo, int listIndex)
{
    return combo->findData(listIndex, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

}  // namespace

CProvidersSelectionWidgetBase::CProvidersSelectionWidgetBase(QWidget* parent) : QWidget(parent) {}

CProvidersSelectionWidget::CProvidersSelectionWidget(QWidget* parent) : CProvidersSelectionWidgetBase(parent) {}

bool CProvidersSelectionWidget::init(const ProvidersListPtr& list, const QString& caption)
{
    if (list.isNull()) return false;
    m_providers = list;
    m_combo = new QComboBox(this);
    for (uint64_t i = 0; i < list->count(); ++i) m_combo->addItem(list->at(i)->name(), static_cast<int>(i));
    connect(m_combo, SIGNAL(activated(int)), this, SLOT(_setProviderByItemIndex(int)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    if (caption.length() >= 1) {
        auto* label = new QLabel(caption, this);
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        label->setBuddy(m_combo);
        row->addWidget(label);
    }
    row->addWidget(m_combo);
    showCurrentProvider();
    return true;
}

int CProvidersSelectionWidget::currentProviderIndex()
{
    if (m_combo == nullptr) return -1;
    bool ok = false;
    const int index = m_combo->currentData(Qt::UserRole).toInt(&ok);
    return ok ? index : -1;
}

void CProvidersSelectionWidget::showCurrentProvider()
{
    if (m_combo == nullptr || m_providers.isNull()) return;
    int k = findProviderItem(m_combo, m_providers->currentIndex());
    if (k < 0) {
        m_providers->setCurrentIndex(0);
        k = findProviderItem(m_combo, m_providers->currentIndex());
    }
    m_combo->setCurrentIndex(k);
}

void CProvidersSelectionWidget::_setProviderByItemIndex(int index)
{
    bool ok = false;
    const int listIndex = m_combo->itemData(index, Qt::UserRole).toInt(&ok);
    emit setProvider(ok ? listIndex : -1);
}

}  // namespace vfs
