#pragma once
// A value or an error that carries its text. Errors stay records until the boundary (an answer,
// a log entry, a line on standard error) turns them into text.
#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace plivand {

enum class ErrorKind {
    invalid_input,  // the caller's text can never work
    not_found,      // nothing by that name was found
    system,         // the operating system refused; the text is the system error text
};

struct Error {
    ErrorKind kind;
    std::string text;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return std::get<0>(state_); }
    const T& value() const& { assert(ok()); return std::get<0>(state_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }

    const Error& error() const& { assert(!ok()); return std::get<1>(state_); }
    Error&& error() && { assert(!ok()); return std::get<1>(std::move(state_)); }

private:
    std::variant<T, Error> state_;
};

// For operations that yield nothing but may fail.
struct Done {};
using Status = Result<Done>;
inline Status success() { return Done{}; }

}  // namespace plivand
