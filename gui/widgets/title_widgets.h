// Title lines: CDriveTitleWidget, the heading of the scan view (the drive's
// icon and one line with its name and its size in three forms, optionally
// the sectors per block of the scan), and CFileTitleWidget, the heading of
// the file map dialog (the file's icon, name and size in three forms).
#pragma once

#include <QColor>
#include <QLabel>
#include <QWidget>

#include "gui/app/int_types.h"

class CDriveTitleWidget : public QWidget {
    Q_OBJECT
public:
    CDriveTitleWidget(int driveIndex, QWidget* parent = nullptr, qint64 blockSize = -1);
    ~CDriveTitleWidget() override;

    void refresh();
    void setBackgroundColor(const QColor& color);
    QString text() const { return m_textLabel->text(); }
    int driveIndex() const { return m_driveIndex; }
    QLabel* iconLabel() const { return m_iconLabel; }

public slots:
    void update(u32 uDriveIdx = u32(-1), i64 i64BlockSize = -1);

private:
    int m_driveIndex;
    qint64 m_blockSize;
    QLabel* m_textLabel;
    QLabel* m_iconLabel;
};

class CFileTitleWidget : public QWidget {
    Q_OBJECT
public:
    explicit CFileTitleWidget(QWidget* parent = nullptr);
    CFileTitleWidget(const QString& fileName, qint64 size, qint64 sectorSize, QWidget* parent, qint64 blockSize = -1);

    void setBackgroundColor(const QColor& color);
    QString text() const { return m_textLabel->text(); }
    QLabel* iconLabel() const { return m_iconLabel; }

public slots:
    void update(QString strFileName, i64 i64Size, i64 i64SectorSize, i64 i64BlockSize);
    void update(QString strFileName, i64 i64Size, i64 i64SectorSize);

private:
    void build();
    void refresh();

    qint64 m_blockSize = -1;
    qint64 m_sectorSize = -1;
    qint64 m_size = 0;
    QString m_fileName;
    QLabel* m_textLabel = nullptr;
    QLabel* m_iconLabel = nullptr;
};

// " %1 Sectors per block" with blockSize / sectorSize (0 for a sector size
// below 1), as the title lines append it.
QString sectorsPerBlockText(const char* context, qint64 blockSize, qint64 sectorSize);
