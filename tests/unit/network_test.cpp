// The pieces of the network module that are rules rather than traffic: the winner rule,
// the key mask, the windowed measurement's figures and the `.npmrc` failures.
#include "commands/network/network.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "commands/network/internal.h"
#include "core/secrets.h"
#include "http_peer.h"
#include "test_home.h"

namespace net = commands::network;
using testing_support::HttpPeer;
using testing_support::PeerReply;

namespace {

// A positive speed settles the winner before latency is looked at: speeds {0, 100, 200} give index
// 2 although index 1 has the lowest latency. Equal speeds and equal latencies both go to the
// earlier input, so the order of the inputs is part of the result.
TEST(NetworkRules, WinnerByInputOrderAmongPositiveSpeedsElseLowestLatency) {
    struct Case {
        const char* name;
        std::vector<net::ProbeOutcome> outcomes;
        std::vector<double> speeds;
        std::size_t winner;
    } cases[] = {
        {"fastest wins", {{true, 30}, {true, 10}, {true, 20}}, {0, 100, 200}, 2},
        {"equal speeds: earlier input wins over lower latency", {{true, 50}, {true, 10}}, {100, 100}, 0},
        {"all zero: lowest latency", {{true, 30}, {true, 10}, {true, 20}}, {0, 0, 0}, 1},
        {"all zero, equal latencies: earlier wins", {{true, 20}, {true, 10}, {true, 10}}, {0, 0, 0}, 1},
        {"unreachable never wins", {{false, 0}, {true, 40}}, {0, 0}, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(net::detail::pick_winner(c.outcomes, c.speeds), c.winner) << c.name;
}

TEST(NetworkRules, KeyMask) {
    // Only the last four, and only of a key so long that they narrow down nothing.
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"", "****"},
        {"12345678", "****"},
        {"123456789", "****"},
        {"sk-0123456789abcdef", "****"},
        {"sk-0123456789abcdefg", "****defg"},
        {"密钥密钥密钥密钥密钥密钥密钥密钥密钥密钥", "****密钥密钥"},
    };
    // The limit lies between the two `sk-` keys: 19 characters are hidden whole, 20 show their
    // last four. The Chinese key shows four characters, which are twelve UTF-8 bytes, so the tail
    // must not be cut by bytes.
    for (const auto& [key, want] : keys) EXPECT_EQ(vk::secrets::key_hint(key), want) << key;
}

TEST(NetworkRules, WindowedMeasurementFigures) {
    HttpPeer peer;
    // 500 KiB end before the 1 MiB warm-up is over, so the speed of this body has to come from the
    // whole transfer.
    peer.route("/small", PeerReply{.body = std::string(500 * 1024, 's')});
    peer.route("/large", PeerReply{.generated_size = 4 * 1024 * 1024});
    peer.route("/denied", PeerReply{.status = 403, .body = "no"});
    peer.route("/empty", PeerReply{.body = ""});
    // The peer listens on the loopback address, so a proxy set on the machine must not be put in
    // between.
    auto client = vk::http::Client::create({.connect_timeout = std::chrono::seconds(3),
                                            .total_timeout = std::chrono::seconds(6),
                                            .user_agent = net::user_agent(),
                                            .ignore_proxies = true});
    ASSERT_TRUE(client.has_value());

    auto small = net::measure_windowed_throughput(*client, peer.url("/small"));
    EXPECT_TRUE(small.reachable);
    EXPECT_GT(small.speed_kbps, 0);
    EXPECT_TRUE(small.low_confidence);  // the window never opened

    auto large = net::measure_windowed_throughput(*client, peer.url("/large"));
    EXPECT_GT(large.speed_kbps, 0);
    EXPECT_FALSE(large.low_confidence);  // 3 MiB measured after a 1 MiB warm-up

    // Reachable means that an HTTP answer came, whatever its status. A 403 and an empty body both
    // count as reachable but give no speed, and zero speed is marked as low confidence.
    for (const char* p : {"/denied", "/empty"}) {
        auto m = net::measure_windowed_throughput(*client, peer.url(p));
        EXPECT_TRUE(m.reachable) << p;
        EXPECT_EQ(m.speed_kbps, 0) << p;
        EXPECT_TRUE(m.low_confidence) << p;
    }
    // Nobody listens on a closed port, so no answer arrives at all and latency stays 0 together
    // with speed. A latency of 0 therefore has to be read with `reachable`.
    auto none = net::measure_windowed_throughput(
        *client, "http://127.0.0.1:" + std::to_string(testing_support::closed_port()) + "/");
    EXPECT_FALSE(none.reachable);
    EXPECT_EQ(none.latency_ms, 0u);
    EXPECT_EQ(none.speed_kbps, 0);
}

TEST(NetworkRules, NpmrcFailuresNameTheirCause) {
    testing_support::TempHome h;
    // Writing a file below `dir.npmrc` makes that name a directory, so reading it as an existing
    // `.npmrc` fails.
    h.write("dir.npmrc/inner", "");
    auto dir = (h.home() / "dir.npmrc").string();
    auto r = net::write_registry_to_npmrc(dir, "https://r/");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().rfind("读取现有 .npmrc 失败: ", 0), 0u) << r.error();
    // The path would resolve to a plain `.npmrc` in the home folder, yet the `..` in it is enough
    // for a refusal. The message repeats the path as it was given, not normalized.
    auto bad = net::write_registry_to_npmrc((h.home() / "x/../.npmrc").string(), "https://r/");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), ".npmrc 路径非法（含相对穿越）: " + (h.home() / "x/../.npmrc").string());
}

}  // namespace
