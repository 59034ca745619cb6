// The image callbacks: CImageCallback is the engine-side callback of the
// image builder and the image reader (a CRMultiVolImgCallback) that turns
// each volume request (a full disk, a missing part, an existing file) into
// a question; CImageCallbackUI puts the question to the user on the
// user-interface thread and hands the answer back to the waiting engine
// thread. A request raised on the user-interface thread itself is answered
// by calling the slot directly (a blocking queued call would wait for
// itself).
#pragma once

#include <QObject>
#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>

#include "engine/images/img_archive.h"
#include "gui/app/int_types.h"

class CImageCallbackUI : public QObject {
    Q_OBJECT
public:
    explicit CImageCallbackUI(QWidget* parent);

    // The answer as a QMessageBox button (Ok, Retry or Cancel).
    int showMessageBox(const QString& text, bool noRetry);
    int requestFileName(char16_t* name, u32 nameChars, u32 volume, bool noRetry, bool removable);

signals:
    void onShowMessageBox(const QString& message, bool bNoRetry);
    void onGetFileName(pdstr wzArcName, u32 dwArcNameChars, u32 dwVolNum, bool bNoRetry, bool bIsDriveRemovable);

private slots:
    void _onShowMessageBox(const QString& message, bool bNoRetry);
    void _onGetFileName(pdstr wzArcName, u32 dwArcNameChars, u32 dwVolNum, bool bNoRetry, bool bIsDriveRemovable);

private:
    QWidget* m_parent;
    std::atomic<int> m_answer;
};

class CImageCallback : public QObject, public CRMultiVolImgCallback {
    Q_OBJECT
public:
    CImageCallback(CImageCallbackUI* prompt, bool removableTarget, QObject* parent);

    // The engine's entry: forwards to OnVolumeRequest.
    uint32_t Ask(VolumeRequest* request) noexcept override;
    // 0 to try again, else the request's status code (give up with it).
    uint32_t OnVolumeRequest(VolumeRequest* request);

    // The question asked for a request: empty for codes that ask nothing
    // (and for the missing-part request, which asks for a file instead);
    // `never` tells whether retrying can never help.
    static QString requestText(uint32_t code, const QString& name, uint32_t volume, bool removable, bool noRetry,
                               bool* never);

private:
    bool m_removableTarget;
    CImageCallbackUI* m_prompt;
};
