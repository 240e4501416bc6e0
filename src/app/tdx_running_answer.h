#pragma once
// A change to a Tdx that is running waits for the user. The method then answers, instead of
// its usual text, {"tdxRunning": true, "question": <text for the common dialog>}; once the
// user has confirmed, the page calls the method again with one more argument, true, and the
// change goes ahead without asking.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/method_table.h"

namespace borvant {

inline nlohmann::json tdxRunningAnswer(const std::string& question) {
    return {{"tdxRunning", true}, {"question", question}};
}

// One method under one name that takes its usual arguments, or those and a last true.
inline shell::Method withConfirmation(shell::Method asking, shell::Method confirmed) {
    return [asking = std::move(asking), confirmed = std::move(confirmed)](const nlohmann::json& args) {
        if (args.is_array() && !args.empty() && args.back().is_boolean()) {
            nlohmann::json usual = args;
            usual.erase(usual.size() - 1);
            return args.back().get<bool>() ? confirmed(usual) : asking(usual);
        }
        return asking(args);
    };
}

}  // namespace borvant
