// CFileNameMask: the name part of a criteria record: a mask type ("All
// Files:", extensions, wildcards, a regular expression), the mask text with
// the recent texts of each type, and an example of the type's syntax. The
// type sets bits 0x300 of the criteria flags.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "gui/app/file_filter_criteria.h"

class CFileNameMask : public QWidget {
    Q_OBJECT
public:
    // Mask types (the type combo's item data) and their flag values.
    enum { kAllFiles = 0, kExtensions = 1, kWildcards = 2, kRegularExpression = 3 };
    static u32 flagsOfType(int type);
    static int typeOfFlags(u32 flags);

    explicit CFileNameMask(QWidget* parent = nullptr);
    ~CFileNameMask() override;

    int maskType() const;
    void setMaskType(int type);
    QString maskText() const;
    void setMaskText(const QString& text);
    void focusMaskText();
    // The recent texts of type 1, 2 or 3, newest first, one per line; the
    // field is refilled from it on the next type change.
    void setHistory(int type, const QString& text);
    // True for "All Files:" or a mask text; otherwise asks whether to search
    // all files: No leaves the focus in the field (false), Yes selects "All
    // Files:" (true).
    bool validate();
    void setCriteria(const CFileFilterCriteria& criteria);
    void getCriteria(CFileFilterCriteria& criteria) const;

    QComboBox* typeCombo() const { return m_typeCombo; }
    QComboBox* maskCombo() const { return m_maskCombo; }
    QLabel* exampleLabel() const { return m_example; }

signals:
    void onCaseEnabled(bool bEnabled);

private slots:
    void _onMaskTypeChanged(int nCurrentIndex);

private:
    QPointer<QComboBox> m_typeCombo;
    QPointer<QComboBox> m_maskCombo;
    QPointer<QLabel> m_example;
    QString m_history[3];
};
