// GoogleTest before X11, whose None macro would break it.
#include <gtest/gtest.h>

#include "process_helpers.h"

#include <X11/Xatom.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

extern char** environ;

namespace borvant::testing {

namespace fs = std::filesystem;

namespace {

// The programs' windows come and go while the tests list them: a window that vanished between
// listing and reading is skipped (Xlib's default handler would end the test process), and so
// is reading the picture of a window that the window manager unmapped meanwhile (the read
// then gives nothing). Any other error goes to that default handler.
int skipVanishedWindow(Display* display, XErrorEvent* error);
const auto defaultErrorHandler = XSetErrorHandler(skipVanishedWindow);
int skipVanishedWindow(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow) return 0;
    if (error->error_code == BadMatch && error->request_code == X_GetImage) return 0;
    return defaultErrorHandler(display, error);
}

}  // namespace

PrivateSession::PrivateSession() : runtime_(home_.text("run")) {
    for (const char* sub : {"run", "data", "cache", "config"}) fs::create_directories(home_ / sub);
    fs::permissions(runtime_, fs::perms::owner_all);
}

std::vector<std::string> PrivateSession::environment() const {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        auto name = entry.substr(0, entry.find('='));
        if (name == "HOME" || name.rfind("XDG_", 0) == 0 || name == "GSETTINGS_BACKEND") continue;
        out.push_back(entry);
    }
    out.push_back("HOME=" + home_.text());
    out.push_back("XDG_RUNTIME_DIR=" + runtime_);
    out.push_back("XDG_DATA_HOME=" + home_.text("data"));
    out.push_back("XDG_CACHE_HOME=" + home_.text("cache"));
    out.push_back("XDG_CONFIG_HOME=" + home_.text("config"));
    out.push_back("GSETTINGS_BACKEND=memory");
    out.push_back("NO_AT_BRIDGE=1");
    return out;
}

pid_t startProgram(const std::string& program, const std::vector<std::string>& environment,
                   const std::string& stdoutFile) {
    std::vector<std::string> env = environment;
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!stdoutFile.empty())
        posix_spawn_file_actions_addopen(&actions, 1, stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    int error = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds limit) {
    int status = 0;
    bool ended = eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
    if (!ended) return std::nullopt;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void killProgram(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

namespace {

// The window manager's selection, which goes with its connection: the root's
// _NET_SUPPORTING_WM_CHECK stays behind on a display where a killed window manager ran.
bool hasWindowManager(Display* display) {
    const std::string selection = "WM_S" + std::to_string(DefaultScreen(display));
    return XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False)) != None;
}

std::optional<long> cardinalOf(Display* display, Window window, const char* name, Atom wanted) {
    Atom property = XInternAtom(display, name, False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::optional<long> value;
    if (XGetWindowProperty(display, window, property, 0, 1, False, wanted, &type, &format, &count, &after, &data) ==
            Success &&
        count >= 1 && format == 32)
        value = reinterpret_cast<long*>(data)[0];
    if (data) XFree(data);
    return value;
}

}  // namespace

WindowManager::WindowManager(Display* display) {
    if (hasWindowManager(display)) return;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    started_ = startProgram("/usr/bin/openbox", env, "/dev/null");
    if (!eventually([&] { return hasWindowManager(display); }, std::chrono::seconds(10)))
        ADD_FAILURE() << "openbox did not take the window manager's selection within 10 s";
}

WindowManager::~WindowManager() { killProgram(started_); }

std::vector<Window> windowsOf(Display* display, pid_t pid) {
    std::vector<Window> found;
    // Clients are children of the root or, once framed by the window manager, of a frame.
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    XSync(display, False);
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return found;
    std::vector<Window> candidates(children, children + count);
    if (children) XFree(children);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        Window w = candidates[i];
        auto owner = cardinalOf(display, w, "_NET_WM_PID", XA_CARDINAL);
        if (owner && *owner == pid) {
            found.push_back(w);
            continue;
        }
        if (i < count) {  // one level below a frame
            Window* inner = nullptr;
            unsigned int innerCount = 0;
            if (XQueryTree(display, w, &root, &parent, &inner, &innerCount)) {
                candidates.insert(candidates.end(), inner, inner + innerCount);
                if (inner) XFree(inner);
            }
        }
    }
    // Only windows with a title: GTK's hidden leader window carries the pid as well.
    std::vector<Window> titled;
    for (Window w : found) {
        char* name = nullptr;
        if (XFetchName(display, w, &name) && name) {
            if (std::string(name).find("Borvant") != std::string::npos ||
                std::string(name).find("probe") != std::string::npos)
                titled.push_back(w);
            XFree(name);
        }
    }
    return titled;
}

