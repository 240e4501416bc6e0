#include "shell/method_table.h"

namespace borvant::shell {

MethodReply MethodTable::call(const std::string& name, const nlohmann::json& args) const {
    auto it = methods_.find(name);
    if (it == methods_.end()) return {nullptr, "未知方法: " + name};
    try {
        return it->second(args);
    } catch (const std::exception& e) {
        // A method that throws must not take the shell down; the page sees the text.
        return {nullptr, e.what()};
    }
}

}  // namespace borvant::shell
