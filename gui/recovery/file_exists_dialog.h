// recovery::CFileAlreadyExistsDialog: the question when a recovered file's
// target path exists: overwrite, rename (to the name in the new-name field),
// skip (each for this file or, with the box ticked, for all) or abort.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>

#include "gui/vfs/file_data_provider.h"

namespace recovery {

class CFileAlreadyExistsDialog : public QDialog {
    Q_OBJECT
public:
    explicit CFileAlreadyExistsDialog(QWidget* parent = nullptr);

    void setTargetProvider(const ProviderPtr& provider);
    // Shown in the provider's display form.
    void setFileName(const QString& path);
    void setNewName(const QString& name);
    QString newName() const;
    bool isApplyToAll() const;
    int answer() const { return m_answer; }

private slots:
    void _onOverwriteClicked();
    void _onRenameClicked();
    void _onSkipClicked();
    void _onAbortRecoveringClicked();

private:
    void answerWith(int single, int forAll);

    ProviderPtr m_provider;
    QPointer<QCheckBox> m_applyToAll;
    QPointer<QLineEdit> m_fileName;
    QPointer<QLineEdit> m_newName;
    int m_answer = 0;
};

}  // namespace recovery
