#pragma once
// A screen as the window shell lists it and the font panel's resolution line reads it.

namespace borvant::platform {

struct Screen {
    int x = 0, y = 0;
    int width = 0, height = 0;   // physical pixels
    double scale = 1.0;          // DPI / 96
    bool primary = false;
};

}  // namespace borvant::platform
