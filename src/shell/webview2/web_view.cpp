#include "shell/webview2/web_view.h"

#include <cstdio>
#include <optional>

#include <shlwapi.h>

#include "base/environment.h"
#include "base/log.h"
#include "base/text.h"
#include "base/utf16_win.h"
#include "platform/process/elevation.h"
#include "shell/page_resource.h"
#include "shell/view_policy.h"
#include "shell/webview2/com_object.h"
#include "shell/webview2/webview2_interfaces.h"

namespace borvant::shell::webview2 {
namespace {

using EnvironmentCreated = Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                    iidEnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>;
using ControllerCreated = Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                   iidControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>;
using ScriptAdded = Callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                             iidAddScriptCompletedHandler, HRESULT, LPCWSTR>;
using MessageReceived = Callback<ICoreWebView2WebMessageReceivedEventHandler, iidWebMessageReceivedEventHandler,
                                 ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>;
using ResourceRequested = Callback<ICoreWebView2WebResourceRequestedEventHandler,
                                   iidWebResourceRequestedEventHandler, ICoreWebView2*,
                                   ICoreWebView2WebResourceRequestedEventArgs*>;
using NavigationStarting = Callback<ICoreWebView2NavigationStartingEventHandler, iidNavigationStartingEventHandler,
                                    ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>;
using NewWindowRequested = Callback<ICoreWebView2NewWindowRequestedEventHandler, iidNewWindowRequestedEventHandler,
                                    ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>;
using PermissionRequested = Callback<ICoreWebView2PermissionRequestedEventHandler,
                                     iidPermissionRequestedEventHandler, ICoreWebView2*,
                                     ICoreWebView2PermissionRequestedEventArgs*>;
using ProcessFailed = Callback<ICoreWebView2ProcessFailedEventHandler, iidProcessFailedEventHandler, ICoreWebView2*,
                               ICoreWebView2ProcessFailedEventArgs*>;

const char* const browserArgumentsVariable = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";

// COREWEBVIEW2_PROCESS_FAILED_KIND as the view policy names it.
ProcessFailure failureOf(int kind) {
    switch (kind) {
    case processFailedBrowserExited: return ProcessFailure::BrowserExited;
    case processFailedRenderExited: return ProcessFailure::RenderExited;
    case processFailedRenderUnresponsive: return ProcessFailure::RenderUnresponsive;
    default: return ProcessFailure::Other;
    }
}

// COREWEBVIEW2_PERMISSION_KIND as the view policy names it. Microsoft's header and reference
// as read here publish no values for LocalNetwork and LoopbackNetwork (SDK 1.0.4402.50), so
// no value maps to them yet and every request keeps the runtime's default; the policy is
// ready for the day the two values are written here.
PermissionKind permissionKindOf(int) { return PermissionKind::Other; }

int permissionStateOf(PermissionAnswer answer) {
    switch (answer) {
    case PermissionAnswer::Allow: return permissionStateAllow;
    case PermissionAnswer::Deny: return permissionStateDeny;
    case PermissionAnswer::Default: break;
    }
    return permissionStateDefault;
}

template <class Handler, class Subscribe>
HRESULT subscribe(Handler* handler, Subscribe&& add) {
    EventToken token{};
    HRESULT added = add(handler, &token);
    handler->Release();
    return added;
}

// "WebView2 environment creation failed: 0x80070005 Access is denied." — the code in hex and
// the system's own text for it, so that a report from the field names the cause.
std::string describe(const std::string& step, HRESULT result) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    return "WebView2 " + step + " failed: " + code + " " + systemErrorText(static_cast<DWORD>(result));
}

wchar_t* taskCopy(const std::wstring& text) {
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy) std::copy(text.c_str(), text.c_str() + text.size() + 1, copy);
    return copy;
}

// The options the runtime reads while it creates the environment. Normally they carry no
// browser arguments: the runtime reads WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS, which the
// process sets at start, and a second copy here would pass every argument twice. An elevated
// process's runtime ignores the variable, so then the arguments come here instead (and the
// variable is out of the runtime's sight meanwhile). The target version is the runtime's own,
// which it always satisfies.
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions, iidEnvironmentOptions> {
public:
    EnvironmentOptions(std::wstring targetVersion, std::wstring arguments)
        : arguments_(std::move(arguments)), targetVersion_(std::move(targetVersion)) {}

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return give(arguments_, value); }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return take(arguments_, value); }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return give(language_, value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return take(language_, value); }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return give(targetVersion_, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        return take(targetVersion_, value);
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (!allow) return E_POINTER;
        *allow = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }

