#include "platform/desktop/x11_windows_posix.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

namespace borvant::platform::x11 {
namespace {

template <class Reply>
struct Owned {
    Reply* reply;
    explicit Owned(Reply* r) : reply(r) {}
    ~Owned() { std::free(reply); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Reply* operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

constexpr std::uint32_t iconicState = 3;

// The error of a request with a reply, received and dropped (a window that went away while
// it was looked at); without a place for it xcb would queue it as an event for ever.
struct Errors {
    xcb_generic_error_t* error = nullptr;
    ~Errors() { std::free(error); }
    operator xcb_generic_error_t**() { return &error; }
};

// While alive, a write to a socket the server has closed fails with EPIPE in this thread
// instead of ending the whole program with SIGPIPE; a SIGPIPE raised meanwhile is taken
// back. (SIGPIPE of a write goes to the thread that wrote.)
class BrokenPipeIgnored {
public:
    BrokenPipeIgnored() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &before_);
    }
    ~BrokenPipeIgnored() {
        const timespec now{0, 0};
        while (sigtimedwait(&pipe_, nullptr, &now) == SIGPIPE) {
        }
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }

private:
    sigset_t pipe_;
    sigset_t before_;
};

}  // namespace

Connection::Connection() {
    int screenNumber = 0;
    {
        BrokenPipeIgnored guard;
        connection_ = xcb_connect(nullptr, &screenNumber);
    }
    if (xcb_connection_has_error(connection_)) return;
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (screens.rem) screen_ = screens.data;
}

Connection::~Connection() { xcb_disconnect(connection_); }

xcb_atom_t Connection::atom(const char* name) const {
    Owned reply(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, std::uint16_t(std::strlen(name)), name), Errors()));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::optional<std::uint32_t> Connection::cardinal(xcb_window_t window, xcb_atom_t property,
                                                  xcb_atom_t type) const {
    Owned reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, property, type, 0, 1), Errors()));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.reply) < 4) return std::nullopt;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.reply));
}

std::vector<xcb_window_t> Connection::children(xcb_window_t window) const {
    Owned reply(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), Errors()));
    if (!reply) return {};
    const xcb_window_t* first = xcb_query_tree_children(reply.reply);
    return std::vector<xcb_window_t>(first, first + xcb_query_tree_children_length(reply.reply));
}

xcb_window_t Connection::parent(xcb_window_t window) const {
    Owned reply(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), Errors()));
    return reply ? reply->parent : xcb_window_t(XCB_WINDOW_NONE);
}

std::optional<xcb_window_t> Connection::clientInside(xcb_window_t frame, xcb_atom_t wmState,
                                                     int depth) const {
    if (cardinal(frame, wmState, wmState)) return frame;
    if (depth == 0) return std::nullopt;
    for (xcb_window_t child : children(frame))
        if (auto client = clientInside(child, wmState, depth - 1)) return client;
    return std::nullopt;
}

std::vector<xcb_window_t> Connection::topLevelWindows() const {
    const xcb_atom_t wmState = atom("WM_STATE");
    std::vector<xcb_window_t> windows;
    for (xcb_window_t child : children(root()))
        windows.push_back(clientInside(child, wmState, 3).value_or(child));
    return windows;
}

bool Connection::isVisible(xcb_window_t window) const {
    Owned attributes(xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, window), Errors()));
    if (!attributes) return false;
    if (attributes->map_state == XCB_MAP_STATE_VIEWABLE) return true;
    const xcb_atom_t wmState = atom("WM_STATE");
    return cardinal(window, wmState, wmState) == iconicState;
}

bool Connection::sync() const {
    Owned reply(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), Errors()));
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) std::free(event);
    return reply && !xcb_connection_has_error(connection_);
}

std::shared_ptr<const Connection> Connection::shared() {
    static std::mutex guard;
    static std::shared_ptr<const Connection> current;
    std::lock_guard lock(guard);
    // The X server of this system (Xorg 21.1) now and then drops a client at once; a few
    // more tries get through.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (current && current->ok() && !xcb_connection_has_error(current->get())) break;
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        current = std::make_shared<const Connection>();
    }
    return current;
}

}  // namespace borvant::platform::x11
