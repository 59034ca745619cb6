// Helpers of the built-in table tests: the rows rendered back into text,
// the row list the table is generated from, and a registry holding the
// table for recognition tests.
#pragma once

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/filetypes/builtin_file_types.h"
#include "engine/filetypes/file_type_registry.h"
#include "engine/filetypes/tests/sample_expectations.h"

inline std::string Narrow(const char16_t* text)
{
    std::string out;
    for (; text != nullptr && *text != 0; ++text) out += *text < 0x80 ? char(*text) : '?';
    return out;
}

// The characters of an id ('_SEE' -> "_SEE"), hex when it has unprintable ones.
inline std::string IdText(uint32_t id) { return sample_expectations::TypeIdText(id); }

// A signature of two or more printable bytes as a quoted string, else two
// hex digits per byte with runs of six or more equal bytes as XXxk.
inline std::string RenderBytes(const uint8_t* bytes, uint32_t length)
{
    bool printable = length >= 2;
    for (uint32_t i = 0; i < length; ++i)
        printable = printable && bytes[i] >= 0x20 && bytes[i] <= 0x7E && bytes[i] != '"';
    if (printable) return '"' + std::string(reinterpret_cast<const char*>(bytes), length) + '"';
    std::string out;
    for (uint32_t i = 0; i < length;) {
        if (!out.empty()) out += ' ';
        uint32_t run = i;
        while (run < length && bytes[run] == bytes[i]) ++run;
        char hex[16];
        if (run - i >= 6) {
            std::snprintf(hex, sizeof hex, "%02Xx%u", bytes[i], run - i);
            i = run;
        } else {
            std::snprintf(hex, sizeof hex, "%02X", bytes[i++]);
        }
        out += hex;
    }
    return out;
}

// A row's signatures in the table's notation (top-level items joined by
// " + ", any-of members by "; ", all-of members by " + ").
inline std::string RenderSignatures(const BuiltinFileTypeRow& row)
{
    const BuiltinSignatureStep* steps = kBuiltinSignatureSteps + row.firstStep;
    // Children of the top level (index 0) and of each set (index n + 1).
    std::vector<std::vector<uint32_t>> children(1);
    for (uint32_t i = 0; i < row.stepCount; ++i) {
        const uint32_t parent = steps[i].set < kBuiltinFirstRowSet ? 0 : steps[i].set - kBuiltinFirstRowSet + 1;
        if (parent >= children.size()) return "bad set reference";
        children[parent].push_back(i);
        if (steps[i].kind != kBuiltinSignature) children.emplace_back();
    }
    std::vector<uint32_t> setOfStep(row.stepCount, 0);
    for (uint32_t i = 0, n = 0; i < row.stepCount; ++i)
        if (steps[i].kind != kBuiltinSignature) setOfStep[i] = ++n;
    auto item = [](auto self, const BuiltinSignatureStep* s, const std::vector<std::vector<uint32_t>>& kids,
                   const std::vector<uint32_t>& sets, uint32_t node, const char* join) -> std::string {
        std::string out;
        for (uint32_t index : kids[node]) {
            if (!out.empty()) out += join;
            const BuiltinSignatureStep& step = s[index];
            if (step.kind == kBuiltinSignature) {
                out += "[" + std::to_string(step.offset) + "] " +
                       RenderBytes(kBuiltinSignatureBytes + step.bytes, step.length);
            } else {
                const bool anyOf = step.kind == kBuiltinAnyOfSet;
                out += std::string(anyOf ? "any of (" : "all of (") +
                       self(self, s, kids, sets, sets[index], anyOf ? "; " : " + ") + ")";
            }
        }
        return out;
    };
    return item(item, steps, children, setOfStep, 0, " + ");
}

// One line of tools/builtin_file_types.rows, read with a plain split.
struct RowLine {
    uint32_t id = 0;
    uint32_t textId = 0;
    std::string text;
    std::string extension;
    uint16_t weight = 0;
};

inline std::vector<std::string> SplitRowColumns(const std::string& line)
{
    std::vector<std::string> cells;
    std::string cell;
    bool quoted = false;
    for (size_t i = 1; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') quoted = !quoted;
        if (c == '|' && !quoted) {
            const size_t a = cell.find_first_not_of(' '), b = cell.find_last_not_of(' ');
            cells.push_back(a == std::string::npos ? "" : cell.substr(a, b - a + 1));
            cell.clear();
        } else {
            cell += c;
        }
    }
    return cells;
}

inline std::vector<RowLine> ReadRowList()
{
    std::vector<RowLine> rows;
    std::ifstream in(QM_SOURCE_DIR "/tools/builtin_file_types.rows");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("| ", 0) != 0) continue;
        const std::vector<std::string> cells = SplitRowColumns(line);
        if (cells.size() != 6) return {};
        RowLine row;
        const std::string& id = cells[1];
        if (id.rfind("0x", 0) == 0) {
            row.id = uint32_t(std::stoul(id, nullptr, 16));
        } else {
            for (size_t i = 1; i + 1 < id.size(); ++i) row.id = row.id << 8 | uint8_t(id[i]);
        }
        row.textId = uint32_t(std::stoul(cells[2].substr(0, 6), nullptr, 16));
        row.text = cells[2].substr(8, cells[2].size() - 9);
        if (cells[3] != "\xE2\x80\x94") {  // an em dash: none
            const size_t blank = cells[3].find(' ');
            row.extension = cells[3].substr(0, blank);
            row.weight = blank != std::string::npos && cells[3].substr(blank) == " (2)" ? 2 : 1;
        }
        rows.push_back(row);
    }
    return rows;
}
