// Owning handles for the C resources of the libraries we use: a pointer released by the
// library's own function. Nothing here includes a library: the release function is named
// where the handle type is. Descriptors are `vk::fs::UniqueFd` (fsutil.h).
//
//   using Easy = vk::unique_handle<CURL, curl_easy_cleanup>;
//   Easy easy(curl_easy_init());
#pragma once

#include <memory>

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

}  // namespace vk
