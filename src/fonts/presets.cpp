/*
 * Holds the font slots of the four presets and turns the one asked for by name into a flat list of
 * keys and values.
 */
#include "fonts/presets.h"

namespace borvant::fonts {
namespace {

// Font name, size and weight of slots 1 to 10.
struct Slot {
    // Size and weight are kept as text because they go into the table unchanged, minus sign
    // included.
    const char* name;
    const char* size;
    const char* weight;
};

using Slots = Slot[10];

const Slots classic = {
    {"System", "-13", "400"}, {"System", "-12", "400"}, {"宋体", "14", "400"},
    {"System", "-12", "400"}, {"System", "14", "400"},  {"System", "-12", "400"},
    {"微软雅黑", "-18", "400"}, {"System", "-12", "400"}, {"System", "-12", "400"},
    {"微软雅黑", "-22", "400"},
};

const Slots yahei = {
    {"微软雅黑", "-12", "400"}, {"微软雅黑", "-10", "300"}, {"宋体", "-14", "400"},
    {"微软雅黑", "-12", "400"}, {"微软雅黑", "-12", "400"}, {"微软雅黑", "-12", "400"},
    {"微软雅黑", "-14", "400"}, {"微软雅黑", "-12", "400"}, {"微软雅黑", "-10", "400"},
    {"微软雅黑", "-16", "700"},
};

// Sizes and weights equal those of yahei slot by slot; only the family differs, and slot 3 is 宋体
// in both.
const Slots harmony = {
    {"鸿蒙黑体", "-12", "400"}, {"鸿蒙黑体", "-10", "300"}, {"宋体", "-14", "400"},
    {"鸿蒙黑体", "-12", "400"}, {"鸿蒙黑体", "-12", "400"}, {"鸿蒙黑体", "-12", "400"},
    {"鸿蒙黑体", "-14", "400"}, {"鸿蒙黑体", "-12", "400"}, {"鸿蒙黑体", "-10", "400"},
    {"鸿蒙黑体", "-16", "700"},
};

// The cut is chosen by family name as well as by weight: slots 7 and 8 name the 中粗体 family yet
// keep weight 400.
const Slots sarasa = {
    {"等距更纱黑体-金牛版", "-12", "400"},
    {"等距更纱黑体-金牛版 细体", "-10", "300"},
    {"等距更纱黑体-金牛版", "-12", "400"},
    {"等距更纱黑体-金牛版", "-12", "400"},
    {"等距更纱黑体-金牛版 细体", "-12", "300"},
    {"等距更纱黑体-金牛版", "-12", "400"},
    {"等距更纱黑体-金牛版 中粗体", "-14", "400"},
    {"等距更纱黑体-金牛版 中粗体", "-12", "400"},
    {"等距更纱黑体-金牛版", "-10", "300"},
    {"等距更纱黑体-金牛版 中粗体", "-16", "600"},
};

PresetTable tableOf(const Slots& slots) {
    // One leading entry and three per slot make 1 + 10 * 3 = 31 entries, in slot order.
    PresetTable table{{"NewFontStyle", "0"}};
    for (int n = 1; n <= 10; ++n) {
        // Keys count from 1 and the array from 0, so FONTNAME10 comes from slots[9].
        const Slot& slot = slots[n - 1];
        std::string number = std::to_string(n);
        table.emplace_back("FONTNAME" + number, slot.name);
        table.emplace_back("FONTSIZE" + number, slot.size);
        table.emplace_back("FontWeigth" + number, slot.weight);
    }
    return table;
}

}  // namespace

// Names must match exactly; an unknown one gives nothing, not a default preset.
std::optional<PresetTable> getFontConfig(const std::string& name) {
    if (name == classicPreset) return tableOf(classic);
    if (name == yaheiPreset) return tableOf(yahei);
    if (name == harmonyPreset) return tableOf(harmony);
    if (name == sarasaPreset) return tableOf(sarasa);
    return std::nullopt;
}

}  // namespace borvant::fonts
