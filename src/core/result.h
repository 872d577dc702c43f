// A small result<T, E> shaped like std::expected, which GCC 12 in C++20 mode lacks.
// Swap for std::expected once the toolchain has it.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace vk {

// Gives an error a type of its own, so result can tell failure from success even where value and
// error are both std::string.
template <class E>
struct unexpected {
    E error;
};

template <class E>
unexpected<std::decay_t<E>> fail(E&& e) {
    return {std::forward<E>(e)};
}

// A literal picks this overload over the template, so the error owns its text instead of holding a
// const char*.
inline unexpected<std::string> fail(const char* e) { return {std::string(e)}; }

template <class T, class E = std::string>
class result {
public:
    using value_type = T;
    using error_type = E;

    result(T v) : v_(std::in_place_index<0>, std::move(v)) {}  // NOLINT(implicit)
    // Lets a function returning result<std::string> return a literal. Excluding result itself
    // matters for T = bool: copying a non-const failed result would otherwise go through operator
    // bool and become a success holding false.
    template <class U,
              std::enable_if_t<std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, result>, int> = 0>
    result(U&& u) : v_(std::in_place_index<0>, T(std::forward<U>(u))) {}  // NOLINT(implicit)
    template <class G>
    result(unexpected<G> e) : v_(std::in_place_index<1>, E(std::move(e.error))) {}  // NOLINT(implicit)

    bool has_value() const { return v_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    // Throws std::bad_variant_access when an error is held, as do * and ->, so test has_value()
    // first.
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & { return std::get<1>(v_); }
    const E& error() const& { return std::get<1>(v_); }

    template <class U>
    T value_or(U&& u) const& {
        return has_value() ? value() : T(std::forward<U>(u));
    }

private:
    // Index 0 is the value, 1 the error; access by index still works when T and E are the same
    // type.
    std::variant<T, E> v_;
};

// Default construction means success. Unlike the primary template, value() does not throw after a
// failure, and error() after a success returns a default-constructed E.
template <class E>
class result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    result() = default;
    template <class G>
    result(unexpected<G> e) : err_(E(std::move(e.error))), failed_(true) {}  // NOLINT(implicit)

    bool has_value() const { return !failed_; }
    explicit operator bool() const { return !failed_; }
    void value() const {}
    const E& error() const& { return err_; }
    E& error() & { return err_; }

private:
    E err_{};
    bool failed_ = false;
};

using status = result<void>;

}  // namespace vk
