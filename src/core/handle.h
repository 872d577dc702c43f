// Owning handles for the C resources of the libraries we use: a pointer released by the
// library's own function, or a plain value (a descriptor) with a value that means none. Nothing
// here includes a library: the release function is named where the handle type is.
//
//   using Easy = vk::unique_handle<CURL, curl_easy_cleanup>;
//   Easy easy(curl_easy_init());
//   vk::unique_fd fd(::open(path, O_RDONLY | O_CLOEXEC));
#pragma once

#include <memory>
#include <utility>

namespace vk {

// Calls the release function on a non-null pointer; what it answers (fclose's status, say)
// has no one to go to.
template <auto Release>
struct release_with {
    template <typename T>
    void operator()(T* p) const noexcept {
        if (p) (void)Release(p);
    }
};

template <typename T, auto Release>
using unique_handle = std::unique_ptr<T, release_with<Release>>;

// A handle that is a value rather than a pointer, `None` when it holds nothing. A destructor or
// `reset` drops the release function's answer; `close` releases now and hands the answer back,
// for the callers to whom a failed release matters (a file whose last write fails at its close).
template <typename T, auto Release, T None>
class unique_value {
public:
    unique_value() = default;
    explicit unique_value(T v) noexcept : v_(v) {}
    ~unique_value() { reset(); }
    unique_value(unique_value&& o) noexcept : v_(o.release()) {}
    unique_value& operator=(unique_value&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    unique_value(const unique_value&) = delete;
    unique_value& operator=(const unique_value&) = delete;

    T get() const noexcept { return v_; }
    bool valid() const noexcept { return v_ != None; }
    explicit operator bool() const noexcept { return valid(); }
    // Gives up ownership without releasing.
    T release() noexcept { return std::exchange(v_, None); }
    // Releases the current handle (if any) and takes `v`.
    void reset(T v = None) noexcept {
        if (v_ != None && v_ != v) (void)Release(v_);
        v_ = v;
    }
    // Releases now; what the release function answered, or its answer's empty value when there
    // was nothing to release.
    auto close() noexcept {
        using Answer = decltype(Release(v_));
        if (v_ == None) return Answer{};
        return Release(std::exchange(v_, None));
    }

private:
    T v_ = None;
};

// Closes a descriptor: 0, or the errno value of close()'s failure.
int close_descriptor(int fd) noexcept;

// An open file descriptor, closed when it goes.
using unique_fd = unique_value<int, close_descriptor, -1>;

}  // namespace vk
