// "Bad Sectors Options": the read attempts and the fill pattern of bad
// sectors, the Bad Sectors settings page in a dialog of its own. Ok saves
// both program parameters; Cancel and the close button leave them as they
// were.
#pragma once

#include <QDialog>

class QPushButton;

namespace settings {
class CBadSectorsPageTab;
}

class CBadSectorsDlg : public QDialog {
    Q_OBJECT

public:
    explicit CBadSectorsDlg(QWidget* parent);

    settings::CBadSectorsPageTab* pageTab() const { return m_page; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

private slots:
    void _onOk();

private:
    settings::CBadSectorsPageTab* m_page;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};
