// CInputRegion: a row for entering one region of a drive (offset and size,
// each with units) with a button "Add" that hands the accepted region on.
#pragma once

#include <QPushButton>
#include <QWidget>

#include "gui/drives/drive_info.h"

class CDriveSizeWidget;
class CRangeEditValidator;

class CInputRegion : public QWidget {
    Q_OBJECT
public:
    CInputRegion(int driveIndex, QWidget* parent = nullptr);

    CDriveSizeWidget* offsetEdit() const { return m_offsetEdit; }
    CDriveSizeWidget* sizeEdit() const { return m_sizeEdit; }
    QPushButton* addButton() const { return m_addButton; }

signals:
    void commitRegion(qint64 nllStartPos, qint64 nllSize);

private slots:
    void _onAddRegion();

private:
    CDriveSizeWidget* m_offsetEdit;
    CDriveSizeWidget* m_sizeEdit;
    CRangeEditValidator* m_rangeValidator;
    QPushButton* m_addButton;
    CDriveInfo m_drive;
};
