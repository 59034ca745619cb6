// Test fixture: a library with thread-local storage of its own, as the
// GStreamer plug-ins and sound libraries are. Loaded with dlopen, it has no
// place in the static TLS: each thread's block of it is allocated with
// malloc at the thread's first access, through __tls_get_addr.
namespace {
alignas(16) thread_local char g_block[16];
}

extern "C" char* qm_dynamic_tls_block() { return g_block; }
