#include "engine/runtime/crash_identity.h"

#include <cstring>

namespace {

SCrashIdentity g_identity{};

template <typename Ch, size_t N>
void Terminate(Ch (&text)[N]) noexcept
{
    text[N - 1] = 0;
}

}  // namespace

const SCrashIdentity& GetCrashIdentity() noexcept { return g_identity; }

void StoreCrashIdentity(const SCrashIdentity& identity) noexcept
{
    if (&identity == &g_identity) return;
    std::memcpy(&g_identity, &identity, sizeof(g_identity));
    Terminate(g_identity.supportAddress);
    Terminate(g_identity.productText);
    Terminate(g_identity.productTextW);
    Terminate(g_identity.versionText);
    Terminate(g_identity.osText);
    Terminate(g_identity.systemText);
    Terminate(g_identity.crashFolder);
}
