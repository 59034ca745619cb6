#include "viewer/app/media_player.h"

#include <QCoreApplication>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "platform/media/async_reader.h"
#include "viewer/app/client_file.h"
#include "viewer/app/media_stream.h"
#include "viewer/app/wait_dialog.h"

namespace {

constexpr DWORD kPlayerRate = 0xFFFFFFFF;
constexpr DWORD kStateWaitMs = 10;
constexpr long WS_CHILD_CLIP = 0x46000000;  // WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN

}  // namespace

QRect PlacedVideoRect(const QRect& target, bool haveNative, QSize native)
{
    int x = target.x();
    int y = target.y();
    const int W = target.width();
    const int H = target.height();
    if (!haveNative || native.width() <= 0 || native.height() <= 0) return QRect(x, y, W, H);
    const double scale = std::min(double(H) / native.height(), double(W) / native.width());
    const int width = std::min(static_cast<int>(native.width() * scale), W);
    const int height = std::min(static_cast<int>(native.height() * scale), H);
    x += std::max((W - width) / 2, 0);
    y += std::max((H - height) / 2, 0);
    return QRect(x, y, width, height);
}

CMediaPlayer::CMediaPlayer(CMediaGraph::VideoOutput output) : m_output(output) {}

CMediaPlayer::~CMediaPlayer()
{
    m_destroying = true;
    Close();
    m_graph.reset();
}

QWidget* CMediaPlayer::WaitDialogFrame() const { return m_owner != nullptr ? m_owner->window() : nullptr; }

bool CMediaPlayer::Open(QWidget* owner, CRClientFile* file)
{
    Close();
    m_owner = owner;
    if (m_owner != nullptr) m_owner->update();
    m_file = file;
    BuildGraph();
    if (m_graph && m_graph->LoadResult() < 0) {
        const std::u16string name = file != nullptr ? file->Name() : std::u16string();
        ShowWaitDialog(WaitDialogFrame(), name.c_str(), true, 0, 0, 0);
        // The load's answer closes the dialog; when no dialog could be shown
        // (or it ended first) the messages are served here until it comes.
        while (m_graph->LoadResult() < 0) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
    }
    return m_graphReady > 0;
}

void CMediaPlayer::BuildGraph()
{
    m_graphReady = 0;
    m_frameStep = false;
    m_graph.reset();
    if (m_file == nullptr) {
        CloseWaitDialog(WaitDialogFrame(), true);
        return;
    }
    m_graph = std::make_unique<CMediaGraph>(m_output);
    auto reader = std::make_unique<CAsyncReader>(std::make_unique<CRStream>(m_file, kPlayerRate));
    m_graph->Render(std::move(reader), [this](bool loaded) { GraphBuilt(loaded); });
}

void CMediaPlayer::GraphBuilt(bool loaded)
{
    bool ok = loaded;
    if (ok && FAILED(m_graph->SetNotifyWindow(m_owner, WM_GRAPH_NOTIFY, 0))) ok = false;
    if (ok) {
        long visible = 0;
        m_audioOnly = m_graph->get_Visible(&visible) == E_NOINTERFACE;
        if (!m_audioOnly) {
            if (FAILED(m_graph->put_Owner(m_owner)) || FAILED(m_graph->put_WindowStyle(WS_CHILD_CLIP))) ok = false;
            m_frameStep = ok && SUCCEEDED(m_graph->CanStep(0, nullptr));
        }
    }
    if (ok) {
        m_fullScreen = false;
        m_graph->GetDuration(&m_duration);
        CloseWaitDialog(WaitDialogFrame(), true);
        m_graphReady = 1;
    } else {
        m_audioOnly = true;
        CloseWaitDialog(WaitDialogFrame(), true);
        m_graphReady = 0;
    }
}

void CMediaPlayer::Close()
{
    if (m_graph) {
        m_graph->Stop();
        m_graph->put_Visible(OAFALSE);
        m_graph->put_Owner(nullptr);
        m_graph->SetNotifyWindow(nullptr, 0, 0);
    }
    m_audioOnly = true;
    m_fullScreen = false;
    QRect rect;
    if (m_owner != nullptr && !m_destroying && GetVideoRect(&rect)) m_owner->update(rect);
}

int CMediaPlayer::GetState()
{
    if (!m_graph) return 3;
    int32_t state = 3;
    if (FAILED(m_graph->GetState(kStateWaitMs, &state))) return 3;
    return state >= 0 && state <= 2 ? state : 3;
}

