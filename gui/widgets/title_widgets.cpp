#include "gui/widgets/title_widgets.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QApplication>
#include <QIcon>

#include "gui/app/file_icon_provider.h"
#include "gui/app/file_names.h"
#include "gui/app/formatter.h"
#include "gui/drives/drive_icon.h"
#include "gui/drives/drive_info.h"

namespace {

void BuildTitle(QWidget* widget, QLabel** iconLabel, QLabel** textLabel)
{
    *iconLabel = new QLabel(widget);
    *textLabel = new QLabel(widget);
    (*textLabel)->setWordWrap(true);
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(*iconLabel, 0);
    layout->addWidget(*textLabel, 1);
    widget->setAutoFillBackground(true);
    widget->adjustSize();
}

QPixmap IconPixmap(const QIcon& icon)
{
    const QSize size = icon.actualSize(QSize(32, 32), QIcon::Normal, QIcon::Off);
    return icon.pixmap(size, QIcon::Normal, QIcon::Off);
}

// "%1 - %2 (%3, %4)": the name, the size in the best byte unit, in bytes and
// in sectors (in the best byte unit again without a sector size).
QString SizeLine(const QString& name, qint64 size, u32 sectorSize)
{
    return QStringLiteral("%1 - %2 (%3, %4)")
        .arg(name, formatNumber(size, false, 0, -1, 2), formatNumber(size, false, 0, 0, 2),
             formatNumber(size, false, sectorSize, -1, 2));
}

}  // namespace

QString sectorsPerBlockText(const char* context, qint64 blockSize, qint64 sectorSize)
{
    const qint64 count = sectorSize < 1 ? 0 : blockSize / sectorSize;
    return QCoreApplication::translate(context, " %1 Sectors per block").arg(count, 0, 10, QLatin1Char(' '));
}

CDriveTitleWidget::CDriveTitleWidget(int driveIndex, QWidget* parent, qint64 blockSize)
    : QWidget(parent), m_driveIndex(driveIndex), m_blockSize(blockSize)
{
    BuildTitle(this, &m_iconLabel, &m_textLabel);
    refresh();
}

CDriveTitleWidget::~CDriveTitleWidget() = default;

void CDriveTitleWidget::update(u32 uDriveIdx, i64 i64BlockSize)
{
    const int index = static_cast<int>(uDriveIdx);
    if (index == m_driveIndex && i64BlockSize == m_blockSize) return;
    const CDriveInfo drive(index);
    if (!drive.isValid()) return;
    m_driveIndex = index;
    m_blockSize = i64BlockSize;
    refresh();
}

void CDriveTitleWidget::refresh()
{
    const CDriveInfo drive(m_driveIndex);
    if (!drive.isValid()) {
        m_iconLabel->clear();
        m_textLabel->clear();
        return;
    }
    m_iconLabel->setPixmap(IconPixmap(driveIcon(CFileIconProvider::instance(), drive)));
    QString line = SizeLine(drive.name(), drive.size(), static_cast<u32>(drive.sectorSize()));
    if (m_blockSize >= 0) line += sectorsPerBlockText("CDriveTitleWidget", m_blockSize, drive.sectorSize());
    m_textLabel->setText(line);
}

void CDriveTitleWidget::setBackgroundColor(const QColor& color)
{
    QPalette palette = QApplication::palette();
    palette.setColor(backgroundRole(), color);
    setPalette(palette);
}

CFileTitleWidget::CFileTitleWidget(QWidget* parent) : QWidget(parent) { build(); }

CFileTitleWidget::CFileTitleWidget(const QString& fileName, qint64 size, qint64 sectorSize, QWidget* parent,
                                   qint64 blockSize)
    : QWidget(parent), m_blockSize(blockSize), m_sectorSize(sectorSize), m_size(size), m_fileName(fileName)
{
    build();
    refresh();
}

void CFileTitleWidget::build() { BuildTitle(this, &m_iconLabel, &m_textLabel); }

void CFileTitleWidget::update(QString strFileName, i64 i64Size, i64 i64SectorSize, i64 i64BlockSize)
{
    if (strFileName == m_fileName && i64Size == m_size && i64SectorSize == m_sectorSize && i64BlockSize == m_blockSize)
        return;
    m_fileName = strFileName;
    m_size = i64Size;
    m_sectorSize = i64SectorSize;
    m_blockSize = i64BlockSize;
    refresh();
}

void CFileTitleWidget::update(QString strFileName, i64 i64Size, i64 i64SectorSize)
{
    update(strFileName, i64Size, i64SectorSize, -1);
}

void CFileTitleWidget::refresh()
{
    m_iconLabel->setPixmap(IconPixmap(CFileIconProvider::instance().fileIcon(fileSuffix(m_fileName), OverlayNone)));
    QString line = SizeLine(m_fileName, m_size, static_cast<u32>(m_sectorSize));
    if (m_blockSize >= 0) line += sectorsPerBlockText("CFileTitleWidget", m_blockSize, m_sectorSize);
    m_textLabel->setText(line);
}

void CFileTitleWidget::setBackgroundColor(const QColor& color)
{
    QPalette palette;
    palette.setColor(backgroundRole(), color);
    setPalette(palette);
}
