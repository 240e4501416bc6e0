#include "platform/desktop/webview_runtime.h"

namespace borvant::platform {

std::optional<WebViewRuntimeServices> systemWebViewRuntimeServices() { return std::nullopt; }

}  // namespace borvant::platform
