// CSettingsFileNameEdit: a file or folder path typed or browsed by the user,
// on one of several data providers (computers). A combo box picks the
// provider when there is a choice; the line edit turns red while the text
// cannot be a path; `validate` checks thoroughly with messages, asks before
// a folder is created or an existing file replaced, and warns when the path
// lies on the drive being read. The last path of every provider is
// remembered per target-file kind in "settings.ini".
#pragma once

#include <QPalette>
#include <QString>
#include <QWidget>

#include "gui/vfs/data_providers_list.h"
#include "gui/vfs/virtual_path.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

class CSettingsFileNameEdit : public QWidget {
    Q_OBJECT

public:
    enum Mode { OpenFile = 0, OpenFiles = 1, SaveFile = 2, SelectFolder = 3 };

    CSettingsFileNameEdit(QWidget* parent, int kind, Mode mode, int sourceDrive, ProvidersListPtr providers);
    ~CSettingsFileNameEdit() override;

    void setProvidersList(const ProvidersListPtr& providers);
    ProvidersListPtr providersList() const { return m_providers; }
    void setKind(int kind) { m_kind = kind; }
    int kind() const { return m_kind; }
    Mode mode() const { return m_mode; }
    void setSourceDrive(int index);
    int sourceDrive() const { return m_sourceDrive; }
    void setEmptyPathAllowed(bool allowed) { m_emptyPathAllowed = allowed; }
    bool isEmptyPathAllowed() const { return m_emptyPathAllowed; }
    void setTitle(const QString& title) { m_title = title; }
    QString title() const { return m_title; }
    void setSameDriveWarning(const QString& text);
    QString sameDriveWarning() const { return m_sameDriveWarning; }
    void setCaption(const QString& text);
    QString caption() const;
    void setCaptionVisible(bool visible);
    bool isCaptionVisible() const;
    void setComment(const QString& text);
    QString comment() const;
    void setCommentVisible(bool visible);
    bool isCommentVisible() const;
    void setBrowseButtonText(const QString& text);
    QString browseButtonText() const;

    VirtualPathPtr currentPath() const;
    void setPath(const VirtualPathPtr& path);
    bool isEmpty() const;
    bool exists() const;
    bool isChanged() const;
    bool validate();
    void loadLastPaths();
    void saveLastPaths();
    void focusEdit(Qt::FocusReason reason);

    // Whether the last check while typing passed.
    bool isValid() const { return m_valid; }
    bool isEditedByHand() const { return m_editedByHand; }
    QLineEdit* lineEdit() const { return m_lineEdit; }
    QComboBox* providerCombo() const { return m_providerCombo; }
    QToolButton* browseButton() const { return m_browseButton; }

signals:
    void valueChanged(bool changedWithDialog);
    void pathListChanged(VirtualPathPtrList pathList);

public slots:
    bool showDialog();
    void _onTextEdited(const QString& text);
    void _setProvider(int index);

protected:
    void changeEvent(QEvent* event) override;

private:
    bool hasSingleProvider() const;
    void fillProviders();
    void retranslate();
    bool updateValidity(const QString& text);
    bool syntaxOk(const QString& path, const ProviderPtr& provider) const;
    bool confirmDrive(const VirtualPathPtr& path);
    void selectProvider(const ProviderPtr& provider);
    QString currentProviderNativePath() const;
    QString defaultTitle() const;
    QString messageTitle() const;
    void critical(const QString& text);
    void applyPalette();

    ProvidersListPtr m_providers;
    QPalette m_normalPalette;
    QPalette m_errorPalette;
    QLabel* m_commentLabel = nullptr;
    QWidget* m_commentRow = nullptr;
    QLabel* m_captionLabel = nullptr;
    QLineEdit* m_lineEdit = nullptr;
    QToolButton* m_browseButton = nullptr;
    QComboBox* m_providerCombo = nullptr;
    Mode m_mode;
    int m_kind;
    bool m_driveCheckArmed = false;
    bool m_driveConfirmed = false;
    bool m_editedByHand = false;
    bool m_emptyPathAllowed = false;
    bool m_valid = true;
    bool m_customDriveWarning = false;
    QString m_sameDriveWarning;
    QString m_title;
    int m_sourceDrive;
    // The save chooser asked about replacing the path it returned.
    QString m_chooserAsked;
};
