#pragma once
// The four font presets: each a fixed table of 31 user.ini keys (NewFontStyle and, for each
// of Tdx's ten font slots, FONTNAMEn, FONTSIZEn and FontWeigthn, spelt as Tdx spells them).
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace borvant::fonts {

inline constexpr const char* classicPreset = "经典字体";
inline constexpr const char* yaheiPreset = "微软雅黑";
inline constexpr const char* harmonyPreset = "鸿蒙黑体";
inline constexpr const char* sarasaPreset = "等距更纱黑体-金牛版";

using PresetTable = std::vector<std::pair<std::string, std::string>>;  // key, value

// The table of a preset by its exact name, or nothing for any other name.
std::optional<PresetTable> getFontConfig(const std::string& name);

}  // namespace borvant::fonts
