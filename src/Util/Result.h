#pragma once

#include <QString>

#include <utility>
#include <variant>

// A failure reported as a value: every operation that can fail returns one of these instead of throwing across a
// module boundary. The text is what the user or the log sees.
struct Failure {
    QString text;
};

// A value or a failure.
template <typename T> class Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Failure failure) : state_(std::move(failure)) {}

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return std::get<T>(state_); }
    T& value() & { return std::get<T>(state_); }
    T&& value() && { return std::get<T>(std::move(state_)); }
    const T& operator*() const& { return value(); }
    const T* operator->() const { return &value(); }

    // The failure's text; empty for a value.
    QString error() const { return ok() ? QString() : std::get<Failure>(state_).text; }

private:
    std::variant<T, Failure> state_;
};

// Success without a value.
struct Done {};
using Status = Result<Done>;
inline Status done() {
    return Done{};
}
