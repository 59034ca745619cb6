// recovery::CBrokenNameDialog: a found file's name holds characters the
// target does not accept (shown as '?'). The user types a new name freely
// or edits only the broken characters, or has every broken character
// replaced by one character; the answer is 3 rename, 4 rename all, 5 skip,
// 6 skip all.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "gui/recovery/file_name_validator.h"
#include "gui/widgets/checkable_widget.h"

class CReplacementCharEdit;

namespace recovery {

class CBrokenNameDialog : public QDialog {
    Q_OBJECT
public:
    CBrokenNameDialog(const QString& nameAsFound, const QString& proposedName, QChar replacementChar,
                      QWidget* parent = nullptr);

    int answer() const { return m_answer; }
    QString newName() const;
    QChar replacementChar() const;
    // Rename and Rename All: only with a replacement character when all are
    // changed, and a name when neither box is ticked.
    void accept() override;

    QLineEdit* newNameEdit() const { return m_newName; }
    QCheckBox* brokenOnlyBox() const { return m_brokenOnly; }
    CCheckableWidget* changeAllControl() const { return m_changeAll; }
    CReplacementCharEdit* replacementEdit() const;
    QPushButton* renameAllButton() const { return m_renameAll; }

private slots:
    void _onBrokenSymbolsChecked(int state);
    void _onChangeAllSymbolsChecked(int state);
    void _onAutoCorrectSymbolEdited(const QString&);
    void _onRenameButton();
    void _onRenameAllButton();
    void _onSkipButton();
    void _onSkipAllButton();

private:
    int m_answer = 0;
    QPointer<QLineEdit> m_newName;
    QPointer<QCheckBox> m_brokenOnly;
    CCheckableWidget* m_changeAll = nullptr;
    QPointer<QPushButton> m_renameAll;
    QString m_savedBrokenOnlyText;
    QString m_savedFreeText;
    QString m_nameAsFound;
    CBrokenFileNameValidator* m_validator = nullptr;
};

}  // namespace recovery
