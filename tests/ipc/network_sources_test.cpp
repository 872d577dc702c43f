// Deploy-source selection, the `.npmrc` line and the speed test through ipc-runner.
#include <gtest/gtest.h>

#include <filesystem>

#include "network_ipc.h"

using namespace network_ipc;
namespace stdfs = std::filesystem;

namespace {

// Drives the deploy-source choice and the speed test against a local HTTP peer, then compares the
// answers, the requests the peer recorded and the events emitted. Small builders make the calls,
// one run plays a list of them in order, and answers are read back by command and position. A
// route given a list of replies serves them in turn, so a source's first reply meets the probe and
// the next one the measurement. The two kinds of request are told apart by their Range header:
// bytes=0-0 for a probe, the first 16 MiB for a measurement.
const std::string kMeasureRange = "bytes=0-16777215";

// A null npmrc leaves npmrcPath out of the arguments altogether. sampleBytes is 1 here, yet the
// tests expect measurements to ask for the whole kMeasureRange, so the passed value is not used as
// the range length.
json select(const std::string& type, json candidates, const json& npmrc = nullptr) {
    json a{{"sourceType", type}, {"candidates", std::move(candidates)}, {"sampleBytes", 1}};
    if (!npmrc.is_null()) a["npmrcPath"] = npmrc;
    return call("select_best_deploy_source", a);
}

// Filters by Range because the probe hits the same path and would otherwise be counted as well.
// The recorded order is kept, so the first element is the earliest measurement.
std::vector<testing_support::RecordedRequest> measured(const HttpPeer& p, const std::string& path) {
    std::vector<testing_support::RecordedRequest> out;
    for (const auto& r : p.requests(path))
        if (r.header("Range") == kMeasureRange) out.push_back(r);
    return out;
}

// Latency decides who is measured, speed decides who wins. /a answers its probe last of three and
// drops out, although its body is not throttled. /b sends 100,000 bytes in ten chunks 100 ms
// apart, about a second in all, so /c wins despite the slower probe.
TEST(DeploySourceIpc, MeasuresOnlyTheTwoQuickestAndPicksTheFastest) {
    TempHome h;
    HttpPeer peer;
    // Probe latencies of about 2 s, 0 and 0.7 s in input order (all within the probe's 3 s limit),
    // far enough apart for a loaded machine; the measurement replies carry no delay. The
    // quickest is throttled to about 100 KB/s, the second is served at full speed.
    auto slow_probe = [](std::chrono::milliseconds d, PeerReply measure) {
        // The order matters: the delay must fall on the probe, or it would distort the measured
        // speed instead of the latency.
        return std::vector<PeerReply>{PeerReply{.body = "x", .head_delay = d}, std::move(measure)};
    };
    peer.route("/a", slow_probe(2000ms, PeerReply{.body = std::string(200'000, 'a')}));
    peer.route(
        "/b",
        slow_probe(0ms, PeerReply{.body = std::string(100'000, 'b'), .chunk_bytes = 10'000, .chunk_interval = 100ms}));
    peer.route("/c", slow_probe(700ms, PeerReply{.body = std::string(400'000, 'c')}));
    // Both candidate shapes are covered: two objects and one positional array of url, eventId and
    // sampleUrl. The blanks around the second url must be trimmed, which the probed list shows
    // below.
    auto r =
        run_ipc(h, {select("npm", {{{"url", "https://a.example/"}, {"eventId", 1}, {"sampleUrl", peer.url("/a")}},
                                   {{"url", " https://b.example/ "}, {"eventId", 2}, {"sampleUrl", peer.url("/b")}},
                                   json::array({"https://c.example/", 3, peer.url("/c")})})});
    auto ok = r.answer("select_best_deploy_source")["ok"];
    ASSERT_TRUE(ok.is_object()) << r.answer("select_best_deploy_source").dump();
    EXPECT_EQ(ok["url"], "https://c.example/");
    EXPECT_EQ(ok["sampleUrl"], peer.url("/c"));
    EXPECT_EQ(ok["eventId"], 3);
    EXPECT_EQ(ok["sourceType"], "npm");
    EXPECT_TRUE(ok["npmrcWritten"].is_null());
    EXPECT_GT(ok["speedKbps"].get<double>(), 0.0);
    ASSERT_EQ(ok["probed"].size(), 3u);
    // The probed list keeps the input order, not the latency order: /b was the quickest and still
    // sits at index 1.
    EXPECT_EQ(ok["probed"][1]["url"], "https://b.example/");
    // Never measured, so its speed stays at zero.
    EXPECT_EQ(ok["probed"][0]["speedKbps"], 0.0);
    EXPECT_GT(ok["probed"][1]["speedKbps"].get<double>(), 0.0);
    // The expected list is not alphabetical, so this pins the order in which the answer's keys are
    // written as well as their presence.
    std::vector<std::string> keys;
    for (auto it = ok.begin(); it != ok.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"url", "sampleUrl", "eventId", "sourceType", "latencyMs", "speedKbps",
                                              "npmrcWritten", "probed"}));

    EXPECT_TRUE(measured(peer, "/a").empty());
    auto mb = measured(peer, "/b"), mc = measured(peer, "/c");
    ASSERT_EQ(mb.size(), 1u);
    ASSERT_EQ(mc.size(), 1u);
    EXPECT_LT(mb[0].at, mc[0].at);  // one after the other, quickest first
    // Holds for probes and measurements alike. Asking for identity keeps a server from compressing
    // the body, which would make the byte count differ from the content size.
    for (const auto& q : peer.requests()) {
        EXPECT_EQ(q.header("Accept-Encoding"), "identity");
        EXPECT_EQ(q.header("User-Agent"), "npm/10.9.0 node/v22.14.0 darwin x64");
        EXPECT_TRUE(q.header("Range") == "bytes=0-0" || q.header("Range") == kMeasureRange);
    }
    auto logs = r.events("deploy:log");
    ASSERT_GE(logs.size(), 2u);
    EXPECT_EQ(logs[0]["line"], "[源择优] 开始 npm 择优，候选数: 3");
    // Only the beginning is compared, because the latency and what follows vary from run to run.
    EXPECT_EQ(logs[1]["line"].get<std::string>().rfind("[源择优] 命中 npm 源: url=https://c.example/, latency=", 0),
              0u);
}

// The quickest two that answer, /missing and /forbidden, are measured and both give zero because
// of their error status. The tie goes to the lower latency, so about 0 s beats 0.7 s.
TEST(DeploySourceIpc, ZeroSpeedsFallBackToTheLowestLatency) {
    TempHome h;
    HttpPeer peer;
    // Probe latencies 0.7 s, 2 s and 0: gaps a loaded machine cannot blur.
    peer.route("/forbidden",
               std::vector<PeerReply>{PeerReply{.status = 403, .head_delay = 700ms}, PeerReply{.status = 403}});
    // One reply in the list is enough for both requests to this path: the probe and the
    // measurement each get the 404.
    peer.route("/missing", std::vector<PeerReply>{PeerReply{.status = 404}});
    peer.route("/empty", std::vector<PeerReply>{PeerReply{.body = "", .head_delay = 2000ms}, PeerReply{.body = ""}});
    auto r = run_ipc(h, {select("npm", {{{"url", "https://f/"}, {"eventId", 1}, {"sampleUrl", peer.url("/forbidden")}},
                                        {{"url", "https://e/"}, {"eventId", 2}, {"sampleUrl", peer.url("/empty")}},
                                        {{"url", "https://m/"}, {"eventId", 3}, {"sampleUrl", peer.url("/missing")}},
                                        {{"url", "https://x/"}, {"eventId", 4}, {"sampleUrl", closed_url()}}})});
    auto ok = r.answer("select_best_deploy_source")["ok"];
    ASSERT_TRUE(ok.is_object()) << r.answer("select_best_deploy_source").dump();
    EXPECT_EQ(ok["url"], "https://m/");  // 404 is reachable and the quickest
    EXPECT_EQ(ok["speedKbps"], 0.0);
    EXPECT_EQ(ok["probed"][3]["reachable"], false);
    EXPECT_EQ(ok["probed"][3]["latencyMs"], 0);
    EXPECT_EQ(measured(peer, "/missing").size(), 1u);
    EXPECT_EQ(measured(peer, "/forbidden").size(), 1u);
    // With its 2 s probe it is the third of the reachable sources and so is not measured.
    EXPECT_TRUE(measured(peer, "/empty").empty());
}

// Six calls, read back by index: an empty list, a blank url, two unreachable sources, then an
// eventId that is fractional, absent, and 2^64-1, which does not fit a signed 64-bit integer. The
// first three fail during selection, the last three while the arguments are parsed.
TEST(DeploySourceIpc, ErrorsAndMalformedCandidates) {
    TempHome h;
    HttpPeer peer;
    auto c1 = closed_url("/one"), c2 = closed_url("/two");
    auto r =
        run_ipc(h, {select("npm", json::array()), json{{"wait", true}},
                    select("pypi", {{{"url", "  "}, {"eventId", 1}}}), json{{"wait", true}},
                    select("npm", {{{"url", c1}, {"eventId", 1}}, {{"url", "x"}, {"eventId", 2}, {"sampleUrl", c2}}}),
                    json{{"wait", true}}, select("npm", {{{"url", peer.url("/p")}, {"eventId", 1.5}}}),
                    json{{"wait", true}}, select("npm", {{{"url", peer.url("/p")}}}), json{{"wait", true}},
                    select("npm", {{{"url", peer.url("/p")}, {"eventId", 18446744073709551615u}}})});
    EXPECT_EQ(r.answer("select_best_deploy_source", 0)["err"], "没有可用的 npm 部署源候选（含有效 URL 的候选为空）");
    EXPECT_EQ(r.answer("select_best_deploy_source", 1)["err"], "没有可用的 pypi 部署源候选（含有效 URL 的候选为空）");
    // The message names the addresses actually tried: the first candidate has no sampleUrl, so its
    // url appears, while the second shows c2 rather than its url "x".
    EXPECT_EQ(r.answer("select_best_deploy_source", 2)["err"],
              "所有 npm 部署源候选均不可达（已尝试: " + c1 + ", " + c2 + "）");
    for (int i : {3, 4, 5}) {
        auto e = r.answer("select_best_deploy_source", i)["err"].get<std::string>();
        EXPECT_EQ(e.rfind("invalid args `candidates` for command `select_best_deploy_source`: ", 0), 0u) << e;
    }
    EXPECT_TRUE(peer.requests().empty());  // nothing probed for a malformed list
}

TEST(DeploySourceIpc, RewritesTheNpmrcRegistryLine) {
    TempHome h;
    HttpPeer peer;
    peer.route("/s", PeerReply{.body = "x"});
    // Only the first two lines count as the registry setting, with or without spaces. The tab
    // before the equals sign, the longer key and the scoped key must survive.
    h.write("proj/.npmrc",
            "registry=https://old/\r\n  registry = https://spaced/\r\nregistry\t=tab-stays\r\nregistryx=stays\r\n"
            "@scope:registry=https://scoped/\r\n  always-auth=true\r\n");
    auto npmrc = (h.home() / "proj/.npmrc").string();
    // Neither folder of this path exists yet, so the write has to create them.
    auto fresh = (h.home() / "new/dir/.npmrc").string();
    auto cand = [&](const std::string& url) {
        return json::array({{{"url", url}, {"eventId", 9}, {"sampleUrl", "  "}}});
    };
    // A blank sampleUrl probes the url itself.
    auto r = run_ipc(h, {select("npm", cand(peer.url("/s") + "///"), npmrc), json{{"wait", true}},
                         select("npm", cand(peer.url("/s")), fresh), json{{"wait", true}},
                         select("NPM", cand(peer.url("/s")), (h.home() / "upper/.npmrc").string()),
                         json{{"wait", true}}, select("npm", cand(peer.url("/s"))), json{{"wait", true}},
                         select("npm", cand(peer.url("/s")), (h.home() / "a/../.npmrc").string())});
    auto first = r.answer("select_best_deploy_source", 0)["ok"];
    EXPECT_EQ(first["npmrcWritten"], npmrc);
    // The trailing slashes stay in the probed address and are dropped only from the line written
    // to the file.
    EXPECT_EQ(first["sampleUrl"], peer.url("/s") + "///");
    // The old registry lines are gone, the new one is appended at the end, and every CRLF has
    // become a plain LF.
    EXPECT_EQ(h.read("proj/.npmrc"),
              "registry\t=tab-stays\nregistryx=stays\n@scope:registry=https://scoped/\n  always-auth=true\nregistry=" +
                  peer.url("/s") + "\n");
    EXPECT_EQ(r.answer("select_best_deploy_source", 1)["ok"]["npmrcWritten"], fresh);
    EXPECT_EQ(h.read("new/dir/.npmrc"), "registry=" + peer.url("/s") + "\n");
    // The type is compared by exact case: "NPM" still gets a winner but writes nothing, not even
    // the folder.
    EXPECT_TRUE(r.answer("select_best_deploy_source", 2)["ok"]["npmrcWritten"].is_null());
    EXPECT_FALSE(stdfs::exists(h.home() / "upper"));
    EXPECT_TRUE(r.answer("select_best_deploy_source", 3)["ok"]["npmrcWritten"].is_null());
    // A refused path does not fail the selection; it shows only as a null npmrcWritten and a
    // warning in the log.
    EXPECT_TRUE(r.answer("select_best_deploy_source", 4)["ok"]["npmrcWritten"].is_null());
    bool warned = false;
    for (const auto& e : r.events("deploy:log"))
        warned |= e["line"] == "[源择优] ⚠️ 写入 .npmrc 失败: .npmrc 路径非法（含相对穿越）: " +
                                   (h.home() / "a/../.npmrc").string();
    EXPECT_TRUE(warned);
}

// Each sampleUrl is reachable, so the selection succeeds and only the write is refused.
TEST(DeploySourceIpc, RefusesARegistryLineThatCouldChangeWhatNpmRuns) {
    TempHome h;
    HttpPeer peer;
    peer.route("/s", PeerReply{.body = "x"});
    const std::string before = "registry=https://kept/\n";
    h.write(".npmrc", before);
    auto npmrc = (h.home() / ".npmrc").string();
    std::vector<json> in;
    // A line break inside the url would begin a second .npmrc setting, here script-shell, which
    // names the shell npm runs scripts with. The others cover a lone carriage return, a scheme
    // other than http or https, and a control character.
    for (std::string bad : {"https://r.example/\nscript-shell=/tmp/evil", "https://r.example/\rx=1", "file:///etc/",
                            "https://r.example/\x01"}) {
        in.push_back(
            select("npm", json::array({{{"url", bad}, {"eventId", 1}, {"sampleUrl", peer.url("/s")}}}), npmrc));
        in.push_back(json{{"wait", true}});
    }
    auto r = run_ipc(h, in);
    for (int i = 0; i < 4; ++i) {
        auto a = r.answer("select_best_deploy_source", i);
        ASSERT_TRUE(a.contains("ok")) << a.dump();
        EXPECT_TRUE(a["ok"]["npmrcWritten"].is_null()) << i;
    }
    // The old registry line must remain too, so a refusal may not come after that line has been
    // removed from the file.
    EXPECT_EQ(h.read(".npmrc"), before);
    int warnings = 0;
    for (const auto& e : r.events("deploy:log"))
        warnings += e["line"].get<std::string>().rfind("[源择优] ⚠️ 写入 .npmrc 失败: ", 0) == 0;
    EXPECT_EQ(warnings, 4);
}

// A null fallbacks value omits fallbackUrls. sampleBytes is 0, and the request is still expected
// to carry kMeasureRange.
json speed(const std::string& url, const json& fallbacks = nullptr, int timeout = 1000) {
    json a{{"url", url}, {"timeoutMs", timeout}, {"sampleBytes", 0}};
    if (!fallbacks.is_null()) a["fallbackUrls"] = fallbacks;
    return call("test_network_speed", a);
}

TEST(SpeedTestIpc, FirstPositiveSpeedEndsTheTest) {
    TempHome h;
    HttpPeer peer;
    peer.route("/fast", PeerReply{.body = std::string(40'000, 'f')});
    auto r = run_ipc(h, {speed(peer.url("/fast"), json::array({peer.url("/never")}))});
    auto ok = r.answer("test_network_speed")["ok"];
    EXPECT_EQ(ok["reachable"], true);
    EXPECT_GT(ok["speed_kbps"].get<double>(), 0.0);
    EXPECT_TRUE(peer.requests("/never").empty());
    auto urls = keyed(r, "network.speed_test_url");
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0]["line"], "[测速] Primary URL #1: " + peer.url("/fast"));
    // Comparing the dumped text also fixes the order of the parameters.
    EXPECT_EQ(urls[0]["i18n_params"].dump(),
              json({{"label", "Primary URL"}, {"index", 1}, {"url", peer.url("/fast")}}).dump());
    EXPECT_TRUE(keyed(r, "network.speed_test_retry").empty());
    auto results = keyed(r, "network.speed_test_result");
    ASSERT_EQ(results.size(), 1u);
    // A small body never opens a window: low confidence, still a positive speed.
    auto line = results[0]["line"].get<std::string>();
    EXPECT_EQ(line.rfind("[测速] reachable=true, speed=", 0), 0u) << line;
    EXPECT_NE(line.find(" (low_conf)"), std::string::npos) << line;
    EXPECT_EQ(results[0]["i18n_params"]["low_confidence"], true);
    auto summary = keyed(r, "network.speed_test_summary");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0]["line"].get<std::string>().rfind("[测速] 结果: reachable=true, speed=", 0), 0u);
    auto req = peer.requests("/fast");
    // Unlike the source selection, this command sends no separate probe: a single request gives
    // both reachability and speed.
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0].header("Range"), kMeasureRange);
}

// Each address gets two attempts before the next one is tried. The first call runs through closed,
// 404 and closed; the 404 makes it reachable at speed zero, and the closed address after it must
// not overwrite that. The second call shows a retry rescuing the same address.
TEST(SpeedTestIpc, FallsBackAndRetriesAndKeepsTheLastAnsweringAddress) {
    TempHome h;
    HttpPeer peer;
    peer.route("/404", PeerReply{.status = 404});
    peer.route("/flaky", std::vector<PeerReply>{PeerReply{.status = 500}, PeerReply{.body = std::string(10'000, 'y')}});
    auto r = run_ipc(h, {speed(closed_url(), json::array({peer.url("/404"), closed_url()})), json{{"wait", true}},
                         speed(peer.url("/flaky"))});
    auto first = r.answer("test_network_speed", 0)["ok"];
    EXPECT_EQ(first["reachable"], true);
    EXPECT_EQ(first["speed_kbps"], 0.0);
    EXPECT_EQ(peer.requests("/404").size(), 2u);
    auto results = keyed(r, "network.speed_test_result");
    // Per address two measurement lines (the summary has its own key); the 404's second attempt gives the latency.
    ASSERT_GE(results.size(), 6u);
    // One summary for each of the first call's three addresses, plus one for /flaky, whose two
    // attempts share it.
    EXPECT_EQ(keyed(r, "network.speed_test_summary").size(), 3u + 1u);
    // Indexes 0 and 1 belong to the first closed address, 2 and 3 to the 404, so 3 is its second
    // attempt.
    EXPECT_EQ(results[3]["i18n_params"]["reachable"], true);
    EXPECT_EQ(first["latency_ms"], results[3]["i18n_params"]["latency"]);
    auto urls = keyed(r, "network.speed_test_url");
    ASSERT_GE(urls.size(), 3u);
    EXPECT_EQ(urls[1]["line"], "[测速] Fallback URL #2: " + peer.url("/404"));
    auto retries = keyed(r, "network.speed_test_retry");
    // The events of both calls are collected together, so /flaky adds its own retry to the three
    // of the first call.
    ASSERT_GE(retries.size(), 3u);
    EXPECT_EQ(retries[0]["line"], "[测速] 第2次重试...");
    EXPECT_EQ(retries[0]["i18n_params"]["attempt"], 2);

    auto second = r.answer("test_network_speed", 1)["ok"];
    EXPECT_EQ(second["reachable"], true);
    EXPECT_GT(second["speed_kbps"].get<double>(), 0.0);
    EXPECT_EQ(peer.requests("/flaky").size(), 2u);
}

}  // namespace
