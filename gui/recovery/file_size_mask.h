// CFileSizeMask: the size part of a criteria record: a lower and an upper
// size bound, each switched on by its check box (bits 0x10 and 0x20), both
// inclusive. The checked lower value is the upper field's lower limit.
#pragma once

#include <QPointer>
#include <QWidget>

#include "gui/app/file_filter_criteria.h"

#include "gui/widgets/checkable_widget.h"
#include "gui/widgets/drive_size_widget.h"

class CRangeEditValidator;

class CFileSizeMask : public QWidget {
    Q_OBJECT
public:
    static constexpr i64 kDefaultUpperSize = 1048576;

    explicit CFileSizeMask(QWidget* parent = nullptr);
    ~CFileSizeMask() override;

    bool isSizeFromChecked() const;
    void setSizeFromChecked(bool checked);
    bool isSizeUpToChecked() const;
    void setSizeUpToChecked(bool checked);
    // Bytes, -1 while the field is unchecked.
    i64 sizeFrom() const;
    // A negative value becomes 0.
    void setSizeFrom(i64 size);
    i64 sizeUpTo() const;
    // A negative value becomes the default upper size.
    void setSizeUpTo(i64 size);
    // The checked fields must parse; a refusal says so and puts the focus
    // into the field.
    bool validate();
    void setCriteria(const CFileFilterCriteria& criteria);
    void getCriteria(CFileFilterCriteria& criteria) const;

    CCheckableWidget* fromField() const { return m_fromField; }
    CCheckableWidget* upToField() const { return m_upToField; }
    CDriveSizeWidget* fromEditor() const { return m_fromEditor; }
    CDriveSizeWidget* upToEditor() const { return m_upToEditor; }

private slots:
    void _onFromStateChanged(int state);

private:
    bool validateOne(CDriveSizeWidget* editor);

    QPointer<CCheckableWidget> m_fromField;
    QPointer<CCheckableWidget> m_upToField;
    QPointer<CDriveSizeWidget> m_fromEditor;
    QPointer<CDriveSizeWidget> m_upToEditor;
    CRangeEditValidator* m_validator = nullptr;
};
