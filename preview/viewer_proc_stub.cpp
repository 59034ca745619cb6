/*
 * Runs one preview session on a worker thread, from channel and viewer start to the posted
 * outcome. start() launches runSession, which opens the channel, spawns the viewer, serves the
 * file, reaps the process and turns what happened into a PreviewResult. stop() may come from
 * another thread at any point; m_sessionStop and the pid under m_viewerLock are what the two sides
 * share. The session drops its owner reference last, because that may destroy it.
 */
#include "preview/viewer_proc_stub.h"

#include <QCoreApplication>

#include <sys/stat.h>

#include "platform/ipc/child_process.h"
#include "platform/ipc/shared_memory.h"
#include "engine/runtime/positional_format.h"
#include "preview/viewer_command_line.h"

namespace {

// Shared by all sessions of the process. Only distinct values matter, not ordering with other
// memory, so relaxed increments are enough.
std::atomic<int32_t> g_sessionCounter{0};

std::mutex& FolderLock()
{
    static std::mutex lock;
    return lock;
}

// Callers hold FolderLock while they use the reference; ViewerFolder therefore returns a copy.
std::string& FolderForTest()
{
    static std::string folder;
    return folder;
}

std::string ViewerFolder()
{
    {
        std::lock_guard<std::mutex> hold(FolderLock());
        if (!FolderForTest().empty()) return FolderForTest();
    }
    return QCoreApplication::applicationDirPath().toStdString();
}

std::string WithSeparator(const std::string& path)
{
    // An empty path stays empty, since adding the slash would turn it into the root directory.
    if (path.empty() || path.back() == '/') return path;
    return path + "/";
}

void PollEvent(void* context) { static_cast<CViewerSRV*>(context)->pollViewerEvent(); }

}  // namespace

const char* ChannelNameText()
{
    // Unguessable per process: another process, or another user, cannot
    // name this process's channels in advance.
    static const std::string text = [] {
        char digits[33];
        // Room for 32 digits and the terminator. Failure leaves an empty text for the rest of the
        // process, and openChannel then refuses every session.
        if (!ipc::RandomHexText(digits, 32)) return std::string();
        return std::string(digits);
    }();
    return text.c_str();
}

// ---- CViewerSRV --------------------------------------------------------------

CViewerSRV::CViewerSRV(IRIO* file, std::u16string name) noexcept : m_name(std::move(name))
{
    if (file != nullptr) m_file.attach(static_cast<IRIO*>(file->AddRefInterface(file)));
    // Without a file no viewer event is made and m_haveEvents stays false, which makes requestStop
    // do nothing and runSession skip straight to its failed result.
    if (!m_file.IsNull()) {
        m_size = m_file->GetSize();
        m_viewerEvent = ipc::CreateViewerEvent();
        m_haveEvents = m_viewerEvent >= 0;
    }
}

CViewerSRV::~CViewerSRV() { ipc::CloseDescriptor(m_viewerEvent); }

bool CViewerSRV::pollViewerEvent() noexcept { return ipc::PollViewerEvent(m_viewerEvent); }

// ---- CViewerProcStub ---------------------------------------------------------

CViewerProcStub::CViewerProcStub(IRIO* file, std::u16string name, PreviewKind kind, QObject* receiver,
                                 ViewProcRef owner, std::string localeName)
    : CViewerSRVT<CViewerProcStub>(file, std::move(name)),
      m_kind(kind),
      m_receiver(receiver),
      m_owner(std::move(owner)),
      m_localeName(std::move(localeName))
{
    m_worker.InitCurrent(false);
}

CViewerProcStub::~CViewerProcStub()
{
    // Must come first: it waits for the worker, which uses the members destroyed after this body.
    stop();
    m_owner.reset();
    m_worker.Close();
}

void CViewerProcStub::SetViewerFolderForTest(const std::string& folder)
{
    std::lock_guard<std::mutex> hold(FolderLock());
    FolderForTest() = folder;
}

bool CViewerProcStub::start() { return startWorker(&CViewerProcStub::runSession, nullptr, &m_worker); }

void CViewerProcStub::stop()
{
    // Set before m_viewerLock is taken. runSession tests this flag and spawns under the same lock,
    // so either it sees the flag and starts nothing, or the pid is already stored here to be
    // killed.
    m_sessionStop.Set();
    m_channel.stop();
    requestStop();
    {
        std::lock_guard<std::mutex> hold(m_viewerLock);
        // Remembered so that runSession does not read a meaning into the exit code of a viewer it
        // killed.
        if (m_viewerPid > 0 && ipc::KillProcess(m_viewerPid)) m_killedByUs = true;
    }
    // Waits for every worker but the calling thread: a worker destroying
    // its own session does not wait for itself.
    __CMTClass<CViewerProcStub, -1, 1, 1>::waitWorkers(-1);
}

