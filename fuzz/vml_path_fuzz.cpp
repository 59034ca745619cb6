// Random path and formula texts: the input's first line is a path, every
// further line an equation of the shape's formula table (up to 64), and the
// path is converted with that table and the adjustment values 1, 2 and 3.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "viewer/converters/vml_path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = input.find('\n', start)) != std::string::npos && lines.size() < 65; start = at + 1)
        lines.push_back(input.substr(start, at - start));
    if (lines.size() < 65) lines.push_back(input.substr(start));
    const AdjustmentList adjustments = {"1", "2", "3"};
    VmlFormulaTable table;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string key = "@" + std::to_string(i - 1);
        table.emplace(key, ParseFormula(lines[i], key, adjustments, nullptr));
    }
    const DomText path = ConvertVmlPath(NarrowToDom(lines[0]), table);
    if (path.size() > 8 * (lines[0].size() + 16) + kMaxSubstitutedText) __builtin_trap();
    for (const auto& [key, formula] : table)
        if (EvaluateFormula(formula, table).size() > kMaxFormulaValue + 3 * kMaxSubstitutedText) __builtin_trap();
    return 0;
}
