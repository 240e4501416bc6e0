/*
 * Turns a launch into one JSON text and back; decoding checks the shape before reading it and
 * gives nothing on a mismatch.
 */
#include "shell/second_launch.h"

namespace borvant::shell {

std::string encodeLaunch(const SecondLaunch& launch) {
    // Arguments that are not valid UTF-8 are passed on with replacement characters, not refused.
    return nlohmann::json{{"args", launch.args}, {"workingDirectory", launch.workingDirectory}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<SecondLaunch> decodeLaunch(const std::string& text) {
    auto json = nlohmann::json::parse(text, nullptr, false);
    // contains comes before each [] because [] on a non-const object would insert a missing key.
    if (!json.is_object() || !json.contains("args") || !json["args"].is_array() ||
        !json.contains("workingDirectory") || !json["workingDirectory"].is_string())
        return std::nullopt;
    SecondLaunch launch;
    for (const auto& arg : json["args"]) {
        // One wrong element refuses the whole message: ["a", 3] gives nothing, not "a".
        if (!arg.is_string()) return std::nullopt;
        launch.args.push_back(arg.get<std::string>());
    }
    launch.workingDirectory = json["workingDirectory"].get<std::string>();
    return launch;
}

}  // namespace borvant::shell
