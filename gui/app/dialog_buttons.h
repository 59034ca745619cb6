// The closing buttons of the program's small dialogs: one row, centred, the
// buttons 10 pixels apart, added below the dialog's content; Cancel rejects
// the dialog (what OK does is the dialog's own).
#pragma once

#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>

inline void addClosingButtons(QBoxLayout* layout, QDialog* dialog, QPushButton* ok, QPushButton* cancel)
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addSpacing(10);
    row->addWidget(cancel);
    row->addStretch();
    layout->addLayout(row);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}
