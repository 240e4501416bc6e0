#pragma once
// Constants of the product, shared by the window title, the page, the tray and the bridge.

namespace borvant::product {

inline constexpr const char* name = "Borvant";
inline constexpr const char* version = "Lite.26.925";
inline constexpr const char* singleInstanceId = "Borvant_SingleInstance_Mutex_v1";

// Every request of the page and of its web tabs carries this identity.
inline constexpr const char* userAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/124.0.0.0 Safari/537.36 Edg/124.0.0.0 TdxW Borvant";

}  // namespace borvant::product
