// CSearchDataDialog: the modal dialog of a viewer search. It is itself the
// CSearchParameters record it edits: pattern, search area, exhaustive
// search or a match at one offset in each unit, direction and Find All;
// remembers the last choices in the program parameters and checks the
// input before it closes.
#pragma once

#include <QDialog>

#include "gui/hexview/search_parameters.h"

class CDriveSizeWidget;
class CPatternEditor;
class CRangeEditValidator;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

class CSearchDataDialog : public QDialog, public CSearchParameters {
    Q_OBJECT
public:
    explicit CSearchDataDialog(QWidget* parent);
    ~CSearchDataDialog() override;

    int execute(int unitSize, qint64 size, bool findAllPreset);
    void setParameters(const CSearchParameters& record);
    CSearchParameters parameters() const { return *this; }
    bool findAll() const;
    void saveSettings();

    // Prepares the controls as execute does, without running the dialog.
    void prepare(int unitSize, qint64 size, bool findAllPreset);
    bool settingsLoaded() const { return m_settingsLoaded; }
    CPatternEditor* patternEditor() const { return m_pattern; }
    QRadioButton* currentButton() const { return m_current; }
    QRadioButton* startButton() const { return m_start; }
    QRadioButton* addressButton() const { return m_address; }
    QRadioButton* exhaustiveButton() const { return m_exhaustive; }
    QRadioButton* offsetButton() const { return m_atOffset; }
    CDriveSizeWidget* fromEditor() const { return m_fromEditor; }
    CDriveSizeWidget* toEditor() const { return m_toEditor; }
    CDriveSizeWidget* offsetEditor() const { return m_offsetEditor; }
    QCheckBox* reverseBox() const { return m_reverse; }
    QCheckBox* findAllBox() const { return m_findAll; }
    QPushButton* okButton() const { return m_ok; }

public slots:
    void accept() override;

private slots:
    void _onFromUserRange(bool boolChecked);
    void _onCheckedOffset(bool boolChecked);

private:
    bool validate();
    void takeRecord();

    qint64 m_dataSize = 0;
    bool m_settingsLoaded = false;
    CPatternEditor* m_pattern;
    QRadioButton* m_current;
    QRadioButton* m_start;
    QRadioButton* m_address;
    CDriveSizeWidget* m_fromEditor;
    QLabel* m_toLabel;
    CDriveSizeWidget* m_toEditor;
    QRadioButton* m_exhaustive;
    QRadioButton* m_atOffset;
    CDriveSizeWidget* m_offsetEditor;
    QCheckBox* m_reverse;
    QCheckBox* m_findAll;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    CRangeEditValidator* m_range = nullptr;
};