private:
    static HRESULT give(const std::wstring& text, LPWSTR* value) {
        if (!value) return E_POINTER;
        *value = taskCopy(text);
        return *value ? S_OK : E_OUTOFMEMORY;
    }
    static HRESULT take(std::wstring& text, LPCWSTR value) {
        text = value ? value : L"";
        return S_OK;
    }

    std::wstring arguments_, language_, targetVersion_;
};

// "https://borvant.example/index.html?x#y" → "/index.html"
std::wstring pathOf(std::wstring_view uri) {
    std::wstring origin = widen(pageOrigin);
    if (uri.substr(0, origin.size()) != origin) return {};
    std::wstring_view rest = uri.substr(origin.size());
    auto end = rest.find_first_of(L"?#");
    return std::wstring(rest.substr(0, end));
}

}  // namespace


struct WebView::State {
    HWND window = nullptr;
    PageSetup setup;
    HMODULE library = nullptr;
    CreateEnvironmentEntry entry = nullptr;
    std::wstring runtimeVersion, userDataFolder;
    int runtimeKind = 0;
    Held<ICoreWebView2Environment> environment;
    Held<ICoreWebView2Controller> controller;
    Held<ICoreWebView2> view;
    std::vector<std::string> waitingMessages;
    bool failed = false;
    bool pageUp = false;  // the page posted since it was last opened
    int unresponsiveReports = 0;  // "stopped answering" reports since the page last posted
    bool shownOnce = false;       // the page was opened once: later failures leave the program up
    std::optional<std::string> hiddenArguments;  // the variable, while an elevated runtime starts

    // Before the page was ever shown the program cannot run; after, a view that cannot be made
    // again stays down while the bridge and the tray run on, and the close button asks natively.
    void failWith(const std::string& error) {
        if (shownOnce) return logLine(error + "; the view stays down");
        if (failed) return;
        failed = true;
        if (setup.onFailure) setup.onFailure(error);
    }

    // Asks the runtime for an environment; the steps go on in environmentReady.
    HRESULT startEnvironment(std::weak_ptr<State> self) {
        std::wstring arguments;
        if (platform::runsElevated()) {
            hiddenArguments = environmentValue(browserArgumentsVariable);
            if (hiddenArguments) {
                arguments = widen(*hiddenArguments);
                SetEnvironmentVariableW(widen(browserArgumentsVariable).c_str(), nullptr);
                logLine("The program runs elevated: the view's browser arguments go through its options");
            }
        }
        auto* options = new EnvironmentOptions(runtimeVersion, std::move(arguments));
        auto* handler = new EnvironmentCreated([self](HRESULT r, ICoreWebView2Environment* e) {
            if (auto state = self.lock()) return state->environmentReady(r, e, self);
            return S_OK;
        });
        HRESULT started = entry(TRUE, runtimeKind, userDataFolder.c_str(), options, handler);
        handler->Release();
        options->Release();
        if (FAILED(started)) restoreArguments();
        return started;
    }

    // The Tdx the tool starts later inherits the variable again.
    void restoreArguments() {
        if (hiddenArguments) setEnvironment(browserArgumentsVariable, *hiddenArguments);
        hiddenArguments.reset();
    }

    HRESULT environmentReady(HRESULT result, ICoreWebView2Environment* created, std::weak_ptr<State> self) {
        restoreArguments();
        if (FAILED(result) || !created) {
            failWith(describe("environment creation", FAILED(result) ? result : E_POINTER));
            return S_OK;
        }
        environment = Held<ICoreWebView2Environment>::share(created);
        auto* handler = new ControllerCreated([self](HRESULT r, ICoreWebView2Controller* c) {
            if (auto state = self.lock()) return state->controllerReady(r, c, self);
            return S_OK;
        });
        HRESULT started = environment->CreateCoreWebView2Controller(window, handler);
        handler->Release();
        if (FAILED(started)) failWith(describe("controller creation", started));
        return S_OK;
    }

