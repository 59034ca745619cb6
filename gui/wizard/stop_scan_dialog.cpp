/*
 * Builds a fixed-size modal question with three radio buttons and records the answer as a number.
 * Ok stores the choice before it accepts, so a caller can read it as soon as exec() returns;
 * Cancel rejects and leaves it at 0.
 */
#include "gui/wizard/stop_scan_dialog.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "gui/app/visual_style.h"

CStopScanDlg::CStopScanDlg(QWidget* parent) : QDialog(parent, dialogWindowFlags())
{
    setModal(true);
    setWindowTitle(tr("Stop Detailed Scan"));
    // The order matters: the index of a text plus 1 is the choice reported.
    const QString texts[3] = {tr("Stop and show found files and folders"),
                              tr("Stop and return to the Select Disk panel"),
                              tr("Stop and show the disk's detailed scan map (stay at the current page)")};
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Please choose the desired:"), this));
    layout->addSpacing(5);
    auto* row = new QHBoxLayout;
    row->addSpacing(10);
    auto* column = new QVBoxLayout;
    for (int i = 0; i < 3; ++i) {
        // The buttons share one parent, so Qt makes them exclusive by itself.
        m_options[i] = new QRadioButton(texts[i], this);
        column->addWidget(m_options[i]);
    }
    // One option is checked from the start, so _onOk always finds a choice.
    m_options[0]->setChecked(true);
    row->addLayout(column);
    row->addStretch();
    layout->addLayout(row);
    layout->addWidget(new QLabel(tr("or click Cancel to continue detailed scan."), this));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_ok = new QPushButton(tr("&Ok"), this);
    m_cancel = new QPushButton(tr("&Cancel"), this);
    for (QPushButton* b : {m_ok, m_cancel}) {
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        buttons->addWidget(b, 0, Qt::AlignRight);
    }
    m_ok->setDefault(true);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, &CStopScanDlg::_onOk);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    setSizeGripEnabled(false);
    // Must come last, when all children are in the layout and the size hint is complete.
    setFixedSize(minimumSizeHint());
}

void CStopScanDlg::_onOk()
{
    for (int i = 0; i < 3; ++i) {
        if (!m_options[i]->isChecked()) continue;
        // The second option, index 1, gives choice 2.
        m_choice = i + 1;
        accept();
        return;
    }
}
