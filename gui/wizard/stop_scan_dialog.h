// "Stop Detailed Scan": asked when the user presses Stop while the detailed
// scan runs; the choice says where the wizard goes once the scan has ended:
// 1 to the found files, 2 back to Select Disk, 3 stay with the scan map.
#pragma once

#include <QDialog>

class QRadioButton;
class QPushButton;

class CStopScanDlg : public QDialog {
    Q_OBJECT

public:
    explicit CStopScanDlg(QWidget* parent);

    // 0 until Ok chose one of 1, 2, 3.
    int choice() const { return m_choice; }
    QRadioButton* option(int choice) const { return m_options[choice - 1]; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

private slots:
    void _onOk();

private:
    QRadioButton* m_options[3] = {};
    QPushButton* m_ok;
    QPushButton* m_cancel;
    int m_choice = 0;
};
