// libFuzzer target for the Windows command-line splitter: arbitrary bytes
// are split as a command line (one unit per byte when the first byte is
// even, so quotes, backslashes and blanks come often; little-endian UTF-16
// pairs when it is odd). The pieces must be sound (no NUL, the program
// without quotes, no more text than the line had), and quoting them again by
// the splitting rules must give a line that splits into the same pieces.
// Any disagreement aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32/command_line.h"

namespace {

void Check(bool condition)
{
    if (!condition) std::abort();
}

bool IsBlank(char16_t unit) { return unit == u' ' || unit == u'\t'; }

// The program: quoted when it holds a blank or is empty (it never holds a
// quote, and its backslashes are plain).
void AppendProgram(std::u16string& line, const std::u16string& program)
{
    bool needsQuotes = program.empty();
    for (char16_t unit : program) needsQuotes = needsQuotes || IsBlank(unit);
    if (needsQuotes) line += u'"';
    line += program;
    if (needsQuotes) line += u'"';
}

// A later argument: as it is when nothing in it has a meaning, otherwise in
// quotes with backslashes doubled before a quote or the closing quote and
// each quote escaped.
void AppendArgument(std::u16string& line, const std::u16string& argument)
{
    bool plain = !argument.empty();
    for (char16_t unit : argument) plain = plain && !IsBlank(unit) && unit != u'"';
    if (plain) {
        line += argument;
        return;
    }
    line += u'"';
    size_t backslashes = 0;
    for (char16_t unit : argument) {
        if (unit == u'\\') {
            ++backslashes;
            continue;
        }
        if (unit == u'"') {
            line.append(2 * backslashes + 1, u'\\');
        } else {
            line.append(backslashes, u'\\');
        }
        backslashes = 0;
        line += unit;
    }
    line.append(2 * backslashes, u'\\');
    line += u'"';
}

std::vector<std::u16string> Split(const std::u16string& line)
{
    std::vector<std::u16string> arguments;
    Check(SplitWindowsCommandLine(line.data(), line.size(), &arguments));
    return arguments;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 64 * 1024) return 0;
    std::u16string line;
    if (data[0] & 1) {
        for (size_t i = 1; i + 1 < size; i += 2) line += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    } else {
        for (size_t i = 1; i < size; ++i) line += static_cast<char16_t>(data[i]);
    }

    const std::vector<std::u16string> arguments = Split(line);
    // The line ends at its first NUL: splitting what comes before it gives
    // the same pieces.
    const size_t nul = line.find(u'\0');
    if (nul != std::u16string::npos) Check(Split(line.substr(0, nul)) == arguments);

    size_t units = 0;
    for (const std::u16string& argument : arguments) {
        Check(argument.find(u'\0') == std::u16string::npos);
        units += argument.size();
    }
    Check(units <= line.size());
    if (arguments.empty()) return 0;
    Check(arguments[0].find(u'"') == std::u16string::npos);

    std::u16string rebuilt;
    AppendProgram(rebuilt, arguments[0]);
    for (size_t i = 1; i < arguments.size(); ++i) {
        rebuilt += u' ';
        AppendArgument(rebuilt, arguments[i]);
    }
    Check(Split(rebuilt) == arguments);
    return 0;
}
