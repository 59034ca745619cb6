// libFuzzer target for the registry's hive file reader: arbitrary bytes are
// read as the text of a hive file (after the format's header line when the
// first byte is odd, so that most inputs reach the sections; with its bit 1
// set the hive's root is named "H", which the fuzzer finds far sooner than
// a real root name). Whatever was
// read must be written back to a text that reads as sound, gives the same
// tree, and is written again to the very same text. Any disagreement aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/registry_store.h"

namespace {

using registry::KeyNode;

void Check(bool condition)
{
    if (!condition) std::abort();
}

bool SameValues(const KeyNode& a, const KeyNode& b)
{
    if (a.values.size() != b.values.size()) return false;
    for (size_t i = 0; i < a.values.size(); ++i) {
        const registry::Value& x = a.values[i];
        const registry::Value& y = b.values[i];
        if (x.name != y.name || x.type != y.type || x.data != y.data) return false;
    }
    return true;
}

// Compares two trees, names, values and order, without recursion, and
// checks that neither is deeper than a hive may be.
bool SameTree(const KeyNode& a, const KeyNode& b)
{
    std::vector<std::pair<const KeyNode*, const KeyNode*>> pending{{&a, &b}};
    std::vector<size_t> depths{0};
    while (!pending.empty()) {
        const auto [x, y] = pending.back();
        const size_t depth = depths.back();
        pending.pop_back();
        depths.pop_back();
        Check(depth <= registry::kMaxKeyDepth);
        if (x->name != y->name || !SameValues(*x, *y) || x->children.size() != y->children.size()) return false;
        for (size_t i = 0; i < x->children.size(); ++i) {
            Check(x->children[i]->name.size() <= registry::kMaxKeyNameUnits);
            pending.emplace_back(x->children[i].get(), y->children[i].get());
            depths.push_back(depth + 1);
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The written form repeats each key's path, so it may grow to the depth
    // bound times the input; a small input keeps each run quick.
    if (size == 0 || size > 16 * 1024) return 0;
    std::string text;
    if (data[0] & 1) text = "Vellmarch Registry Hive Version 1\n";
    text.append(reinterpret_cast<const char*>(data) + 1, size - 1);

    const char* const rootName = (data[0] & 2) ? "H" : "HKEY_CURRENT_USER";

    KeyNode read;
    registry::ParseHive(text, rootName, &read);

    const std::string written = registry::SerializeHive(read, rootName);
    KeyNode again;
    Check(registry::ParseHive(written, rootName, &again));
    Check(SameTree(read, again));
    Check(registry::SerializeHive(again, rootName) == written);
    return 0;
}
