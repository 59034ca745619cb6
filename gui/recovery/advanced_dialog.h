// CAdvancedDialog: the base of the expanding dialogs. It stacks a main
// widget, an advanced group box and a button row ("Advanced >>" or
// "Advanced <<", "Ok", "Cancel"), keeps the dialog at a fixed size that
// follows what is visible (the width of the first layout, the height of the
// content), remembers whether the advanced group is to be shown, and routes
// "Ok" to the subclass's validateAndAccept, which accepts only valid input.
#pragma once

#include <QBoxLayout>
#include <QDialog>
#include <QGroupBox>
#include <QPointer>
#include <QPushButton>

class CAdvancedDialog : public QDialog {
    Q_OBJECT
public:
    explicit CAdvancedDialog(QWidget* parent = nullptr);
    ~CAdvancedDialog() override;

    // Lays out the two widgets (either may be null) above the buttons; only
    // the first call does anything.
    void buildLayout(QWidget* mainWidget, QGroupBox* advancedGroup);
    bool isAdvancedVisible() const;
    void setAdvancedVisible(bool visible);
    void updateAdvancedButtonText();

    bool advancedState() const { return m_advancedState; }
    void setAdvancedState(bool shown) { m_advancedState = shown; }

    QPushButton* advancedButton() const { return m_advancedButton; }
    QPushButton* okButton() const { return m_okButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QGroupBox* advancedGroup() const { return m_advancedGroup; }

    // Checks the input and calls accept() when it is valid.
    virtual void validateAndAccept() = 0;

protected:
    void showEvent(QShowEvent* event) override;
    // Adds 10 pixels, a horizontal line (disabled, so drawn greyed), 10
    // pixels and the widget: the parting of an advanced group's sections.
    static void addBelowLine(QBoxLayout* layout, QWidget* widget);

private slots:
    void _onAdvanced();
    void _onAccept();

private:
    bool m_advancedState = false;
    bool m_built = false;
    QPointer<QWidget> m_mainWidget;
    QPointer<QGroupBox> m_advancedGroup;
    QPointer<QPushButton> m_advancedButton;
    QPointer<QPushButton> m_okButton;
    QPointer<QPushButton> m_cancelButton;
};
