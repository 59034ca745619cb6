// Plain size and offset editors and the region editor built on two size
// widgets: CDriveSizeEdit (a line edit for a size with a unit word: "1.5 gb",
// "3 sectors"), COffsetEdit (a spin box counting sectors) and
// CRegionEditWidget (start and size of a region of a disk, kept within the
// disk by a CRangeEditValidator in start-and-size mode).
#pragma once

#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QWidget>

#include "gui/app/int_types.h"

class CDriveSizeWidget;
class CRangeEditValidator;

class CDriveSizeEdit : public QLineEdit {
public:
    explicit CDriveSizeEdit(QWidget* parent = nullptr);
    CDriveSizeEdit(const QString& contents, QWidget* parent = nullptr);
    CDriveSizeEdit(int sectorSize, QWidget* parent);
    CDriveSizeEdit(int sectorSize, const QString& contents, QWidget* parent);
    ~CDriveSizeEdit() override;

    // Shows the size in the best byte unit and returns that text.
    QString setSize(qint64 size);
    // The typed size in bytes, -1 when the text does not parse.
    qint64 size() const;
    // The typed size with ok true; 0 and ok false when the text does not
    // parse or its value does not fit in 64 bits.
    qint64 parseEnteredSize(bool* ok) const;

private:
    void install();
    QRegularExpression pattern() const;

    int m_sectorSize = 0;
};

class COffsetEdit : public QSpinBox {
public:
    COffsetEdit(int sectorSize, QWidget* parent = nullptr);
    ~COffsetEdit() override;

    // The spin box counts bytes / sector size sectors, clamped to its range.
    void setOffset(qint64 bytes);
    // The typed sector count times the sector size, -1 when the text does not
    // parse or the count lies beyond the spin box's range.
    qint64 offset() const;
    QValidator::State validate(QString& input, int& pos) const override;

private:
    int m_sectorSize;
    QRegularExpressionValidator* m_validator;
};

class CRegionEditWidget : public QWidget {
    Q_OBJECT
public:
    CRegionEditWidget(qint64 diskSize, int sectorSize, qint64 start, qint64 size, QWidget* parent = nullptr);

    qint64 currentStart() const { return m_currentStart; }
    qint64 currentSize() const { return m_currentSize; }
    qint64 initialStart() const { return m_initialStart; }
    qint64 initialSize() const { return m_initialSize; }
    void resetToInitial();
    void selectWholeDisk();
    void selectOneSector();
    bool validate();

    CDriveSizeWidget* startEditor() const { return m_startEdit; }
    CDriveSizeWidget* sizeEditor() const { return m_sizeEdit; }

private slots:
    void _onStartEdit(qint64 nValue);
    void _onSizeEdit(qint64 nValue);

private:
    qint64 m_initialStart;
    qint64 m_initialSize;
    qint64 m_diskSize;
    qint64 m_currentStart;
    qint64 m_currentSize;
    int m_sectorSize;
    CDriveSizeWidget* m_startEdit;
    CDriveSizeWidget* m_sizeEdit;
    CRangeEditValidator* m_validator;
};