    HRESULT controllerReady(HRESULT result, ICoreWebView2Controller* created, std::weak_ptr<State> self) {
        if (FAILED(result) || !created) {
            failWith(describe("controller creation", FAILED(result) ? result : E_POINTER));
            return S_OK;
        }
        controller = Held<ICoreWebView2Controller>::share(created);
        HRESULT got = controller->get_CoreWebView2(view.receive());
        if (FAILED(got) || !view) {
            failWith(describe("view lookup", FAILED(got) ? got : E_POINTER));
            return S_OK;
        }
        RECT client{};
        GetClientRect(window, &client);
        controller->put_Bounds(client);
        controller->put_IsVisible(!IsIconic(window));
        // A file or link dropped on the window would navigate the page away.
        Held<ICoreWebView2Controller4> dropControl;
        if (SUCCEEDED(controller->QueryInterface(iidController4, reinterpret_cast<void**>(dropControl.receive()))) &&
            dropControl)
            dropControl->put_AllowExternalDrop(FALSE);
        applySettings();

        HRESULT added = subscribe(new MessageReceived([self](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            if (auto state = self.lock()) state->messageArrived(args);
            return S_OK;
        }), [&](auto* h, EventToken* t) { return view->add_WebMessageReceived(h, t); });
        if (FAILED(added)) return failWith(describe("message subscription", added)), S_OK;

        added = subscribe(new ResourceRequested([self](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            if (auto state = self.lock()) state->serve(args);
            return S_OK;
        }), [&](auto* h, EventToken* t) { return view->add_WebResourceRequested(h, t); });
        if (FAILED(added)) return failWith(describe("resource subscription", added)), S_OK;
        added = view->AddWebResourceRequestedFilter(widen(std::string(pageOrigin) + "/*").c_str(),
                                                    webResourceContextAll);
        if (FAILED(added)) return failWith(describe("resource filter", added)), S_OK;

        added = subscribe(new NavigationStarting([self](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            if (auto state = self.lock()) state->navigationStarting(args);
            return S_OK;
        }), [&](auto* h, EventToken* t) { return view->add_NavigationStarting(h, t); });
        if (FAILED(added)) return failWith(describe("navigation subscription", added)), S_OK;
        added = subscribe(new NewWindowRequested([self](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            if (auto state = self.lock()) state->newWindowRequested(args);
            return S_OK;
        }), [&](auto* h, EventToken* t) { return view->add_NewWindowRequested(h, t); });
        if (FAILED(added)) return failWith(describe("new-window subscription", added)), S_OK;
        added = subscribe(new PermissionRequested([self](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
            if (auto state = self.lock()) state->permissionRequested(args);
            return S_OK;
        }), [&](auto* h, EventToken* t) { return view->add_PermissionRequested(h, t); });
        if (FAILED(added)) return failWith(describe("permission subscription", added)), S_OK;
        added = subscribe(new ProcessFailed([self](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            if (auto state = self.lock()) state->processFailed(args, self);
            return S_OK;
        }), [&](auto* h, EventToken* t) { return view->add_ProcessFailed(h, t); });
        if (FAILED(added)) return failWith(describe("process-failure subscription", added)), S_OK;

        // The page is opened only once the host script is in place, so it runs first.
        auto* scriptAdded = new ScriptAdded([self](HRESULT r, LPCWSTR) {
            if (auto state = self.lock()) state->scriptInPlace(r);
            return S_OK;
        });
        added = view->AddScriptToExecuteOnDocumentCreated(widen(setup.hostScript).c_str(), scriptAdded);
        scriptAdded->Release();
        if (FAILED(added)) failWith(describe("host script injection", added));
        return S_OK;
    }

