#pragma once
// Small helpers for the COM objects the host hands to the WebView2 runtime (its completion
// and event handlers, its options) and for holding the runtime's own objects.
#include <atomic>
#include <functional>
#include <utility>

#include <unknwn.h>
#include <windows.h>

namespace borvant::shell::webview2 {

// IUnknown for an object that implements one interface; it deletes itself on the last Release.
template <class Interface, const IID& interfaceId>
class ComObject : public Interface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (!object) return E_POINTER;
        if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, interfaceId)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual ~ComObject() = default;

private:
    std::atomic<ULONG> references_{1};
};

// A handler whose one method, Invoke, calls a function. Created with one reference, which
// the creator gives up with Release once it has handed the handler over.
template <class Interface, const IID& interfaceId, class... Args>
class Callback final : public ComObject<Interface, interfaceId> {
public:
    explicit Callback(std::function<HRESULT(Args...)> function) : function_(std::move(function)) {}
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

private:
    std::function<HRESULT(Args...)> function_;
};

// Holds one reference to a runtime object and releases it.
template <class T>
class Held {
public:
    Held() = default;
    explicit Held(T* object) : object_(object) {}  // takes over a reference
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Held(Held&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Held& operator=(Held&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    ~Held() { reset(); }

    static Held share(T* object) {  // adds a reference of its own
        if (object) object->AddRef();
        return Held(object);
    }
    void reset() {
        if (object_) object_->Release();
        object_ = nullptr;
    }
    T** receive() {  // for out-parameters
        reset();
        return &object_;
    }
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

// A text the runtime returned in task memory.
class TaskText {
public:
    TaskText() = default;
    TaskText(const TaskText&) = delete;
    TaskText& operator=(const TaskText&) = delete;
    ~TaskText() { CoTaskMemFree(text_); }
    LPWSTR* receive() { return &text_; }
    const wchar_t* get() const { return text_ ? text_ : L""; }

private:
    LPWSTR text_ = nullptr;
};

}  // namespace borvant::shell::webview2
