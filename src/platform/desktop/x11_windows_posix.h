#pragma once
// The X11 side of the Linux stand-ins for top-level windows and the stock message: one
// connection for the whole process (xcb connections may be shared between threads), and
// the list of top-level windows.
#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace borvant::platform::x11 {

class Connection {
public:
    // Connects to $DISPLAY; check ok() before use. Use shared() rather than a connection of
    // one's own per call: the X server of this system (Xorg 21.1) now and then drops a newly
    // connecting client while clients come and go quickly.
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool ok() const { return screen_ != nullptr; }
    xcb_connection_t* get() const { return connection_; }
    xcb_window_t root() const { return screen_->root; }

    xcb_atom_t atom(const char* name) const;  // XCB_ATOM_NONE when it cannot be interned
    std::optional<std::uint32_t> cardinal(xcb_window_t window, xcb_atom_t property,
                                          xcb_atom_t type) const;
    std::vector<xcb_window_t> children(xcb_window_t window) const;  // bottom to top
    xcb_window_t parent(xcb_window_t window) const;                 // XCB_WINDOW_NONE on error

    // The top-level windows in stacking order, bottom to top: the children of the root, each
    // replaced by the client window inside it when a window manager has framed it (the
    // client is the window that carries WM_STATE).
    std::vector<xcb_window_t> topLevelWindows() const;

    // Shown on screen, or minimised (WM_STATE iconic); a withdrawn or unmapped window is not.
    bool isVisible(xcb_window_t window) const;

    // Waits until the server has handled every request sent so far and drops the errors
    // that requests without replies may have left; false when the connection has broken.
    bool sync() const;

    // The process's connection, made on first use and made again once it has broken.
    static std::shared_ptr<const Connection> shared();

private:
    std::optional<xcb_window_t> clientInside(xcb_window_t frame, xcb_atom_t wmState, int depth) const;

    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
};

}  // namespace borvant::platform::x11
