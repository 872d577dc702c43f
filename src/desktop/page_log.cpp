/*
 * Forwards spdlog records to the pages: base_sink calls sink_it_ under its mutex, which maps the
 * level to a number and emits it with the message as one JSON event.
 */
#include "desktop/page_log.h"

#include <spdlog/sinks/base_sink.h>

#include <mutex>

#include "desktop/event_names.h"

namespace desktop {

namespace {

class PageLogSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Only a reference is kept, so the application handle must outlive the sink.
    explicit PageLogSink(AppHandle& app) : app_(app) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        // The page's own lines came from the page; sending them back would echo them twice.
        if (std::string_view(msg.logger_name.data(), msg.logger_name.size()) == "vostrelk_app_lib::webview") return;
        int level = 3;
        switch (msg.level) {
            case spdlog::level::trace:
                level = 1;
                break;
            case spdlog::level::debug:
                level = 2;
                break;
            case spdlog::level::info:
                level = 3;
                break;
            case spdlog::level::warn:
                level = 4;
                break;
            default:
                level = 5;
                break;
        }
        // The payload is a view into the record, so it is copied. The sink's formatter is not
        // applied: the page gets the bare message.
        std::string text(msg.payload.data(), msg.payload.size());
        (void)app_.emit(events::kLogRecord, json{{"level", level}, {"message", std::move(text)}});
    }
    void flush_() override {}

private:
    AppHandle& app_;
};

}  // namespace

std::shared_ptr<spdlog::sinks::sink> make_page_log_sink(AppHandle& app) { return std::make_shared<PageLogSink>(app); }

}  // namespace desktop
