#include "shell/webview2/web_view.h"

#include <cstdio>

#include <shlwapi.h>

#include "platform/environment.h"
#include "platform/system_error_win.h"
#include "platform/utf16_win.h"
#include "shell/page_resource.h"
#include "shell/webview2/com_object.h"
#include "shell/webview2/webview2_interfaces.h"

namespace borvant::shell::webview2 {
namespace {

using platform::narrow;
using platform::widen;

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

// "WebView2 environment creation failed: 0x80070005 Access is denied." — the code in hex and
// the system's own text for it, so that a report from the field names the cause.
std::string describe(const std::string& step, HRESULT result) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    return "WebView2 " + step + " failed: " + code + " " + platform::systemErrorText(static_cast<DWORD>(result));
}

wchar_t* taskCopy(const std::wstring& text) {
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy) std::copy(text.c_str(), text.c_str() + text.size() + 1, copy);
    return copy;
}

// The options the runtime reads while it creates the environment. They carry no browser
// arguments: the runtime reads WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS, which the process sets
// at start, and a second copy here would pass every argument twice. The target version is
// the runtime's own, which it always satisfies.
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions, iidEnvironmentOptions> {
public:
    explicit EnvironmentOptions(std::wstring targetVersion) : targetVersion_(std::move(targetVersion)) {}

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

std::string originOf(const std::string& address) {
    auto scheme = address.find("://");
    if (scheme == std::string::npos) return address;
    return address.substr(0, address.find_first_of("/?#", scheme + 3));
}

struct WebView::State {
    HWND window = nullptr;
    PageSetup setup;
    HMODULE library = nullptr;
    Held<ICoreWebView2Environment> environment;
    Held<ICoreWebView2Controller> controller;
    Held<ICoreWebView2> view;
    std::vector<std::string> waitingMessages;
    bool failed = false;

    void failWith(const std::string& error) {
        if (failed) return;
        failed = true;
        if (setup.onFailure) setup.onFailure(error);
    }

    HRESULT environmentReady(HRESULT result, ICoreWebView2Environment* created, std::weak_ptr<State> self) {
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

        EventToken token{};
        auto* messages = new MessageReceived([self](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            if (auto state = self.lock()) state->messageArrived(args);
            return S_OK;
        });
        HRESULT added = view->add_WebMessageReceived(messages, &token);
        messages->Release();
        if (FAILED(added)) return failWith(describe("message subscription", added)), S_OK;

        auto* resources = new ResourceRequested([self](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            if (auto state = self.lock()) state->serve(args);
            return S_OK;
        });
        added = view->add_WebResourceRequested(resources, &token);
        resources->Release();
        if (FAILED(added)) return failWith(describe("resource subscription", added)), S_OK;
        added = view->AddWebResourceRequestedFilter(widen(std::string(pageOrigin) + "/*").c_str(),
                                                    webResourceContextAll);
        if (FAILED(added)) return failWith(describe("resource filter", added)), S_OK;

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

    void scriptInPlace(HRESULT result) {
        if (FAILED(result)) return failWith(describe("host script injection", result));
        HRESULT opened = view->Navigate(widen(std::string(pageOrigin) + "/").c_str());
        if (FAILED(opened)) return failWith(describe("navigation", opened));
        for (const auto& message : std::exchange(waitingMessages, {})) view->PostWebMessageAsString(widen(message).c_str());
    }

    void messageArrived(ICoreWebView2WebMessageReceivedEventArgs* args) {
        TaskText source, message;
        if (FAILED(args->get_Source(source.receive()))) return;
        if (FAILED(args->TryGetWebMessageAsString(message.receive()))) return;  // only texts are calls
        std::string origin = originOf(narrow(source.get()));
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
    auto entry = reinterpret_cast<CreateEnvironmentEntry>(
        reinterpret_cast<void*>(GetProcAddress(state->library, createEnvironmentEntryName)));
    if (!entry)
        return fail(describe("client library entry lookup (" + runtime.library + ")", HRESULT_FROM_WIN32(GetLastError())));

    auto* options = new EnvironmentOptions(widen(runtime.version));
    std::weak_ptr<State> self = state;
    auto* handler = new EnvironmentCreated([self](HRESULT r, ICoreWebView2Environment* e) {
        if (auto s = self.lock()) return s->environmentReady(r, e, self);
        return S_OK;
    });
    int runtimeKind = runtime.fixedVersion ? 1 : 0;  // a fixed-version folder, or the installed runtime
    HRESULT started = entry(TRUE, runtimeKind, widen(userDataFolder).c_str(), options, handler);
    handler->Release();
    options->Release();
    if (FAILED(started)) return fail(describe("environment creation", started));
    return std::unique_ptr<WebView>(new WebView(std::move(state)));
}

void WebView::postMessage(const std::string& text) {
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

}  // namespace borvant::shell::webview2
