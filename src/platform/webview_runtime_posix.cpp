#include "platform/webview_runtime.h"

namespace borvant::platform {

std::optional<WebViewRuntimeSystem> webViewRuntimeSystem() { return std::nullopt; }

}  // namespace borvant::platform
