// Shape formulas of VML shape types and VML path texts as SVG path data.
//
// Formula results are remembered within one substitution and a reference
// met again while it is being evaluated reads "0", so chains and cycles of
// formulas cost one evaluation each and always end. Formula values are
// texts; a value is cut to kMaxFormulaValue characters and a substituted
// text ends at kMaxSubstitutedText, so that formulas joining references
// cannot grow without bound.
#pragma once

#include <xercesc/dom/DOM.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "viewer/converters/docx_element_paths.h"

constexpr size_t kMaxFormulaValue = 4096;
constexpr size_t kMaxSubstitutedText = size_t(1) << 20;

struct VmlFormula {
    std::string key;
    std::string first, second, third;
    int32_t operation = -1;
};

using VmlFormulaTable = std::map<std::string, VmlFormula>;
using AdjustmentList = std::vector<std::string>;

int32_t FormulaOperation(const std::string& name);
VmlFormula ParseFormula(const std::string& eqn, const std::string& key, const AdjustmentList& adjustments,
                        xercesc::DOMNamedNodeMap* shapeAttributes);
void BuildFormulaTable(xercesc::DOMNamedNodeMap* shapeAttributes, xercesc::DOMElement* formulas, VmlFormulaTable& table,
                       const AdjustmentList& adjustments);
std::string SubstituteAdjustments(const std::string& argument, const AdjustmentList& adjustments);
std::string SubstituteFormulaRefs(const std::string& text, const VmlFormulaTable& table);
std::string EvaluateFormula(const VmlFormula& formula, const VmlFormulaTable& table);

void InsertCommaBefore(char letter, std::string& text);
std::string MapCommandLetters(const std::string& token, std::string& lastCommand);
DomText ConvertVmlPath(const DomText& path, const VmlFormulaTable& table);
