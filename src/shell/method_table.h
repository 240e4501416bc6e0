#pragma once
// The named methods the page may call: JSON arguments in, a JSON result or an error text out.
// bindMethod adapts an ordinary C++ function (taking std::string, int, bool or
// std::vector<std::string>, returning a value, nothing, or a Result) to that form.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace borvant::shell {

struct MethodReply {
    nlohmann::json value;               // null for methods without a result
    std::optional<std::string> error;   // set when the call fails
};

using Method = std::function<MethodReply(const nlohmann::json& args)>;

class MethodTable {
public:
    void add(const std::string& name, Method method) { methods_[name] = std::move(method); }

    // Unknown names and ill-typed arguments fail like a method error, never throw.
    MethodReply call(const std::string& name, const nlohmann::json& args) const;

private:
    std::map<std::string, Method> methods_;
};

namespace detail {

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<Result<T>> : std::true_type {};

template <class R>
MethodReply toReply(R&& r) {
    using Plain = std::decay_t<R>;
    if constexpr (IsResult<Plain>::value) {
        if (!r.ok()) return {nullptr, r.error()};
        if constexpr (std::is_same_v<Plain, Result<void>>) return {nullptr, std::nullopt};
        else return {nlohmann::json(r.value()), std::nullopt};
    } else {
        return {nlohmann::json(std::forward<R>(r)), std::nullopt};
    }
}

template <class F, class... Args, std::size_t... I>
MethodReply invoke(F& f, const nlohmann::json& args, std::index_sequence<I...>) {
    if (!args.is_array() || args.size() != sizeof...(Args))
        return {nullptr, "参数个数不正确"};
    std::tuple<std::decay_t<Args>...> values;
    try {
        ((std::get<I>(values) = args.at(I).template get<std::decay_t<Args>>()), ...);
    } catch (const nlohmann::json::exception&) {
        return {nullptr, "参数类型不正确"};
    }
    if constexpr (std::is_void_v<std::invoke_result_t<F&, Args...>>) {
        std::apply(f, values);
        return {nullptr, std::nullopt};
    } else {
        return toReply(std::apply(f, values));
    }
}

template <class T>
struct Signature : Signature<decltype(&T::operator())> {};
template <class C, class R, class... A>
struct Signature<R (C::*)(A...) const> { using Args = std::tuple<A...>; };
template <class C, class R, class... A>
struct Signature<R (C::*)(A...)> { using Args = std::tuple<A...>; };

template <class F, class Tuple>
struct Binder;
template <class F, class... A>
struct Binder<F, std::tuple<A...>> {
    static Method make(F f) {
        return [f = std::move(f)](const nlohmann::json& args) mutable {
            return invoke<F, A...>(f, args, std::index_sequence_for<A...>{});
        };
    }
};

}  // namespace detail

// bindMethod([&](std::string code) { return app.LinkStock(code); })
template <class F>
Method bindMethod(F f) {
    return detail::Binder<F, typename detail::Signature<F>::Args>::make(std::move(f));
}

}  // namespace borvant::shell
