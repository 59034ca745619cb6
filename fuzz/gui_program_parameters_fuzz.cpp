// Texts that reach the program parameters and options from outside: the
// command line, and parameter texts (typed in the settings dialog, read
// from settings.ini). The first byte picks the reader; the rest is UTF-8.
// A result must keep the stores' rules: options within their limits,
// parameters within their ranges and choices, a bad-sector pattern of at
// most 256 bytes of the length the text gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QStringList>

#include "engine/objects/engine_config.h"
#include "fuzz/fuzz_scratch.h"
#include "gui/app/command_line_options.h"
#include "gui/app/param_store.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The store creates the program's folder: keep it out of the real home.
    const std::string home = MakeFuzzScratch("qm_param_fuzz_");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("QM_REGISTRY_HKCU_DIR", (home + "/hkcu").c_str(), 1);
    setenv("QM_REGISTRY_HKLM_DIR", (home + "/hklm").c_str(), 1);
    return 0;
}

namespace {

void checkCommandLine(const QByteArray& input)
{
    QStringList arguments{QStringLiteral("quillmend")};
    for (const QByteArray& piece : input.split('\0')) arguments.append(QString::fromUtf8(piece));
    CCommandLineOptions& options = CCommandLineOptions::instance();
    options.clearForTest();
    const int result = options.parse(arguments);
    if (result < 0 || result > 2) __builtin_trap();
    if (result != 2 && !options.offendingArgument().isEmpty()) __builtin_trap();
    if (result == 2 && !arguments.mid(1).contains(options.offendingArgument())) __builtin_trap();
    if (options.has(CCommandLineOptions::Mem)) {
        const qint64 bytes = options.value(CCommandLineOptions::Mem).toLongLong();
        if (bytes <= 0 || bytes % 1048576 != 0) __builtin_trap();
    }
    if (options.has(CCommandLineOptions::Size)) {
        const QRect size = options.value(CCommandLineOptions::Size).toRect();
        if (size.width() < 300 || size.height() < 200) __builtin_trap();
    }
    if (options.has(CCommandLineOptions::Log) && options.value(CCommandLineOptions::Log).toString().isEmpty())
        __builtin_trap();
}

void checkParameterText(uint8_t selector, const QString& text)
{
    static const int kIds[] = {16, 94, 113, 176, 40, 59, 61, 62, 122, 177, 125, 1, 175};
    const int id = kIds[selector % (sizeof kIds / sizeof kIds[0])];
    CParamStore& store = CParamStore::instance();
    const bool accepts = store.acceptsText(id, text);
    const bool stored = store.setFromText(id, text);
    const int type = store.typeOf(id);
    if (type == kParamIntRange) {
        const int value = store.getInt(id);
        const bool atDefault = value == static_cast<const COvzParamRangeT<int>*>(store.parameter(id))->defaultValue();
        if (!atDefault && (value < store.intMinimum(id) || value > store.intMaximum(id))) __builtin_trap();
        if (accepts != stored) __builtin_trap();
    }
    if (type == kParamEnum && !store.allowedValues(id).contains(store.getEnum(id))) __builtin_trap();
    if ((type == kParamInt64 || type == kParamGroup) && (accepts || stored)) __builtin_trap();

    if (!store.setString(175, text)) __builtin_trap();
    store.applyBadSectorsPattern();
    uint8_t pattern[kConfigPatternCapacity];
    const uint32_t length = GetEngineConfig()->GetBlob(ConfigBlob::MainBadSecPattern, pattern, sizeof pattern);
    QString digits = text;
    digits.remove(QLatin1Char(' '));
    const qsizetype n = digits.size() < 512 ? digits.size() : 512;
    if (length != static_cast<uint32_t>((n + 1) / 2) || length > 256) __builtin_trap();
    store.resetForTest();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    if ((data[0] & 0x80) != 0) {
        checkCommandLine(rest);
    } else {
        checkParameterText(data[0], QString::fromUtf8(rest));
    }
    return 0;
}
