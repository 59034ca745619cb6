#include "gui/tasks/image_callback.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include "gui/app/product_texts.h"
#include "gui/app/window_placement.h"
#include "gui/tasks/blocking_connection.h"
#include "gui/vfs/choosers.h"
#include "gui/vfs/target_file_choosers.h"

namespace {

constexpr uint32_t kFlagSkipFileRequest = 0x10;
constexpr uint32_t kFlagNoRetry = 0x200;
constexpr uint32_t kNameChars = 512;

bool onOwnThread(const QObject* object) { return QThread::currentThread() == object->thread(); }

void restoreParent(QWidget* parent)
{
    if (parent != nullptr) restoreMinimizedWindow(parent->window());
}

}  // namespace

CImageCallbackUI::CImageCallbackUI(QWidget* parent) : QObject(parent), m_parent(parent), m_answer(QMessageBox::Ok)
{
    qRegisterMetaType<pdstr>("pdstr");
    qRegisterMetaType<u32>("u32");
    connectBlocking(this, &CImageCallbackUI::onShowMessageBox, this, &CImageCallbackUI::_onShowMessageBox);
    connectBlocking(this, &CImageCallbackUI::onGetFileName, this, &CImageCallbackUI::_onGetFileName);
}

int CImageCallbackUI::showMessageBox(const QString& text, bool noRetry)
{
    if (onOwnThread(this))
        _onShowMessageBox(text, noRetry);
    else
        emit onShowMessageBox(text, noRetry);
    return m_answer.load();
}

int CImageCallbackUI::requestFileName(char16_t* name, u32 nameChars, u32 volume, bool noRetry, bool removable)
{
    if (onOwnThread(this))
        _onGetFileName(name, nameChars, volume, noRetry, removable);
    else
        emit onGetFileName(name, nameChars, volume, noRetry, removable);
    return m_answer.load();
}

void CImageCallbackUI::_onShowMessageBox(const QString& message, bool bNoRetry)
{
    restoreParent(m_parent);
    const QMessageBox::StandardButtons buttons =
        bNoRetry ? QMessageBox::StandardButtons(QMessageBox::Ok) : (QMessageBox::Retry | QMessageBox::Cancel);
    m_answer =
        QMessageBox::critical(m_parent, productNameWithVersion(2, true), message, buttons, QMessageBox::NoButton);
}

void CImageCallbackUI::_onGetFileName(pdstr wzArcName, u32 dwArcNameChars, u32 dwVolNum, bool bNoRetry,
                                      bool bIsDriveRemovable)
{
    const bool named = wzArcName != nullptr && dwArcNameChars > 0 && wzArcName[0] != 0;
    const bool disk = bIsDriveRemovable && !bNoRetry;
    const QString volume = QString::number(dwVolNum);
    QString text;
    if (named) {
        const QString name = QString::fromUtf16(wzArcName);
        text =
            disk
                ? tr("The archive %1 part #%2 is not available.\nInsert disk #%3 and click Retry or click Browse... "
                     "to locate the file.")
                      .arg(name, volume, volume)
                : tr("The archive %1 part #%2 is not available.\nClick Browse... to locate the file").arg(name, volume);
    } else {
        text = disk
                   ? tr("The archive part #%1 is not available.\nInsert disk #%2 and click Retry or click Browse... to "
                        "locate the file.")
                         .arg(volume, volume)
                   : tr("The archive part #%1 is not available.\nClick Browse... to locate the file").arg(volume);
    }
    QMessageBox box(QMessageBox::Critical, productNameWithVersion(2, true), text, QMessageBox::NoButton, m_parent);
    QPushButton* browse = box.addButton(tr("Browse"), QMessageBox::AcceptRole);
    if (!bNoRetry) box.addButton(QMessageBox::Retry);
    box.addButton(QMessageBox::Cancel);
    restoreParent(m_parent);
    box.exec();
    if (box.clickedButton() == browse) {
        // Closing the open dialog without a choice gives up, as Cancel.
        m_answer = QMessageBox::Cancel;
        VirtualPathPtr chosen = selectTargetFileToOpen(9, m_parent, makeLocalDataProvidersList());
        if (chosen && wzArcName != nullptr && dwArcNameChars > 0) {
            QString path = virtualPathString(chosen);
            if (chosen->provider()) path = chosen->provider()->toOsPath(path);
            const qsizetype units = qMin<qsizetype>(path.size(), qsizetype(dwArcNameChars) - 1);
            for (qsizetype i = 0; i < units; ++i) wzArcName[i] = path.at(i).unicode();
            wzArcName[units] = 0;
            m_answer = QMessageBox::Retry;
        }
        return;
    }
    m_answer = box.standardButton(box.clickedButton()) == QMessageBox::Retry ? QMessageBox::Retry : QMessageBox::Cancel;
}