long wmState(Display* display, Window window) {
    Atom state = XInternAtom(display, "WM_STATE", False);
    return cardinalOf(display, window, "WM_STATE", state).value_or(0);
}

OuterSize outerSize(Display* display, Window window) {
    Area frame = frameOf(display, window);
    return {int(frame.width), int(frame.height)};
}

Area frameOf(Display* display, Window window) {
    // The frame is the ancestor just below the root.
    Window root = 0, parent = 0, *children = nullptr, current = window;
    unsigned int count = 0;
    for (;;) {
        if (!XQueryTree(display, current, &root, &parent, &children, &count)) return {};
        if (children) XFree(children);
        if (parent == root || parent == 0) break;
        current = parent;
    }
    XWindowAttributes a{};
    XGetWindowAttributes(display, current, &a);
    return {a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width};
}

namespace {

bool hasStateAtom(Display* display, Window window, Atom wanted) {
    Atom property = XInternAtom(display, "_NET_WM_STATE", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(display, window, property, 0, 32, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        for (unsigned long i = 0; i < count; ++i) found |= reinterpret_cast<Atom*>(data)[i] == wanted;
    }
    if (data) XFree(data);
    return found;
}

}  // namespace

bool setMaximised(Display* display, Window window, bool maximised) {
    Atom vertical = XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    Atom horizontal = XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = maximised ? 1 : 0;  // _NET_WM_STATE_ADD or _REMOVE
    event.xclient.data.l[1] = static_cast<long>(vertical);
    event.xclient.data.l[2] = static_cast<long>(horizontal);
    event.xclient.data.l[3] = 1;  // from a normal application
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
    return eventually([&] { return hasStateAtom(display, window, vertical) == maximised; }, std::chrono::seconds(10));
}

std::vector<Window> popUpsOf(Display* display, pid_t pid) {
    std::vector<Window> found;
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    XSync(display, False);
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return found;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(display, children[i], &a)) continue;
        auto owner = cardinalOf(display, children[i], "_NET_WM_PID", XA_CARDINAL);
        if (a.override_redirect && a.map_state == IsViewable && owner && *owner == pid) found.push_back(children[i]);
    }
    if (children) XFree(children);
    return found;
}

bool answersPing(Display* display, Window window, std::chrono::milliseconds limit) {
    static long stamp = 0x5000'0000;  // far from the window manager's own pings
    const long mine = ++stamp;
    Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    Window root = DefaultRootWindow(display);
    // The answer goes to the root window, to those who watch its children.
    XWindowAttributes rootAttributes{};
    XGetWindowAttributes(display, root, &rootAttributes);
    XSelectInput(display, root, rootAttributes.your_event_mask | SubstructureNotifyMask);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(ping);
    event.xclient.data.l[1] = mine;
    event.xclient.data.l[2] = static_cast<long>(window);
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    bool answered = eventually(
        [&] {
            XEvent reply;
            while (XCheckTypedEvent(display, ClientMessage, &reply))
                if (reply.xclient.message_type == protocols && Atom(reply.xclient.data.l[0]) == ping &&
                    reply.xclient.data.l[1] == mine)
                    return true;
            return false;
        },
        limit);
    XSelectInput(display, root, rootAttributes.your_event_mask);
    XSync(display, True);  // drop what the watch collected
    return answered;
}

bool showsPage(Display* display, Window window) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display, window, &a) || a.map_state != IsViewable) return false;
    // Only the part on the screen can be read.
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    int left = std::max(0, -x), top = std::max(0, -y);
    int right = std::min(a.width, DisplayWidth(display, DefaultScreen(display)) - x);
    int bottom = std::min(a.height, DisplayHeight(display, DefaultScreen(display)) - y);
    if (right - left < 16 || bottom - top < 16) return false;
    XImage* image = XGetImage(display, window, left, top, unsigned(right - left), unsigned(bottom - top), AllPlanes,
                              ZPixmap);
    if (!image) return false;
    std::set<unsigned long> colours;
    for (int row = 0; row < image->height; row += 3)
        for (int column = 0; column < image->width; column += 3) colours.insert(XGetPixel(image, column, row));
    XDestroyImage(image);
    return colours.size() >= 16;  // anti-aliased text alone brings more
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace borvant::testing
