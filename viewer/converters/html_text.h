// Text from a document goes into a page escaped: & < > " become entities,
// and in UTF-8, whatever its document's encoding.
#pragma once

#include <string>
#include <string_view>

std::string EscapeHtml(std::string_view text);
// Appends UTF-16LE bytes as UTF-8 (bad units become U+FFFD).
void AppendUtf16LeAsUtf8(std::string& out, const unsigned char* bytes, size_t length);
// Appends 8-bit text of code page 1252 as UTF-8 ("\xA3" becomes "£").
void AppendCodePage1252AsUtf8(std::string& out, const unsigned char* bytes, size_t length);
