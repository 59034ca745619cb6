// HEXView::CSelectionDialog: asks for a range of the data in hexadecimal
// and refuses values outside the allowed offsets.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace HEXView {

class CSelectionDialog : public QDialog {
    Q_OBJECT
public:
    CSelectionDialog(QWidget* parent, qint64 lowest, qint64 highest);
    ~CSelectionDialog() override;

    // The edits' texts as base-16 integers, -1 when they do not read.
    qint64 from() const;
    qint64 to() const;
    QLineEdit* fromEdit() const { return m_from; }
    QLineEdit* toEdit() const { return m_to; }

public slots:
    void reset();
    void accept() override;

private:
    qint64 m_lowest;
    qint64 m_highest;
    QLineEdit* m_from;
    QLineEdit* m_to;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QPushButton* m_reset;
};

}  // namespace HEXView
