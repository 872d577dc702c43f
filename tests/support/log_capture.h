// Captures the application log of this process while it lives.
#pragma once

#include <spdlog/sinks/ostream_sink.h>

#include <memory>
#include <sstream>
#include <string>

#include "core/logging.h"

namespace testing_support {

class LogCapture {
public:
    LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)) { vk::log::add_sink(sink_); }
    ~LogCapture() { vk::log::remove_sink(sink_); }
    std::string text() const { return out_.str(); }
    bool has(const std::string& s) const { return text().find(s) != std::string::npos; }

private:
    std::ostringstream out_;
    spdlog::sink_ptr sink_;
};

}  // namespace testing_support