std::string CViewerProcStub::viewerPath(const std::string& directory, const std::string& subDirectory)
{
    std::string path = WithSeparator(directory);
    if (!subDirectory.empty()) path += subDirectory + "/";
    return path + "quillview";
}

bool CViewerProcStub::openChannel()
{
    CAFmtArg counter, text;
    // The counter comes first, so the first session's channel is named 0 followed by the 32
    // digits, the next 1 and the digits.
    counter.SetInt(g_sessionCounter.fetch_add(1, std::memory_order_relaxed), 0, 4);
    text.SetStr(ChannelNameText(), 0, 0, 0);
    CAFmtStringA name;
    name.Format2("%1%2", counter, text);
    m_channelName = name.GetText();
    if (ChannelNameText()[0] == '\0') return false;
    return m_channel.create(m_channelName.c_str(), 4096, 0x200000, 0, kChannelInfinite, &m_sessionStop) == kChannelOk;
}

unsigned CViewerProcStub::runSession(void*)
{
    bool started = false;
    bool finished = false;
    bool lost = false;
    int exitCode = 0;
    if (hasFile() && m_haveEvents && openChannel()) {
        // Clears only the serving stop event. A stop() made before the worker got here is still
        // recorded in m_sessionStop, which is not reset.
        m_stopEvent.Reset();
        pollViewerEvent();
        const std::string folder = ViewerFolder();
        const std::string path = viewerPath(folder, "");
        struct stat info {};
        // A missing viewer, or a directory of that name, leaves started false and ends as
        // kPreviewFailed.
        if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            const ViewerCommandLine line =
                BuildViewerCommandLine(path, m_channelName, ipc::kViewerEventFd, m_kind, m_localeName);
            std::vector<char*> argv;
            // The pointers refer to the strings in line.tokens, so line has to outlive the spawn.
            for (const std::string& token : line.tokens) argv.push_back(const_cast<char*>(token.c_str()));
            argv.push_back(nullptr);
            const std::string directory = WithSeparator(folder);
            std::lock_guard<std::mutex> hold(m_viewerLock);
            // A stop that came first keeps the viewer from starting at all.
            if (!m_sessionStop.IsSet()) {
                m_viewerPid = ipc::SpawnViewer(path.c_str(), argv.data(), directory.c_str(), m_viewerEvent);
                started = m_viewerPid > 0;
            }
        }
        if (started) {
            // The viewer's end also ends the handshake wait.
            m_channel.watchPeerProcess(m_viewerPid);
            if (m_channel.waitForPeer(kChannelInfinite) == kChannelOk) {
                ChannelTransport transport(m_channel);
                const PreviewServeOutcome outcome =
                    ServePreviewCommands(transport, m_file.get(), m_name, m_buffer, &PollEvent, this);
                finished = outcome.finished;
                lost = outcome.channelLost;
            }
            // Waits without the lock, so stop() can still take it and kill a viewer that hangs.
            // Reaping and clearing the pid then happen together under the lock.
            ipc::AwaitProcessEnd(m_viewerPid);
            std::lock_guard<std::mutex> hold(m_viewerLock);
            exitCode = ipc::ReapProcess(m_viewerPid);
            if (exitCode < 0 || m_killedByUs) exitCode = 0;
            m_viewerPid = 0;
        }
    }
    m_channel.close();

    // The exit code counts only when the channel was lost: 10 is still shown, 99 is failed with
    // reason, anything else failed, including the 0 set for a killed viewer. A viewer that started
    // but never completed the handshake has neither lost nor finished set and comes out as
    // aborted.
    PreviewResult result;
    if (lost)
        result = exitCode == 10 ? kPreviewShown : exitCode == 99 ? kPreviewFailedWithReason : kPreviewFailed;
    else if (!started)
        result = kPreviewFailed;
    else if (finished)
        result = kPreviewShown;
    else
        result = kPreviewAborted;
    // The event copies m_owner and so holds a reference of its own, which keeps the preview alive
    // until the event is destroyed.
    if (m_receiver != nullptr)
        QCoreApplication::postEvent(m_receiver, new CPreviewProcEvent(result, m_owner), Qt::NormalEventPriority);
    // The last reference may go here and destroy this session: nothing of
    // it is touched afterwards.
    ViewProcRef owner = std::move(m_owner);
    // The move has emptied m_owner, so if this runs the destructor, its own reset finds nothing
    // left to release.
    owner.reset();
    return 0;
}
