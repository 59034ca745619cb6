/*
 * Decides whether GUI tests may count on a real X server. main checks DISPLAY before it creates
 * the application and notes a missing server; a test asks later and gets either null or a reason
 * to skip.
 */
#include "gui/testing/test_display.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QGuiApplication>
#include <QString>

#include <cstdlib>
#include <string>

namespace qm_testing {
namespace {
bool g_missingServer = false;
}

bool XServerReachable()
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') return false;
    const std::string name(display);
    // A name with a host part has no local socket file to look for, so it counts as reachable.
    if (name[0] != ':') return true;
    // ":99" or ":99.0": the server's socket is /tmp/.X11-unix/X99.
    const std::string number =
        name.substr(1, name.find('.') == std::string::npos ? std::string::npos : name.find('.') - 1);
    // For ":99.0" the dot is at 3, so two characters from 1 give "99".
    return QFileInfo::exists(QString::fromStdString("/tmp/.X11-unix/X" + number));
}

void NoteMissingXServer() { g_missingServer = true; }

const char* MissingXServer()
{
    if (!g_missingServer && QGuiApplication::platformName() == QLatin1String("xcb")) return nullptr;
    const char* reason = "needs an X server: run with QT_QPA_PLATFORM=xcb under xvfb-run -a";
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string(ci) == "true") ADD_FAILURE() << reason;
    return reason;
}

}  // namespace qm_testing