    // An application's view, not a browser's: no browser menu, status bar, zoom, DevTools
    // (outside development builds) or browser keys (reload, print, find, zoom, DevTools).
    void applySettings() {
        Held<ICoreWebView2Settings> settings;
        if (FAILED(view->get_Settings(settings.receive())) || !settings) {
            logLine("The view's settings could not be read; it keeps the runtime's defaults");
            return;
        }
        settings->put_AreDefaultContextMenusEnabled(FALSE);
        settings->put_IsStatusBarEnabled(FALSE);
        settings->put_IsZoomControlEnabled(FALSE);
        settings->put_AreDevToolsEnabled(setup.devTools ? TRUE : FALSE);
        Held<ICoreWebView2Settings3> keys;
        if (SUCCEEDED(settings->QueryInterface(iidSettings3, reinterpret_cast<void**>(keys.receive()))) && keys)
            keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
    }

    void openPage() {
        HRESULT opened = view->Navigate(widen(std::string(pageOrigin) + "/").c_str());
        if (FAILED(opened)) failWith(describe("navigation", opened));
    }

    void scriptInPlace(HRESULT result) {
        if (FAILED(result)) return failWith(describe("host script injection", result));
        openPage();
        shownOnce = !failed;
        for (const auto& message : std::exchange(waitingMessages, {})) view->PostWebMessageAsString(widen(message).c_str());
    }

    void navigationStarting(ICoreWebView2NavigationStartingEventArgs* args) {
        TaskText uri;
        if (FAILED(args->get_Uri(uri.receive()))) return;
        std::string address = narrow(uri.get());
        NavigationAnswer answer = answerTopNavigation(address, pageOrigin);
        if (answer == NavigationAnswer::Proceed) {
            pageUp = false;  // the page opens again: until it posts, the close button asks natively
            return;
        }
        args->put_Cancel(TRUE);
        if (answer == NavigationAnswer::OpenInBrowser) {
            logLine("The page's navigation to " + address + " was cancelled; it opens in the default browser");
            if (setup.openInBrowser) setup.openInBrowser(address);
        } else {
            logLine("The page's navigation to " + address + " was cancelled");
        }
    }

    void newWindowRequested(ICoreWebView2NewWindowRequestedEventArgs* args) {
        TaskText uri;
        args->put_Handled(TRUE);  // never a window of the runtime's own
        if (FAILED(args->get_Uri(uri.receive()))) return;
        std::string address = narrow(uri.get());
        // The runtime blocks no pop-ups: a window no click asked for (a script's loop of
        // window.open) would open the browser again and again.
        BOOL clicked = FALSE;
        if (FAILED(args->get_IsUserInitiated(&clicked)) || !clicked) {
            logLine("A new window for " + address + " that no click asked for was refused");
            return;
        }
        if (answerNewWindow(address) == NewWindowAnswer::OpenInBrowser) {
            logLine("A new window for " + address + " opens in the default browser");
            if (setup.openInBrowser) setup.openInBrowser(address);
        } else {
            logLine("A new window for " + address + " was refused");
        }
    }

    void permissionRequested(ICoreWebView2PermissionRequestedEventArgs* args) {
        TaskText uri;
        int kind = 0;
        if (FAILED(args->get_Uri(uri.receive())) || FAILED(args->get_PermissionKind(&kind))) return;
        std::string address = narrow(uri.get());
        PermissionAnswer answer = answerPermission(permissionKindOf(kind), address, pageOrigin, setup.trustedOrigins);
        if (answer != PermissionAnswer::Default) args->put_State(permissionStateOf(answer));
        logLine("Permission " + std::to_string(kind) + " for " + address + ": " + shell::describe(answer));
    }

    void processFailed(ICoreWebView2ProcessFailedEventArgs* args, std::weak_ptr<State> self) {
        int kind = -1;
        if (FAILED(args->get_ProcessFailedKind(&kind))) return;
        ProcessFailure failure = failureOf(kind);
        int reports = failure == ProcessFailure::RenderUnresponsive ? ++unresponsiveReports : 1;
        Recovery recovery = recoveryFor(failure, reports);
        logLine(std::string("The view failed (process failure ") + std::to_string(kind) + "): " +
                shell::describe(failure) +
                (recovery == Recovery::ReloadPage     ? "; the page opens again"
                 : recovery == Recovery::RecreateView ? "; the view is made again"
                                                      : ""));
        if (recovery == Recovery::ReloadPage) {
            pageUp = false;
            unresponsiveReports = 0;
            openPage();
        } else if (recovery == Recovery::RecreateView) {
            recreate(self);
        }
    }

