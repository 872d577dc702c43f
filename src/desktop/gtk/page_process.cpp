// The part of the application that runs inside each web process of its windows, loaded there by
// WebKit. With the engine on the C library's allocator (workarounds.h,
// `system_allocator_for_own_pages`), memory a page frees stays with the process: the C library gives
// back the top of its heap by itself, but a free stretch between live blocks only when asked. After
// 100,000 deploy lines the web process kept about 80 MB that way, a minute after the page had let
// them go; asked, it kept 7. So a thread of ours asks every 20 seconds. A request with nothing to
// give back costs well under a millisecond; it runs off the page's thread, because a large return
// takes a few milliseconds and the page must not wait for it.
#include <malloc.h>
#include <webkit2/webkit-web-extension.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace {

constexpr auto kGiveBackEvery = std::chrono::seconds(20);

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
    static std::once_flag started;
    std::call_once(started, [] {
        std::thread([] {
            for (;;) {
                std::this_thread::sleep_for(kGiveBackEvery);
                (void)malloc_trim(0);
            }
        }).detach();
    });
}
