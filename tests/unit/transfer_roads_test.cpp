// Every road that takes a body from a peer goes through the one transfer loop, so each
// meets a broken peer the same way: a cut, a silence, a body over its bound, a wrong digest
// or an error status is a failure with the road's own text, and nothing half-written is
// left where the real file or folder is.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "commands/member/member.h"
#include "commands/network/network.h"
#include "commands/network/transfer.h"
#include "commands/pelvask/provider.h"
#include "commands/popup/popup.h"
#include "commands/upgrade/upgrade.h"
#include "commands/vinfo/vinfo.h"
#include "core/digest.h"
#include "http_peer.h"
#include "recording_app.h"
#include "skills_registry.h"
#include "test_home.h"

namespace net = commands::network;
namespace provider = commands::pelvask::provider;
namespace stdfs = std::filesystem;
using testing_support::HttpPeer;
using testing_support::PeerReply;

namespace {

constexpr std::uint64_t kSkillBound = 512 * 1024;  // above the faults' bodies
const std::string kVinfoKey = "0123456789abcdef";

struct Outcome {
    bool ok = false;
    std::string error;
};
template <class R>
Outcome outcome_of(const R& r) {
    if (r) return {true, {}};
    return {false, r.error()};
}

std::string names_in(const stdfs::path& dir) {
    std::string out;
    if (!stdfs::exists(dir)) return out;
    for (const auto& e : stdfs::directory_iterator(dir)) out += e.path().filename().string() + " ";
    return out;
}

std::string slurp(const stdfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class TransferRoads : public ::testing::Test {
protected:
    void SetUp() override {
        net::reset_file_download_cancel();
        home.vars["VK_DOWNLOAD_IDLE_MS"] = "1000";
        home.vars["VOSTRELK_VINFO_URL"] = peer.url("/vinfo");
        home.vars["VOSTRELK_VINFO_SECRET"] = kVinfoKey;
        home.vars["VOSTRELK_ACCOUNT_API_BASE"] = peer.url("/account");
        home.apply_to_process();
        stdfs::create_directories(downloads);
        stdfs::create_directories(skills / "s");
        std::ofstream(skills / "s/SKILL.md") << old_body;
    }

    // An older file at the destination stays as it was, or (the update's own rule after a
    // digest it does not match) is gone; nothing else is left in its folder.
    void expect_old_file_or_none(const std::string& name) {
        const auto dest = downloads / name;
        if (stdfs::exists(dest)) {
            EXPECT_EQ(slurp(dest), old_body) << name;
        }
        for (const auto& e : stdfs::directory_iterator(downloads)) {
            const auto n = e.path().filename().string();
            EXPECT_TRUE(n == "node.tar.gz" || n == "installer.dmg") << "left behind: " << n;
        }
    }
    void restore_old_files() {
        for (const char* n : {"node.tar.gz", "installer.dmg"}) std::ofstream(downloads / n) << old_body;
        std::ofstream(skills / "s/SKILL.md") << old_body;
    }

    provider::OfficialProvider skills_provider() const {
        provider::Settings s;
        s.api_base = peer.url("/api/v1");
        s.download_endpoint = peer.url("/road");
        s.retry_base = std::chrono::milliseconds(1);
        s.max_archive_bytes = kSkillBound;
        return provider::OfficialProvider(s.api_base, s);
    }

    testing_support::TempHome home;
    testing_support::RecordingApp app;
    HttpPeer peer;
    stdfs::path downloads = home.home() / "dl";
    stdfs::path skills = home.home() / ".vostrelk/workspace/skills";
    const std::string old_body = "the good old file";
};

struct Road {
    const char* name;
    // Runs the road against the peer's "/road" (or the service's own path on the peer);
    // a road that checks a digest expects that of `digest_of`.
    std::function<Outcome(const std::string& digest_of)> run;
    // The body that the road takes as a success, when the road has a plain one.
    std::optional<std::string> good_body;
    bool checks_digest = false;
    std::uint64_t bound = 0;  // 0: a file without a bound of its size
    // Checked after every failure: nothing half-written in the place of the real thing.
    std::function<void()> nothing_half_written = [] {};
};

TEST_F(TransferRoads, EveryRoadMeetsABrokenPeerTheSameWay) {
    const std::string road_url = peer.url("/road");
    auto p = skills_provider();
    const std::vector<Road> roads = {
        {"deploy download",
         [&](const std::string& d) {
             return outcome_of(net::download_to_file(app, road_url, (downloads / "node.tar.gz").string(),
                                                     testing_support::sha256_hex(d), 2));
         },
         "payload", true, 0, [&] { expect_old_file_or_none("node.tar.gz"); }},
        {"self-update download",
         [&](const std::string& d) {
             auto r = commands::upgrade::download_update(app, road_url, (downloads / "installer.dmg").string(),
                                                         vk::crypto::Digest::hex_of(vk::crypto::Algorithm::md5, d));
             return r ? Outcome{true, {}} : Outcome{false, r.error().code_text() + " " + r.error().detail};
         },
         "payload", true, 0, [&] { expect_old_file_or_none("installer.dmg"); }},
        {"skill archive", [&](const std::string&) { return outcome_of(p.download_and_install("s")); },
         testing_support::skill_zip({{"SKILL.md", "# S"}}), false, kSkillBound,
         [&] {
             EXPECT_EQ(slurp(skills / "s/SKILL.md"), old_body);
             EXPECT_EQ(names_in(skills), "s ");
             for (const auto& e : stdfs::directory_iterator(home.root() / "tmp"))
                 EXPECT_NE(e.path().filename().string().rfind("pelvask_skill_", 0), 0u) << e.path();
         }},
        {"speed sample", [&](const std::string&) { return outcome_of(net::download_no_save(app, road_url, 2, {})); },
         "payload"},
        {"manifest", [&](const std::string&) { return outcome_of(net::fetch_cdn_manifest(road_url)); }, "payload",
         false, net::kBodyInMemoryLimit},
        {"popup configuration",
         [&](const std::string&) { return outcome_of(commands::popup::fetch_popup_config(road_url)); }, "payload",
         false, net::kBodyInMemoryLimit},
        {"skill readme", [&](const std::string&) { return outcome_of(p.get_readme("s")); }, "payload", false,
         net::kBodyInMemoryLimit},
        {"update information",
         [&](const std::string&) {
             auto r = commands::vinfo::check_update_vinfo({.s = "app", .v = "1.0.0"});
             return r ? Outcome{true, {}} : Outcome{false, r.error().detail};
         },
         std::nullopt, false, net::kBodyInMemoryLimit},
        {"account service",
         [&](const std::string&) { return outcome_of(commands::member::get_base_info("pcid", "token")); }, std::nullopt,
         false, net::kBodyInMemoryLimit},
    };

    struct Fault {
        const char* name;
        std::function<PeerReply(const Road&)> reply;
        std::function<bool(const Road&)> applies;
        std::string error;  // in the road's failure text; empty: the road succeeds
        std::string digest_of = "payload";
    };
    auto always = [](const Road&) { return true; };
    auto over = [](const Road& r, bool chunked) {
        return PeerReply{.generated_size = r.bound + 1, .chunk_bytes = 256 * 1024, .chunked = chunked};
    };
    const std::vector<Fault> faults = {
        {"whole", [](const Road& r) { return PeerReply{.body = *r.good_body}; },
         [](const Road& r) { return r.good_body.has_value(); }, ""},
        {"cut with its length promised",
         [](const Road&) { return PeerReply{.generated_size = 200'000, .chunk_bytes = 10'000, .abort_after = 50'000}; },
         always, "transfer closed with"},
        {"cut in chunks",
         [](const Road&) {
             return PeerReply{.generated_size = 200'000, .chunk_bytes = 10'000, .chunked = true, .abort_after = 50'000};
         },
         always, "transfer closed with"},
        {"silent past the idle limit",
         [](const Road&) { return PeerReply{.generated_size = 200'000, .stall_after = 50'000}; }, always,
         "1 秒内未收到任何数据"},
        {"not found", [](const Road&) { return PeerReply{.status = 404, .body = "gone"}; }, always, "404 Not Found"},
        {"failing", [](const Road&) { return PeerReply{.status = 500, .body = "boom"}; }, always,
         "500 Internal Server Error"},
        {"over the bound it announces", [&](const Road& r) { return over(r, false); },
         [](const Road& r) { return r.bound > 0; }, "超过大小上限"},
        {"over the bound in chunks", [&](const Road& r) { return over(r, true); },
         [](const Road& r) { return r.bound > 0; }, "超过大小上限"},
        {"another digest", [](const Road&) { return PeerReply{.body = "payload"}; },
         [](const Road& r) { return r.checks_digest; }, "", "other"},
    };

    for (const auto& road : roads) {
        for (const auto& f : faults) {
            if (!f.applies(road)) continue;
            SCOPED_TRACE(std::string(road.name) + ", " + f.name);
            restore_old_files();
            peer.release_stalls();
            const PeerReply reply = f.reply(road);
            peer.route("/road", reply);
            peer.route("/vinfo", reply);
            peer.route("/api/v1/skills/s/file", reply);
            peer.route("/account/user/getBaseInfo", reply);
            auto got = road.run(f.digest_of);
            if (f.error.empty() && f.digest_of == "payload") {
                EXPECT_TRUE(got.ok) << got.error;
                continue;
            }
            ASSERT_FALSE(got.ok);
            if (!f.error.empty()) {
                EXPECT_NE(got.error.find(f.error), std::string::npos) << got.error;
            }
            road.nothing_half_written();
        }
    }
}

// The loop's own verdicts, which every road above inherits: a short body is a cut even when
// the connection closes cleanly, a partial answer to a whole request is no body, and a sample
// cut short on purpose is a success.
TEST_F(TransferRoads, TheLoopJudgesTheBodyNotTheConnection) {
    peer.route("/ranged", PeerReply{.status = 206, .body = "part"});
    peer.route("/big", PeerReply{.generated_size = 1'000'000, .chunk_bytes = 10'000});
    const auto dest = (downloads / "node.tar.gz").string();
    std::ofstream(dest) << old_body;

    net::TransferSpec partial{.url = peer.url("/ranged"), .dest = dest};
    auto r = net::transfer_to_file(partial);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, net::TransferFailure::status);
    EXPECT_EQ(r.error().message, "HTTP error: 206 Partial Content");
    EXPECT_EQ(slurp(dest), old_body);

    // Asked for, a range is what the request wanted.
    partial.headers = {{"Range", "bytes=0-3"}};
    auto m = net::transfer_to_memory(partial);
    ASSERT_TRUE(m) << m.error().message;
    EXPECT_EQ(m->response.body, "part");

    net::TransferSpec sample{.url = peer.url("/big")};
    sample.enough = [](std::uint64_t received) { return received >= 100'000; };
    auto s = net::transfer_discarding(sample);
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_GE(s->bytes, 100'000u);
    EXPECT_LT(s->bytes, 1'000'000u);

    // Every status comes back with its body when the caller judges it.
    net::TransferSpec any{.url = peer.url("/missing"), .any_status = true};
    auto a = net::transfer_to_memory(any);
    ASSERT_TRUE(a) << a.error().message;
    EXPECT_EQ(a->response.status, 404);
    EXPECT_EQ(a->response.body, "no route");
}

}  // namespace
