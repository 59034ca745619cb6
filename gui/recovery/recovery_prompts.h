// The small prompts of a running recovery: the one abort confirmation, the
// notice of a full disk or an interruption (which may change the output
// folder) and the hidden-attribute question. Their answers are the prompt
// answer codes (5 skip or leave, 7 abort, 8 continue, 1/2 remove).
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QPointer>
#include <QString>

#include "gui/vfs/data_providers_list.h"
#include "gui/vfs/settings_file_name_edit.h"

namespace recovery {

// "Do you really want to abort the recover operation?", No by default;
// true on Yes.
bool confirmAbortRecovery(QWidget* parent);

// The path in the display form of the list's current provider; unchanged
// without a list or a current provider.
QString displayPath(const ProvidersListPtr& providers, const QString& path);

class CRecoverUserNotifyDlg : public QDialog {
    Q_OBJECT
public:
    // providers: the recovery's own target list (shared, so a folder chosen
    // here is the one the task reads back); size -1 when the file has none.
    CRecoverUserNotifyDlg(const ProvidersListPtr& providers, int sourceDrive, const QString& path, qint64 size,
                          const QString& message, QWidget* parent = nullptr);

    int answer() const { return m_answer; }
    // Continue: only with an output folder the editor accepts.
    void accept() override;

    CSettingsFileNameEdit* outputEditor() const { return m_output; }

private slots:
    void _onAbort();
    void _onSkip();

private:
    QPointer<CSettingsFileNameEdit> m_output;
    ProvidersListPtr m_providers;
    int m_answer = 8;
};

}  // namespace recovery

class CRemoveHiddenDlg : public QDialog {
    Q_OBJECT
public:
    CRemoveHiddenDlg(const QString& path, QWidget* parent = nullptr);

    int answer() const { return m_answer; }

private slots:
    void _onRemove();
    void _onContinue();

private:
    QPointer<QCheckBox> m_applyToAll;
    int m_answer = 0;
};