CImageCallback::CImageCallback(CImageCallbackUI* prompt, bool removableTarget, QObject* parent)
    : QObject(parent), m_removableTarget(removableTarget), m_prompt(prompt)
{
}

uint32_t CImageCallback::Ask(VolumeRequest* request) noexcept
{
    try {
        return OnVolumeRequest(request);
    } catch (...) {
        return request != nullptr ? request->statusCode : 0xFF0000;
    }
}

QString CImageCallback::requestText(uint32_t code, const QString& name, uint32_t volume, bool removable, bool noRetry,
                                    bool* never)
{
    *never = false;
    const bool named = !name.isEmpty();
    switch (code) {
    case 0x2b430000:
        if (removable && !noRetry)
            return named
                       ? tr("Main archive %1\nfile is not available. The LAST volume of\nthe multi volume image should "
                            "be the first to be open.")
                             .arg(name)
                       : tr("Main archive file is not available. The LAST volume of\nthe multi volume image should be "
                            "the first to be open.");
        return named ? tr("Main archive file %1\nis not available.").arg(name)
                     : tr("Main archive file is not available.");
    case 0x2b810000:
        return named ? tr("Can't read file") + QLatin1Char(' ') + name : tr("Can't read file");
    case 0x2b820000:
        return named ? tr("Can't write to file") + QLatin1Char(' ') + name : tr("Can't write to file");
    case 0x1e830000:
        return named ? tr("Can't create file.") + QLatin1Char(' ') + name : tr("Can't create file.");
    case 0xa1000000:
        return tr("Out of memory.");
    case 0x1e810000:
        return noRetry ? tr("The file %1 already exists.").arg(name)
                       : tr("The file %1 already exists. Click Retry to overwrite it.").arg(name);
    case 0x1e840000:
        if (!removable) {
            *never = true;
            return tr(
                "Cannot create image file. Insufficient disk space.\nDelete one or more files to free disk space, "
                "and then try again.");
        }
        if (noRetry) return tr("Disk is full.");
        return named ? tr("Disk is full. Insert next disk for #%1 part\nof archive %2.").arg(volume).arg(name)
                     : tr("Disk is full. Insert next disk for #%1 archive part.").arg(volume);
    case 0x2b410000:
        *never = true;
        return tr("File %1 is corrupted.").arg(named ? name : QStringLiteral("Unknown"));
    case 0x100000:
        *never = true;
        return named ? tr("Unsupported file type.") + QStringLiteral("\r\n") + name : tr("Unsupported file type.");
    default:
        return QString();
    }
}

uint32_t CImageCallback::OnVolumeRequest(VolumeRequest* request)
{
    if (request == nullptr) return 0xFF0000;
    request->path[kNameChars - 1] = 0;
    const bool noRetry = (request->flags & kFlagNoRetry) != 0;
    const bool skipFileRequest = (request->flags & kFlagSkipFileRequest) != 0;
    const QString name = QString::fromUtf16(request->path);
    const uint32_t code = request->statusCode;
    if (code == 0x1e820000) {
        if (skipFileRequest || m_prompt == nullptr) return code;
        const int answer =
            m_prompt->requestFileName(request->path, kNameChars, request->volumeNumber, noRetry, m_removableTarget);
        return answer == QMessageBox::Retry ? 0 : code;
    }
    bool never = false;
    const QString text = requestText(code, name, request->volumeNumber, m_removableTarget, noRetry, &never);
    if (text.isEmpty() || m_prompt == nullptr) return code;
    const int answer = m_prompt->showMessageBox(text, noRetry || never);
    if (never) return code;
    return answer == QMessageBox::Retry ? 0 : code;
}
