// The cost of masking on the log path: a line through the application's logger (which masks
// every known secret first, with a watched vostrelk.json and a few remembered secrets) against
// the same line through a plain spdlog logger with the same pattern, in alternating pairs.
//
//   log_mask_bench [--pairs N] [--warmup N]
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>

#include <chrono>
#include <cstdio>
#include <mutex>

#include "bench_pairs.h"
#include "commands/vostrelk_sdk/config.h"
#include "core/logging.h"
#include "core/secrets.h"
#include "test_home.h"

namespace {

constexpr int kLines = 20000;

// Formats every line as the file target does and throws it away.
class FormattingSink final : public spdlog::sinks::base_sink<std::mutex> {
protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t buf;
        formatter_->format(msg, buf);
        bytes_ += buf.size();
    }
    void flush_() override {}

private:
    std::size_t bytes_ = 0;
};

std::shared_ptr<FormattingSink> sink() {
    auto s = std::make_shared<FormattingSink>();
    s->set_formatter(std::make_unique<spdlog::pattern_formatter>("[%Y-%m-%d][%H:%M:%S][%n][%^%l%$] %v"));
    return s;
}

bench::Sample ns_per_line(spdlog::logger& log) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kLines; ++i)
        log.info("[runner] 命令执行成功: cmd=vostrelk channels status --probe --json, 耗时={}s, stdout_len={}", 0.4, i);
    const auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    return {ns / kLines};
}

}  // namespace

int main(int argc, char** argv) {
    auto opts = bench::pair_options(argc, argv);
    testing_support::TempHome h;
    h.apply_to_process();
    h.write(".vostrelk/vostrelk.json",
            R"({"gateway":{"port":20001,"auth":{"mode":"token","token":"0123456789abcdef0123456789abcdef0123"}},)"
            R"("models":{"providers":{"custom":{"apiKey":"sk-bench-key-000111222333"}}}})");
    // Read once as the application does, which also brings the configuration's watch into this
    // program: without it the masking step here watched no file at all.
    if (!commands::vostrelk_sdk::config::read_vostrelk_json()) return 1;
    for (const char* s : {"ut-bench-user-token-1", "mt-bench-management-2", "123456:bench-channel-3"})
        vk::secrets::remember(s);

    vk::log::init({.log_dir = {}, .to_stdout = false});
    vk::log::add_sink(sink());
    auto ours = vk::log::get("vostrelk_app_lib::bench");

    auto fan = std::make_shared<spdlog::sinks::dist_sink_mt>();
    fan->add_sink(sink());
    spdlog::logger plain("vostrelk_app_lib::bench", fan);
    plain.set_level(spdlog::level::info);

    auto samples = bench::run_pairs(
        {{"masked", [&] { return ns_per_line(*ours); }}, {"plain", [&] { return ns_per_line(plain); }}}, opts);
    bench::print_ratio("log line, masked / plain spdlog", bench::column(samples[0]), bench::column(samples[1]),
                       "ns/line");
    return 0;
}
