// Splitting a Windows command line into the argument vector of a Linux
// program.
//
// A Windows program receives its command line as one string and splits it
// itself; a Linux program receives argv. CreateProcessW therefore splits the
// line here, by the rules Windows programs apply (those of
// CommandLineToArgvW), and hands the pieces to the new program unchanged. No
// shell ever sees the line: quotes, backslashes and blanks are the only
// characters with a meaning, and characters such as ; | & $ ` > < are plain
// text.
//
// The rules:
// - Arguments are separated by runs of blanks (space or tab) outside quotes.
//   Blanks before the first and after the last argument are dropped.
// - The first argument, the program, is taken up to the first blank outside
//   quotes; quotes in it only group and are removed, and a backslash is a
//   plain character there (so "C:\Program Files\x" needs no doubling).
// - In every later argument:
//   * 2n backslashes followed by a quote give n backslashes, and the quote
//     opens or closes a quoted part;
//   * 2n+1 backslashes followed by a quote give n backslashes and a literal
//     quote;
//   * backslashes not followed by a quote stay as they are;
//   * inside a quoted part, two quotes in a row give one literal quote and
//     close the quoted part;
//   * "" on its own gives an empty argument.
// - An unclosed quote runs to the end of the line.
#pragma once

#include <string>
#include <vector>

// Splits the first `length` units of `commandLine` (up to a NUL inside them,
// if any). Answers false only when memory runs out; an empty or all-blank
// line gives no arguments.
bool SplitWindowsCommandLine(const char16_t* commandLine, size_t length, std::vector<std::u16string>* arguments);
