#include "platform/win32/command_line.h"

#include <new>

namespace {

bool IsBlank(char16_t unit) noexcept { return unit == u' ' || unit == u'\t'; }

// The program: up to the first blank outside quotes, quotes removed,
// backslashes plain.
size_t TakeProgram(const char16_t* line, size_t at, size_t end, std::u16string* out)
{
    bool quoted = false;
    while (at < end) {
        const char16_t unit = line[at];
        if (unit == u'"') {
            quoted = !quoted;
        } else if (!quoted && IsBlank(unit)) {
            break;
        } else {
            out->push_back(unit);
        }
        ++at;
    }
    return at;
}

// A later argument, by the backslash and quote rules.
size_t TakeArgument(const char16_t* line, size_t at, size_t end, std::u16string* out)
{
    bool quoted = false;
    while (at < end) {
        const char16_t unit = line[at];
        if (unit == u'\\') {
            size_t backslashes = 0;
            while (at < end && line[at] == u'\\') {
                ++backslashes;
                ++at;
            }
            if (at < end && line[at] == u'"') {
                out->append(backslashes / 2, u'\\');
                if (backslashes % 2 == 1) {
                    out->push_back(u'"');
                    ++at;
                }
                // An even count leaves the quote for the next round.
            } else {
                out->append(backslashes, u'\\');
            }
            continue;
        }
        if (unit == u'"') {
            if (quoted && at + 1 < end && line[at + 1] == u'"') {
                out->push_back(u'"');
                quoted = false;
                at += 2;
            } else {
                quoted = !quoted;
                ++at;
            }
            continue;
        }
        if (!quoted && IsBlank(unit)) break;
        out->push_back(unit);
        ++at;
    }
    return at;
}

}  // namespace

bool SplitWindowsCommandLine(const char16_t* commandLine, size_t length, std::vector<std::u16string>* arguments)
{
    if (!arguments) return false;
    arguments->clear();
    if (!commandLine) return true;
    size_t end = 0;
    while (end < length && commandLine[end] != 0) ++end;
    try {
        size_t at = 0;
        bool first = true;
        for (;;) {
            while (at < end && IsBlank(commandLine[at])) ++at;
            if (at >= end) break;
            std::u16string argument;
            at = first ? TakeProgram(commandLine, at, end, &argument) : TakeArgument(commandLine, at, end, &argument);
            arguments->push_back(std::move(argument));
            first = false;
        }
    } catch (const std::bad_alloc&) {
        arguments->clear();
        return false;
    }
    return true;
}
