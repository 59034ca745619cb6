// CEditFileTypesDlg: the "Edit User's File Types" dialog. A tree of the
// user file-type list beside a property pane (file-type page or signature
// page); the dialog makes every structural change itself and saves the list
// to its file (or a file chosen with Save As). The list counts as modified
// exactly while "Save" is enabled.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QModelIndex>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>

#include "gui/fsview/file_type_list.h"
#include "gui/settings/translated_texts.h"
#include "gui/vfs/virtual_path.h"

#include "gui/widgets/drive_size_widget.h"
#include "gui/widgets/range_edit_validator.h"

class CDriveSizeWidget;
class CFileTypesModel;
class CFileTypesView;
class CRangeEditValidator;

// The tree's model and view do the display and the in-place cell edits; adding or removing nodes
// belongs here, because CFileTypesModel has no insert or remove of its own.
class CEditFileTypesDlg : public QDialog {
    Q_OBJECT

public:
    CEditFileTypesDlg(const VirtualPathPtr& file, QWidget* parent = nullptr);

    CFileTypesModel* model() const { return m_model; }
    CFileTypesView* view() const { return m_view; }
    VirtualPathPtr file() const { return m_file; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* saveAsButton() const { return m_saveAs; }
    QPushButton* removeButton() const { return m_remove; }
    QPushButton* createButton() const { return m_create; }
    QPushButton* featureAddButton() const { return m_featureAdd; }
    QPushButton* featureRemoveButton() const { return m_featureRemove; }
    QWidget* fileTypePage() const { return m_fileTypePage; }
    QWidget* signaturePage() const { return m_signaturePage; }
    QStackedWidget* pages() const { return m_pages; }
    QGroupBox* groupBox() const { return m_groupBox; }
    QSpinBox* idField() const { return m_id; }
    QComboBox* groupField() const { return m_group; }
    QLineEdit* descriptionField() const { return m_description; }
    QLineEdit* extensionField() const { return m_extension; }
    QComboBox* featureCombo() const { return m_featureCombo; }
    QListWidget* featureList() const { return m_features; }
    CDriveSizeWidget* fromEditor() const { return m_from; }
    CDriveSizeWidget* toEditor() const { return m_to; }
    QCheckBox* toCheck() const { return m_toCheck; }
    QPlainTextEdit* signatureText() const { return m_signature; }

    // Static, so it works on the node tree alone and needs no dialog state. kind takes the node
    // kinds the model switches on, such as kGroupNode or kSignatureNode.
    static FileTypeParser::FileTypeHierarchyNode* nearestOfKind(FileTypeParser::FileTypeHierarchyNode* node, int kind);

public slots:
    void _onCreateFileType();
    void _onCreateSignature();
    void _onCreateGroup();
    void _onRemoveNode();
    void _currentIndexChanged(const QModelIndex& current, const QModelIndex& previous);
    // CFileTypesModel::setData() emits dataChanged with one index as both corners, so for a cell
    // edit first and last are the same cell.
    void _modelDataChanged(const QModelIndex& first, const QModelIndex& last);
    void _onFileTypeIdChanged(int id);
    void _onGroupDescriptionChanged(const QString& text);
    void _onDescriptionChanged(const QString& text);
    void _onExtensionChanged(const QString& text);
    void _onAddFeatures();
    void _onRemoveFeatures();
    void _onFeatureTextChanged(const QString& text);
    void _onFeatureCurrentChanged(const QModelIndex& current, const QModelIndex& previous);
    // Values arrive as 64 bits, but a signature keeps its range as int32_t;
    // CFileTypesModel::setData() refuses anything outside that span.
    void _onSignatureFromChanged(qint64 value);
    // A To equal to From means a single offset, which the tree shows with an empty To cell.
    void _onSignatureToChanged(qint64 value);
    // state is a Qt::CheckState passed as int: unchecked is 0 and checked is 2, so a comparison
    // with 1 would test for the partial state.
    void _toCheckboxStateChanged(int state);
    void _onSignatureChanged();
    void _onSave();
    void _onSaveAs();
    void _onClose();

signals:
    // The list was written to file() (after Save, Save As, or Yes to the
    // question on Close).
    void saved();

protected:
    // Qt delivers QEvent::LanguageChange here when a translator is installed or removed, which is
    // the moment to refresh visible texts.
    void changeEvent(QEvent* event) override;

private:
    void showFileType(FileTypeParser::FileTypeHierarchyNode* node);
    void saveToFile();
    // Takes any callable. The body is not in the header, so only a source file that sees the
    // definition can instantiate it.
    template <typename Add>
    void addToCurrentGroup(Add add);
    void markModified(bool refresh);
    void fillGroupNames();
    // Qt's valueChanged and textChanged also fire when code sets a field, so filling the page
    // while its fields are connected would look like typing by the user.
    void connectTypeFields(bool on);
    FileTypeParser::FileTypeHierarchyNode* currentNode() const;
    // A model reset clears the view's current index without emitting currentChanged, so after a
    // structural change the current node has to be set again explicitly.
    void makeCurrent(const QModelIndex& index);

    VirtualPathPtr m_file;
    // Plain pointers: unlike the QPointer members below, these two do not turn null when the
    // object is destroyed.
    CFileTypesModel* m_model = nullptr;
    CFileTypesView* m_view = nullptr;
    // A QModelIndex is not adjusted when the tree changes, and this model's indexes carry raw node
    // pointers, so the stored parent must not be used after its node is gone.
    QModelIndex m_currentParent;
    // With -1 there is no current row: CFileTypesModel::index() returns an invalid index for a
    // negative row.
    int m_currentRow = -1;
    QPointer<QSplitter> m_splitter;
    QPointer<QStackedWidget> m_pages;
    QPointer<QWidget> m_fileTypePage;
    QPointer<QWidget> m_signaturePage;
    QPointer<QGroupBox> m_groupBox;
    QPointer<QSpinBox> m_id;
    QPointer<QComboBox> m_group;
    QPointer<QLineEdit> m_description;
    QPointer<QLineEdit> m_extension;
    QPointer<QComboBox> m_featureCombo;
    QPointer<QPushButton> m_featureAdd;
    QPointer<QListWidget> m_features;
    QPointer<QPushButton> m_featureRemove;
    QPointer<CDriveSizeWidget> m_from;
    QPointer<QCheckBox> m_toCheck;
    QPointer<CDriveSizeWidget> m_to;
    QPointer<QPlainTextEdit> m_signature;
    QPointer<CRangeEditValidator> m_range;
    QPointer<QPushButton> m_create;
    QPointer<QPushButton> m_remove;
    // No separate modified flag is declared; disabling this button for another reason would make
    // unsaved changes look saved.
    QPointer<QPushButton> m_save;
    QPointer<QPushButton> m_saveAs;
    QPointer<QPushButton> m_close;
    // Qt runs a slot once per connection, so connecting the fields twice would handle each change
    // twice.
    bool m_typeFieldsConnected = false;
    CTranslatedTexts m_texts;
};
