#include "shell/page_channel.h"

#include <random>

#include "base/log.h"
#include "platform/process/tasks.h"
#include "shell/host_script.h"
#include "shell/shell.h"

namespace borvant::shell {
namespace {

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Compares in time independent of where the texts differ.
bool sameSecret(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// JSON text that is plain ASCII, so it can stand inside any script or HTTP body.
std::string asciiJson(const nlohmann::json& value) {
    return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::optional<Theme> themeNamed(const std::string& name) {
    if (name == "system") return Theme::System;
    if (name == "light") return Theme::Light;
    if (name == "dark") return Theme::Dark;
    return std::nullopt;
}

}  // namespace

std::string makeSecret() {
    std::random_device device;
    std::string text;
    const char* digits = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) {
        auto byte = static_cast<unsigned>(device()) & 0xffu;
        text += digits[byte >> 4];
        text += digits[byte & 0xfu];
    }
    return text;
}

PageChannel::PageChannel(const MethodTable& methods, PageRequests window, PagePrimitives primitives)
    : methods_(methods), window_(std::move(window)), primitives_(std::move(primitives)), secret_(makeSecret()) {}

std::string PageChannel::hostScript() const {
    std::string script(hostScriptSource());
    replaceAll(script, "__BORVANT_SECRET__", secret_);
    replaceAll(script, "__BORVANT_ORIGIN__", primitives_.pageOrigin);
    replaceAll(script, "__BORVANT_TRANSPORT__", primitives_.transport);
    return script;
}

void PageChannel::drop(const char* why) {
    if (dropped_.fetch_add(1) < 10) logLine(std::string("Dropped a page message: ") + why);
}

void PageChannel::receive(std::string_view text, const MessageSource& source) {
    if (!source.origin.empty() && source.origin != primitives_.pageOrigin) return drop("foreign origin");
    nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
    if (!message.is_object()) return drop("not a JSON object");
    auto secret = message.find("secret");
    if (secret == message.end() || !secret->is_string() || !sameSecret(secret->get<std::string>(), secret_))
        return drop("without the page's secret");
    auto id = message.find("id");
    auto kind = message.find("kind");
    auto name = message.find("name");
    if (id == message.end() || !id->is_number_integer() || kind == message.end() || !kind->is_string() ||
        name == message.end() || !name->is_string())
        return drop("malformed");
    nlohmann::json args = message.value("args", nlohmann::json::array());
    if (!args.is_array()) args = nlohmann::json::array();

    const std::int64_t callId = id->get<std::int64_t>();
    if (*kind == "call") {
        platform::runTask([this, callId, n = name->get<std::string>(), a = std::move(args)]() mutable {
            runCall(callId, std::move(n), std::move(a));
        });
    } else if (*kind == "shell") {
        platform::runTask([this, callId, n = name->get<std::string>(), a = std::move(args)]() mutable {
            runShellOperation(callId, std::move(n), std::move(a));
        });
    } else {
        drop("unknown kind");
    }
}

void PageChannel::runCall(std::int64_t id, std::string name, nlohmann::json args) {
    MethodReply reply = methods_.call(name, args);
    nlohmann::json message = {{"kind", "result"}, {"id", id}};
    if (reply.error) message["error"] = *reply.error;
    else message["value"] = std::move(reply.value);
    deliver(std::move(message));
}

void PageChannel::runShellOperation(std::int64_t id, std::string name, nlohmann::json args) {
    nlohmann::json message = {{"kind", "result"}, {"id", id}, {"value", nullptr}};
    auto firstArg = [&](auto fallback) {
        using T = decltype(fallback);
        if (args.empty()) return fallback;
        try { return args.at(0).get<T>(); } catch (const nlohmann::json::exception&) { return fallback; }
    };
    if (name == "setTheme") {
        auto theme = themeNamed(firstArg(std::string()));
        if (theme) window_.setTheme(*theme);
        else message["error"] = "未知的配色";
    } else if (name == "setAlwaysOnTop") {
        window_.setAlwaysOnTop(firstArg(false));
    } else if (name == "openInBrowser") {
        auto opened = window_.openInBrowser(firstArg(std::string()));
        if (!opened) message["error"] = opened.error();
    } else {
        message["error"] = "未知的窗口操作: " + name;
    }
    deliver(std::move(message));
}

void PageChannel::emit(const std::string& event, const nlohmann::json& data) {
    deliver({{"kind", "event"}, {"name", event}, {"data", data}});
}

void PageChannel::deliver(nlohmann::json message) {
    primitives_.runOnUiThread([this, text = asciiJson(message)] { primitives_.deliver(text); });
}

std::string PageChannel::evaluationTransport(const std::string& sendFunction) {
    return "{ send: " + sendFunction +
           ", listen(receive) { Object.defineProperty(window, \"__borvantReceive\", { value: receive }); } }";
}

std::string PageChannel::deliveryScript(const std::string& message) {
    return "window.__borvantReceive && window.__borvantReceive(" + message + ");";
}

}  // namespace borvant::shell
