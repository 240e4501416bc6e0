#pragma once
// The outcome of an operation that acts: a value, or an error text. Where the user reads it
// (a method of the page, a message box) the text is the feature's Chinese text; lower down
// it may be a reason in English for the log, which a caller passes on as it is
// (`failure()`), under its own prefix (`wrap`), or logs.
#include <optional>
#include <string>
#include <utility>

namespace borvant {

struct Error {
    std::string text;
};

inline Error fail(std::string text) { return Error{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Error error) : error_(std::move(error.text)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& value() const { return *value_; }
    T& value() { return *value_; }
    const std::string& error() const { return *error_; }
    // The error, to be passed on by a caller that fails the same way.
    Error failure() const { return Error{*error_}; }

private:
    std::optional<T> value_;
    std::optional<std::string> error_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error.text)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return *error_; }
    Error failure() const { return Error{*error_}; }

private:
    std::optional<std::string> error_;
};

// Passes a lower error on with the caller's prefix, as in "更新 user.ini 失败: " + lower text.
inline Error wrap(const std::string& prefix, const std::string& lower) { return Error{prefix + lower}; }

}  // namespace borvant
