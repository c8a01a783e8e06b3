#pragma once

// The one result type of the project: a value, or an error whose message is what the user sees.
// (g++ 12 has no std::expected.)

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace quillon {

struct Error {
    std::string message;
};

inline Error fail(std::string message) { return Error{std::move(message)}; }

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_data(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_data(std::in_place_index<1>, std::move(error)) {}

    bool has_value() const { return m_data.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { return std::get<0>(m_data); }
    const T& value() const& { return std::get<0>(m_data); }
    T&& value() && { return std::get<0>(std::move(m_data)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const& { return std::get<1>(m_data); }
    Error&& error() && { return std::get<1>(std::move(m_data)); }
    const std::string& message() const { return error().message; }

    // Spelled out so that every place which drops an error can be found with grep.
    T value_or(T fallback) && { return has_value() ? std::move(value()) : std::move(fallback); }

private:
    std::variant<T, Error> m_data;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)), m_failed(true) {}

    bool has_value() const { return !m_failed; }
    explicit operator bool() const { return has_value(); }
    void value() const {}
    const Error& error() const& { return m_error; }
    Error&& error() && { return std::move(m_error); }
    const std::string& message() const { return m_error.message; }

private:
    Error m_error;
    bool m_failed = false;
};

inline Result<void> ok() { return {}; }

} // namespace quillon

// Propagates the error of `expr` to the caller, or yields its value. Keeps happy paths linear.
#define QTRY(expr)                                                                                 \
    ({                                                                                             \
        auto&& qtry_result_ = (expr);                                                              \
        if (!qtry_result_)                                                                         \
            return ::quillon::Error{std::move(qtry_result_).error()};                              \
        std::move(qtry_result_).value();                                                           \
    })

// Propagates the error of `expr` with `prefix` put before its message.
#define QTRY_PREFIX(prefix, expr)                                                                  \
    ({                                                                                             \
        auto&& qtry_result_ = (expr);                                                              \
        if (!qtry_result_)                                                                         \
            return ::quillon::Error{std::string(prefix) + qtry_result_.message()};                 \
        std::move(qtry_result_).value();                                                           \
    })
