// Growth of get_channels_status with the number of channels: the stand-in tool prints a status
// document of 10,000 and of 100,000 channels and the command answers it through ipc-runner in a
// fresh HOME, as the page asks for it. Each pair runs both sizes; the ratio within a pair is the
// growth for ten times the channels (linear work gives about 10).
//
//   channels_status_bench [--pairs N] [--warmup N]
#include <chrono>
#include <cstdio>
#include <string>

#include "bench_pairs.h"
#include "core/process.h"
#include "fake_tool.h"
#include "test_home.h"

using namespace testing_support;
using clock_type = std::chrono::steady_clock;

namespace {

// Keys in the tool's order, which is not sorted: the answer keeps it.
std::string status_document(int channels) {
    std::string meta, states, accounts;
    for (int i = channels; i > 0; --i) {
        const std::string id = "c" + std::to_string(i);
        const char* sep = i > 1 ? "," : "";
        meta += "{\"id\":\"" + id + "\",\"label\":\"Channel " + id + "\"}" + sep;
        states += "\"" + id + "\":{\"configured\":true,\"running\":" + (i % 2 ? "true" : "false") +
                  ",\"connected\":false}" + sep;
        accounts += "\"" + id + "\":[{\"accountId\":\"a" + id + "\"}]" + sep;
    }
    return "probing...\n{\"channelMeta\":[" + meta + "],\"channels\":{" + states + "},\"channelAccounts\":{" +
           accounts + "}}\n";
}

struct World {
    TempHome h;
    FakeTool tool{h};
    explicit World(int channels) {
        tool.deploy();
        tool.scenario({{"channels status --probe --json", {{"stdout", status_document(channels)}}}});
    }
};

// Milliseconds from the call to its answer, or nothing when the answer was no status document.
bench::Sample answer_ms(const World& w) {
    const std::string in = json{{"cmd", "get_channels_status"}}.dump() + "\n";
    vk::proc::Spec s;
    s.argv = {VK_IPC_RUNNER};
    s.env = w.h.env();
    s.cwd = w.h.home().string();
    s.stdin_data = in;
    s.timeout = std::chrono::seconds(300);
    s.max_capture = std::size_t{1} << 30;  // the whole answer, to check it is the document
    const auto start = clock_type::now();
    auto r = vk::proc::run(s);
    const double ms = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
    if (!r || !r->success()) return {};
    if (r->out.find("\"ok\":{\"channelMeta\"") == std::string::npos) return {};
    return {ms};
}

}  // namespace

int main(int argc, char** argv) {
    auto o = bench::pair_options(argc, argv);
    std::fprintf(stderr, "preparing the status documents...\n");
    World small(10'000), large(100'000);
    auto samples = bench::run_pairs(
        {{"10k channels", [&] { return answer_ms(small); }}, {"100k channels", [&] { return answer_ms(large); }}}, o);
    const auto a = bench::column(samples[0]), b = bench::column(samples[1]);
    bench::print_figure("get_channels_status, 10,000 channels", a, "ms");
    bench::print_figure("get_channels_status, 100,000 channels", b, "ms");
    bench::print_ratio("get_channels_status 100k / 10k channels (growth for 10x)", b, a, "ms", 15.0);
    return 0;
}
