/*
 * Asks for a first and a last address in hexadecimal within fixed bounds. The constructor and the
 * Reset button fill the fields with the bounds, and accept closes the dialog only for an ordered
 * pair inside them. from and to parse the fields anew on each call.
 */
#include "gui/hexview/selection_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "gui/app/product_texts.h"

namespace HEXView {

namespace {

// -1 stands for text that gives no number: empty, with a space between digits, or beyond the
// signed 64-bit range. accept turns it away as long as the lowest bound is 0 or more.
qint64 readHex(const QString& text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 16);
    return ok ? value : -1;
}

QString hexText(qint64 value) { return QString::number(value, 16).toUpper(); }

}  // namespace

CSelectionDialog::CSelectionDialog(QWidget* parent, qint64 lowest, qint64 highest)
    : QDialog(parent), m_lowest(lowest), m_highest(highest)
{
    setWindowTitle(tr("Selection"));
    auto* grid = new QGridLayout(this);
    m_from = new QLineEdit(this);
    m_to = new QLineEdit(this);
    // Filters characters only; the bounds and the order are left to accept.
    auto* validator = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[A-Fa-f0-9 ]+$")), this);
    m_from->setValidator(validator);
    m_to->setValidator(validator);
    grid->addWidget(new QLabel(tr("From (hex):"), this), 0, 0);
    grid->addWidget(m_from, 0, 1);
    grid->addWidget(new QLabel(tr("To (hex):"), this), 1, 0);
    grid->addWidget(m_to, 1, 1);
    m_reset = new QPushButton(tr("Reset"), this);
    m_ok = new QPushButton(tr("OK"), this);
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_ok->setDefault(true);
    grid->addWidget(m_reset, 2, 0, Qt::AlignLeft);
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    grid->addLayout(buttons, 2, 1, Qt::AlignRight);
    setSizeGripEnabled(false);
    connect(m_ok, &QPushButton::clicked, this, &CSelectionDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &CSelectionDialog::reject);
    connect(m_reset, &QPushButton::clicked, this, &CSelectionDialog::reset);
    reset();
    setFixedSize(minimumSizeHint());
}

CSelectionDialog::~CSelectionDialog() = default;

qint64 CSelectionDialog::from() const { return readHex(m_from->text()); }

qint64 CSelectionDialog::to() const { return readHex(m_to->text()); }

void CSelectionDialog::reset()
{
    m_from->setText(hexText(m_lowest));
    m_to->setText(hexText(m_highest));
    m_from->selectAll();
    m_from->setFocus();
}

void CSelectionDialog::accept()
{
    const qint64 first = from();
    const qint64 last = to();
    // Shows the permitted range and puts the focus on the field at fault; the dialog stays open
    // because the callers return right after.
    auto refuse = [this](qint64 low, QLineEdit* edit) {
        QMessageBox::critical(
            this, productNameWithVersion(2, true),
            tr("Please enter an hexadecimal integer between %1 and %2.").arg(hexText(low), hexText(m_highest)),
            QMessageBox::Ok);
        edit->setFocus();
    };
    if (first < m_lowest || first > m_highest) {
        refuse(m_lowest, m_from);
        return;
    }
    if (last < m_lowest || last > m_highest || last < first) {
        // The first address has passed by now, so it becomes the lower limit in the message: with
        // bounds 0 to FFF and 200 as the first address, a last address of 100 is answered with 200
        // to FFF. Equal addresses pass.
        refuse(first, m_to);
        return;
    }
    QDialog::accept();
}

}  // namespace HEXView
