/*
 * Wraps a settings page in a modal dialog. The constructor loads the page's stored values and lays
 * the page out edge to edge above the two buttons. Ok runs _onOk, which saves the page and then
 * accepts; Cancel goes straight to reject, so nothing is written.
 */
#include "gui/wizard/bad_sectors_dlg.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "gui/settings/settings_pages.h"

CBadSectorsDlg::CBadSectorsDlg(QWidget* parent) : QDialog(parent)
{
    setModal(true);
    setWindowTitle(tr("Bad Sectors Options"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    m_page = new settings::CBadSectorsPageTab(this);
    m_page->load();
    m_ok = new QPushButton(tr("&Ok"), this);
    m_cancel = new QPushButton(tr("&Cancel"), this);
    for (QPushButton* b : {m_ok, m_cancel}) b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &CBadSectorsDlg::_onOk);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The page tab reaches the dialog's edges; the buttons keep the
    // layout's default right and bottom margins.
    auto* layout = new QVBoxLayout(this);
    // The margins are read before they are zeroed below, as they come back as spacing: right after
    // the buttons, bottom under their row. The style supplies a value where the layout reports
    // none.
    int left = 0, top = 0, right = 0, bottom = 0;
    layout->getContentsMargins(&left, &top, &right, &bottom);
    if (right <= 0) right = style()->pixelMetric(QStyle::PM_LayoutRightMargin, nullptr, this);
    if (bottom <= 0) bottom = style()->pixelMetric(QStyle::PM_LayoutBottomMargin, nullptr, this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_page);
    layout->addSpacing(5);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok, 0, Qt::AlignRight);
    buttons->addWidget(m_cancel, 0, Qt::AlignRight);
    buttons->addSpacing(right);
    layout->addLayout(buttons);
    layout->addSpacing(bottom);
    setSizeGripEnabled(false);
    // Comes last, as the hint depends on everything laid out above.
    setFixedSize(minimumSizeHint());
}

void CBadSectorsDlg::_onOk()
{
    m_page->save();
    accept();
}
