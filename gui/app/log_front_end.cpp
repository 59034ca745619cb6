/*
 * Filters log messages by the user's parameters and posts the accepted ones to a shared view
 * proxy. Messages logged directly and those from the engine pass the same test; the engine's
 * arrive through a sink that is added with the first view and removed with the last. A mutex
 * guards the set of views and the sink's index, so the two always change together.
 */
#include "gui/app/log_front_end.h"

#include <QMutex>
#include <QSet>

#include "engine/runtime/log_dispatcher.h"
#include "engine/runtime/trace_flags.h"
#include "gui/app/param_store.h"
#include "gui/app/rstring.h"
#include "gui/app/log_view_proxy.h"

namespace {

struct FrontEndState {
    QMutex mutex;
    QSet<ILogView*> views;
    // Negative while no sink is registered.
    int32_t sinkIndex = -1;
};

FrontEndState& state()
{
    static FrontEndState frontEnd;
    return frontEnd;
}

bool debugMode() { return (GetTraceFlags() & 1u) != 0; }

}  // namespace

bool isLogEventEnabled(uint32_t kind)
{
    if ((kind & kLogDebugDetail) != 0 && !debugMode()) return false;
    const CParamStore& params = CParamStore::instance();
    // One enabled severity is enough, and a message without a severity bit is refused.
    const bool severity = ((kind & kLogInformation) != 0 && params.getBool(param_id::kLogInformation)) ||
                          ((kind & kLogError) != 0 && params.getBool(param_id::kLogError)) ||
                          ((kind & kLogWarning) != 0 && params.getBool(param_id::kLogWarning));
    if (!severity) return false;
    struct Category {
        uint32_t bit;
        int param;
    };
    static const Category kCategories[] = {
        {kLogCategoryDisk, param_id::kLogDisk},           {kLogCategoryNetwork, param_id::kLogNetwork},
        {kLogCategoryPartition, param_id::kLogPartition}, {kLogCategoryFileSystem, param_id::kLogFileSystem},
        {kLogCategoryFile, param_id::kLogFile},           {kLogCategoryRecover, param_id::kLogRecover},
    };
    for (const Category& category : kCategories) {
        // Unlike the severities, every category named must be enabled: disk plus network is
        // refused if either is off. A message without a category bit passes.
        if ((kind & category.bit) != 0 && !params.getBool(category.param)) return false;
    }
    return true;
}

void logMessage(uint32_t kind, const QString& text)
{
    if (isLogEventEnabled(kind)) logViewProxy().postRecord(kind, text);
}

void logMessage(uint32_t kind, const char16_t* text) { logMessage(kind, common::RString(text)); }

void logDebugMessage(uint32_t kind, const QString& text)
{
    if (debugMode()) logMessage(kind | kLogDebugDetail, text);
}

void logDebugMessage(uint32_t kind, const char16_t* text)
{
    // Tested here, before logMessage tests it again, so that no string is built outside debug
    // mode.
    if (debugMode()) logMessage(kind | kLogDebugDetail, common::RString(text));
}

void attachLogView(ILogView* view)
{
    if (view == nullptr) return;
    FrontEndState& s = state();
    QMutexLocker lock(&s.mutex);
    logViewProxy().registerView(view);
    // A view attached twice is held once, so a single detach removes it.
    s.views.insert(view);
    // Later views share the first one's sink. An index that is still negative leads to another try
    // at the next attach.
    if (s.sinkIndex < 0) s.sinkIndex = AddLogSink(&onEngineLogMessage, nullptr, 1);
}

void detachLogView(ILogView* view)
{
    if (view == nullptr) return;
    FrontEndState& s = state();
    QMutexLocker lock(&s.mutex);
    logViewProxy().unregisterView(view);
    s.views.remove(view);
    // Other views still want the engine's messages: the sink goes only with
    // the last view.
    if (s.views.isEmpty() && s.sinkIndex >= 0) {
        RemoveLogSink(s.sinkIndex);
        s.sinkIndex = -1;
    }
}

void onEngineLogMessage(uint32_t kind, const char16_t* text) noexcept
{
    if (text == nullptr) return;
    try {
        logMessage(kind, text);
    } catch (...) {
        // The engine's dispatcher cannot take an exception; the record is lost.
    }
}

void scrollLogToBottom() { logViewProxy().requestScrollToBottom(); }

CLogViewProxy& logViewProxy()
{
    static CLogViewProxy proxy;
    return proxy;
}

int32_t engineLogSinkIndex()
{
    FrontEndState& s = state();
    QMutexLocker lock(&s.mutex);
    return s.sinkIndex;
}
