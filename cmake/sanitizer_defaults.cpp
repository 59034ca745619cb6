// Built into every executable of an AddressSanitizer build (Toolchain.cmake):
// the runtime's own default options, which any ASAN_OPTIONS given at run
// time adds to and overrides by name.
//
// intercept_tls_get_addr=0: the __tls_get_addr hook of the clang 14 runtime
// (Debian 12's) guesses where a library's dynamic TLS block begins: a block
// whose address lies 16 bytes into a page is taken to carry the header glibc
// 2.19 wrote there, and the two words before it are read as the block's start
// and size. glibc has written no such header since 2.25, and a block the
// sanitizer's malloc hands out lands on that offset by chance, so the leak
// check then scans a range made of whatever those words held. The media
// tests load GStreamer's plug-ins and sound libraries with TLS of their own,
// and their processes ended at random in the leak check with
//   ==N==DTLS 19 at 0x000000001f19-0x00080000301b.
//   Tracer caught signal 11: addr=0x1f20 ...
//   ==N==LeakSanitizer has encountered a fatal error.
// (SIGABRT under abort_on_error=1; LSAN_OPTIONS=verbosity=1:log_threads=1
// prints the DTLS line). Without the hook nothing of the leak check is lost:
// glibc allocates those blocks with malloc, which the sanitizer replaces, and
// each block is reached from its thread's TLS through the thread's TLS vector,
// so the check still scans it as an ordinary heap block.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
