// CCheckableWidget: a check box in front of an editor; the editor is enabled
// only while the box is checked (partially checked counts as checked).
#pragma once

#include <QCheckBox>
#include <QLineEdit>
#include <QWidget>

class CReplacementCharEdit;

class CCheckableWidget : public QWidget {
    Q_OBJECT
public:
    CCheckableWidget(const QString& text, QWidget* editor, QWidget* parent = nullptr);
    ~CCheckableWidget() override;

    static CCheckableWidget* createWithLineEdit(const QString& text, QWidget* parent = nullptr);

    bool isChecked() const { return m_checkBox->isChecked(); }
    QCheckBox* checkBox() const { return m_checkBox; }
    QWidget* editor() const { return m_editor; }
    // The editor as the type the caller knows it has; nothing is checked.
    QLineEdit* lineEdit() const { return static_cast<QLineEdit*>(m_editor); }
    CReplacementCharEdit* replacementCharEdit() const;
    void focusEditor();
    virtual void focusCheckBox();

private slots:
    void _onCheckStateChanged(int nState);

private:
    QCheckBox* m_checkBox;
    QWidget* m_editor;
};
