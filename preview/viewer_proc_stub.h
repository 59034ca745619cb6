// A preview session: the main program's side of one preview.
//
// CViewerProcStub runs on a worker thread of its own: it creates a fresh
// channel (name: a process-wide counter, then 32 random hexadecimal digits
// made once per process), starts the viewer "<program folder>/quillview"
// with the seven-token command line, serves the file until the viewer says
// Finished or Abort or the channel is lost, waits for the viewer to end
// (always reaping it), and posts a CPreviewProcEvent with the outcome.
//
// stop() sets the stop events, stops the channel, kills the viewer and
// waits for the worker, unless it runs on that worker itself (a worker that
// dropped the last reference of its preview): it then returns at once and
// the worker touches nothing of the session afterwards.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <string>

#include "engine/io/irio.h"
#include "engine/objects/if_ptr.h"
#include "engine/runtime/thread.h"
#include "preview/channel_stop_event.h"
#include "preview/duplex_channel.h"
#include "preview/mt_class.h"
#include "preview/preview_protocol.h"
#include "preview/view_proc.h"

class QObject;

// The server of one file: its name, a counted reference, its size, the stop
// event and the viewer event (an eventfd the viewer inherits).
class CViewerSRV {
public:
    CViewerSRV(IRIO* file, std::u16string name) noexcept;
    virtual ~CViewerSRV();
    CViewerSRV(const CViewerSRV&) = delete;
    CViewerSRV& operator=(const CViewerSRV&) = delete;

    virtual bool hasFile() const noexcept { return !m_file.IsNull(); }
    virtual bool query() const noexcept { return false; }
    virtual void requestStop() noexcept
    {
        if (m_haveEvents) m_stopEvent.Set();
    }
    virtual bool isStopRequested() const noexcept { return m_haveEvents && m_stopEvent.IsSet(); }
    virtual bool pollViewerEvent() noexcept;
    virtual void stopWorkers(int) {}
    virtual bool waitWorkers(int) { return true; }

protected:
    std::u16string m_name;
    if_ptr<IRIO> m_file;
    int64_t m_size = 0;
    ChannelStopEvent m_stopEvent;
    int m_viewerEvent = -1;
    bool m_haveEvents = false;
};

template <class Owner>
class CViewerSRVT : public CViewerSRV, public __CMTClass<Owner, -1, 1, 1> {
public:
    using CViewerSRV::CViewerSRV;
    void stopWorkers(int timeoutMs) override { __CMTClass<Owner, -1, 1, 1>::stopWorkers(timeoutMs); }
    bool waitWorkers(int timeoutMs) override { return __CMTClass<Owner, -1, 1, 1>::waitWorkers(timeoutMs); }
};

class CViewerProcStub final : public CViewerSRVT<CViewerProcStub> {
public:
    CViewerProcStub(IRIO* file, std::u16string name, PreviewKind kind, QObject* receiver, ViewProcRef owner,
                    std::string localeName);
    ~CViewerProcStub() override;

    // Starts the worker that runs the session.
    bool start();
    void stop();

    unsigned runSession(void* argument);
    bool openChannel();
    static std::string viewerPath(const std::string& directory, const std::string& subDirectory);

    const std::string& channelName() const noexcept { return m_channelName; }

    // Tests: the folder searched for the viewer instead of the program's
    // own (empty: the program's).
    static void SetViewerFolderForTest(const std::string& folder);

private:
    uint8_t m_buffer[kPreviewPieceSize];
    CADuplexChannel m_channel;
    std::string m_channelName;
    ChannelStopEvent m_sessionStop;
    // The viewer: its pid while it is unreaped (guarded by m_viewerLock, so
    // a kill never reaches a reused pid).
    pid_t m_viewerPid = 0;
    bool m_killedByUs = false;
    std::mutex m_viewerLock;
    PreviewKind m_kind;
    QObject* m_receiver;
    ViewProcRef m_owner;
    std::string m_localeName;
    CAThread m_worker;
};

// The text that follows the counter in every channel name of this process.
const char* ChannelNameText();