    // Every object of the old view is dead: closed and let go, then an environment again.
    void recreate(std::weak_ptr<State> self) {
        pageUp = false;
        if (controller) controller->Close();
        view.reset();
        controller.reset();
        environment.reset();
        HRESULT started = startEnvironment(self);
        if (FAILED(started)) failWith(describe("environment creation", started));
    }

    void messageArrived(ICoreWebView2WebMessageReceivedEventArgs* args) {
        TaskText source, message;
        if (FAILED(args->get_Source(source.receive()))) return;
        if (FAILED(args->TryGetWebMessageAsString(message.receive()))) return;  // only texts are calls
        std::string origin = originOf(narrow(source.get()));
        if (origin == pageOrigin) {
            pageUp = true;
            unresponsiveReports = 0;
        }
        if (setup.onMessage) setup.onMessage(narrow(message.get()), origin.empty() ? "(unnamed)" : origin);
    }

    void serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
        Held<ICoreWebView2WebResourceRequest> request;
        TaskText uri;
        if (FAILED(args->get_Request(request.receive())) || !request || FAILED(request->get_Uri(uri.receive())))
            return;
        std::wstring path = pathOf(uri.get());
        bool isPage = isPagePath(narrow(path));
        Held<IStream> content(isPage ? SHCreateMemStream(reinterpret_cast<const BYTE*>(setup.page.data()),
                                                         static_cast<UINT>(setup.page.size()))
                                     : nullptr);
        Held<ICoreWebView2WebResourceResponse> response;
        HRESULT made = environment->CreateWebResourceResponse(
            content.get(), isPage ? 200 : 404, isPage ? L"OK" : L"Not Found",
            isPage ? widen(std::string("Content-Type: ") + pageContentType + "\r\nCache-Control: no-store").c_str()
                   : L"Content-Type: text/plain; charset=utf-8",
            response.receive());
        if (SUCCEEDED(made) && response) args->put_Response(response.get());
    }
};

WebView::WebView(std::shared_ptr<State> state) : state_(std::move(state)) {}

WebView::~WebView() {
    if (state_->controller) state_->controller->Close();
}

Result<std::unique_ptr<WebView>> WebView::create(HWND window, const platform::WebViewRuntime& runtime,
                                                 const std::string& userDataFolder, PageSetup setup) {
    auto state = std::make_shared<State>();
    state->window = window;
    state->setup = std::move(setup);

    // The client's own dependencies are looked for in its folder first.
    state->library = LoadLibraryExW(widen(runtime.library).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!state->library)
        return fail(describe("client library loading (" + runtime.library + ")", HRESULT_FROM_WIN32(GetLastError())));
    state->entry = reinterpret_cast<CreateEnvironmentEntry>(
        reinterpret_cast<void*>(GetProcAddress(state->library, createEnvironmentEntryName)));
    if (!state->entry)
        return fail(describe("client library entry lookup (" + runtime.library + ")", HRESULT_FROM_WIN32(GetLastError())));

    state->runtimeVersion = widen(runtime.version);
    state->userDataFolder = widen(userDataFolder);
    state->runtimeKind = runtime.fixedVersion ? 1 : 0;  // a fixed-version folder, or the installed runtime
    HRESULT started = state->startEnvironment(state);
    if (FAILED(started)) return fail(describe("environment creation", started));
    return std::unique_ptr<WebView>(new WebView(std::move(state)));
}

void WebView::deliver(const std::string& text) {
    if (state_->view) state_->view->PostWebMessageAsString(widen(text).c_str());
    else state_->waitingMessages.push_back(text);
}

void WebView::fitTo(const RECT& clientArea) {
    if (state_->controller) state_->controller->put_Bounds(clientArea);
}

void WebView::setVisible(bool visible) {
    if (state_->controller) state_->controller->put_IsVisible(visible);
}

void WebView::windowMoved() {
    if (state_->controller) state_->controller->NotifyParentWindowPositionChanged();
}

void WebView::focus() {
    if (state_->controller) state_->controller->MoveFocus(0);  // programmatic
}

bool WebView::showing() const { return state_->pageUp; }

}  // namespace borvant::shell::webview2
