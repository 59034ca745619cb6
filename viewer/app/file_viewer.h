// CFileViewer: the document viewer. A conversion turns the previewed file
// into an HTML page in a conversion folder (in a quillconvert child, on the
// conversion thread); the page is shown in a QTextBrowser that loads only
// files inside that folder: no scripts, no network, no other file.
//
// Made as a child of the frame, it is one of the thread's idle handlers
// until it is destroyed; it keeps the frame's placement under "User3",
// applied when it is activated and saved (in full only once a document was
// shown) when it is destroyed.
#pragma once

#include <QString>
#include <QTextBrowser>
#include <QUrl>

#include "viewer/app/base_viewer.h"
#include "viewer/app/conversion_thread.h"
#include "viewer/app/viewer_placement.h"

class CFileViewer final : public QTextBrowser, public CBaseViewer {
public:
    // Runs while the conversion thread works and returns once it has
    // closed the wait dialog (the frame shows its modal wait dialog here);
    // null: Open just waits for the thread.
    using WaitWhileConverting = void (*)(void* user, const QString& fileName);

    explicit CFileViewer(QWidget* parent = nullptr);
    ~CFileViewer() override;

    // Converts the file and shows the page: true when a page was produced
    // and the browser sent to it.
    bool Open(CRClientFile* file, const ConversionEnvironment& environment, WaitWhileConverting wait = nullptr,
              void* waitUser = nullptr);
    // Shows the page at `address`; the folder it lies in becomes the only
    // one resources load from.
    void Navigate(const QString& address);
    const QString& ConversionFolder() const { return m_folder; }
    CViewerPlacement& Placement() { return m_placement; }

    void CloseFile() override {}
    bool Activate() override;
    QSize GetMinSize() override { return QSize(10, 10); }
    QSize GetMaxSize() override { return QSize(-1, -1); }
    QWidget* GetHwnd() override { return this; }

    QVariant loadResource(int type, const QUrl& name) override;

private:
    // The local file a resource address names, when it lies inside the
    // conversion folder; empty otherwise.
    QString AllowedPath(const QUrl& name) const;
    QWidget* Frame() const { return parentWidget(); }
    QString m_folder;  // canonical
    CViewerPlacement m_placement;
};