void CMediaPlayer::PlayPause()
{
    if (!m_graph) return;
    const int state = GetState();
    if (state == 0 || state == 1)
        m_graph->Run();
    else
        m_graph->Pause();
}

void CMediaPlayer::Stop()
{
    if (!m_graph) return;
    const int state = GetState();
    if (state != 1 && state != 2) return;
    m_graph->Stop();
    m_graph->SetPositions(0);
    m_graph->Pause();
    m_graph->Stop();
}

bool CMediaPlayer::StepFrame()
{
    // The player never holds a frame stepper (the back-end has none).
    return true;
}

bool CMediaPlayer::SetPosition(int64_t time) { return m_graph && m_graph->SetPositions(time) == S_OK; }

bool CMediaPlayer::SeekToFraction(int64_t numerator, int64_t denominator)
{
    if (!m_graph) return false;
    // A zero denominator has no fraction to seek to.
    if (denominator != 0) m_graph->SetPositions(m_duration * numerator / denominator);
    return true;
}

int64_t CMediaPlayer::GetPosition()
{
    int64_t position = -1;
    if (!m_graph || FAILED(m_graph->GetCurrentPosition(&position))) return -1;
    return position;
}

bool CMediaPlayer::SaveStateAndPause(int32_t* state)
{
    if (!m_graph) return false;
    if (state != nullptr) *state = GetState();
    m_graph->Pause();
    return true;
}

bool CMediaPlayer::RestoreState(int32_t state)
{
    if (!m_graph) return false;
    if (GetState() != state) {
        if (state == 0)
            m_graph->Stop();
        else if (state == 2)
            m_graph->Run();
    }
    return true;
}

bool CMediaPlayer::RestartFromStop()
{
    if (!m_graph) return false;
    return SUCCEEDED(m_graph->Stop()) && SUCCEEDED(m_graph->Run());
}

bool CMediaPlayer::SetFullVolume()
{
    if (!m_graph) return true;
    const HRESULT read = m_graph->get_Volume(&m_volume);
    if (read == E_NOTIMPL) return true;
    if (FAILED(read)) return false;
    m_volume = 0;
    return SUCCEEDED(m_graph->put_Volume(0));
}

bool CMediaPlayer::GetVideoSize(long* width, long* height)
{
    if (!m_graph) return false;
    const HRESULT result = m_graph->GetVideoSize(width, height);
    if (result == E_NOINTERFACE) return false;
    if (FAILED(result)) *width = *height = 0;
    return true;
}

bool CMediaPlayer::GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2)
{
    return m_graph && m_graph->GetEvent(code, param1, param2, 0) == S_OK;
}

void CMediaPlayer::FreeEvent(long code, LONG_PTR param1, LONG_PTR param2)
{
    if (m_graph) m_graph->FreeEventParams(code, param1, param2);
}

void CMediaPlayer::PlaceVideo()
{
    if (!m_graph || m_audioOnly) return;
    QRect target;
    if (!GetVideoRect(&target)) return;
    long w = 0, h = 0;
    const bool native = GetVideoSize(&w, &h);
    const QRect placed = PlacedVideoRect(target, native, QSize(int(w), int(h)));
    // Set twice, one pixel larger first, so the window repaints even when
    // the size did not change.
    m_graph->SetWindowPosition(placed.x(), placed.y(), placed.width() + 1, placed.height() + 1);
    m_graph->SetWindowPosition(placed.x(), placed.y(), placed.width(), placed.height());
}

void CMediaPlayer::ToggleFullScreen()
{
    if (!m_graph || m_audioOnly) return;
    long mode = OAFALSE;
    if (FAILED(m_graph->get_FullScreenMode(&mode))) return;
    if (mode == OATRUE) {
        if (SUCCEEDED(m_graph->put_FullScreenMode(OAFALSE))) {
            m_graph->put_MessageDrain(m_savedDrain);
            m_graph->SetWindowForeground(OATRUE);
            if (m_owner != nullptr) {
                m_owner->update();
                m_owner->activateWindow();
                m_owner->setFocus();
            }
            m_fullScreen = false;
        }
    } else {
        m_graph->get_MessageDrain(&m_savedDrain);
        m_graph->put_MessageDrain(m_owner);
        if (SUCCEEDED(m_graph->put_FullScreenMode(OATRUE))) m_fullScreen = true;
    }
}
