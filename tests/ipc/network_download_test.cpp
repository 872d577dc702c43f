// Downloads, the local hash check, the no-save download and the manifest fetch through
// ipc-runner against the fake HTTP peer.
#include <gtest/gtest.h>

#include <filesystem>

#include "network_ipc.h"

using namespace network_ipc;
using testing_support::in_turn;
namespace stdfs = std::filesystem;

namespace {

std::string upper(std::string s) {
    // toupper is undefined for negative values other than EOF, so each char passes through
    // unsigned char first.
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

json download(const std::string& url, const std::string& dest, const json& sha = nullptr, int step = 2) {
    json a{{"url", url}, {"destPath", dest}, {"step", step}};
    // A null sha leaves the key out of the call altogether, while an empty string is still sent. A
    // test that needs an explicit null has to build its call by hand.
    if (!sha.is_null()) a["sha256"] = sha;
    return call("download_to_file", a);
}

TEST(NetworkDownloadIpc, VerifiesAnUppercaseHashAndThrottlesProgress) {
    TempHome h;
    HttpPeer peer;
    // 600 KB in 20 KB chunks makes 30 chunks. At 20 ms apart they take about 0.6 s, with some five
    // chunks in each 100 ms, so a progress event per chunk would break the limit checked below.
    const std::uint64_t size = 600 * 1024, chunk = 20 * 1024;
    peer.route("/node.tar.gz", PeerReply{.generated_size = size, .chunk_bytes = chunk, .chunk_interval = 20ms});
    const auto body = testing_support::pattern_bytes(size);
    // Neither dl nor nested is created here, so the download has to make the missing parent
    // folders itself.
    const auto dest = (h.home() / "dl/nested/node.tar.gz").string();
    auto r = run_ipc(h, {download(peer.url("/node.tar.gz"), dest, upper(testing_support::sha256_hex(body)), 3)});

    // Comparing the dumped text pins the whole answer: an extra field or a value of another type
    // would fail as well.
    EXPECT_EQ(r.answer("download_to_file")["ok"].dump(),
              json({{"success", true}, {"path", dest}, {"verified", true}}).dump());
    EXPECT_EQ(h.read("dl/nested/node.tar.gz"), body);
    EXPECT_EQ(keyed(r, "network.sha256_pass").size(), 1u);
    EXPECT_TRUE(keyed(r, "network.sha256_fail").empty());
    auto saved = keyed(r, "network.download_saved");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0]["i18n_params"]["path"], dest);
    // 614400 bytes divided by 1048576 is 0.586, shown with one decimal as 0.6.
    EXPECT_EQ(saved[0]["i18n_params"]["size_mb"], "0.6");

    auto progress = r.events("deploy:progress");
    ASSERT_FALSE(progress.empty());
    // At most one event per 100 ms. Each event's own figures give the time it was taken at:
    // received bytes over the average speed since the head.
    double last = -1, last_at = 0;
    for (const auto& p : progress) {
        EXPECT_EQ(p["step"], 3);
        const double percent = p["percent"].get<double>(), speed = p["speed_kbps"].get<double>();
        EXPECT_GT(percent, last);
        EXPECT_LE(percent, 100.0);
        ASSERT_GT(speed, 0.0);
        // At 50 percent, 300 KB have arrived; with an average of 1000 KB/s the event was taken at
        // 0.3 s. Using the event's own figures keeps delays in delivering it out of the
        // measurement.
        const double at = percent / 100.0 * static_cast<double>(size) / 1024.0 / speed;
        // The limit is 100 ms; the missing millisecond allows for rounding in the reported
        // figures.
        EXPECT_GE(at - last_at, 0.099) << "events " << (at - last_at) * 1000 << " ms apart";
        last = percent;
        last_at = at;
    }

    auto seen = peer.requests("/node.tar.gz");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("User-Agent"), "npm/10.9.0 node/v22.14.0 darwin x64");
    EXPECT_EQ(seen[0].header("Accept"), "*/*");
    EXPECT_EQ(seen[0].header("Accept-Language"), "zh-CN,zh;q=0.9,en;q=0.8");
    // A fresh download asks for the whole file, and the single request above shows that it was
    // fetched in one go.
    EXPECT_FALSE(seen[0].has_header("Range"));
}

TEST(NetworkDownloadIpc, HashVerdictsAndMissingContentLength) {
    TempHome h;
    HttpPeer peer;
    h.write("a", "older");
    peer.route("/f", PeerReply{.body = "hello"});
    peer.route(
        "/chunked",
        PeerReply{
            .body = std::string(300 * 1024, 'z'), .chunk_bytes = 16 * 1024, .chunk_interval = 15ms, .chunked = true});
    const auto d = h.home().string();
    // The wait steps let each download finish before the next starts, which keeps the answers in
    // call order for the indexes below. They are: 0 a wrong hash over an existing file, 1 an empty
    // hash, 2 no hash key, 3 an explicit null, 4 a chunked body without a length.
    auto r = run_ipc(h, {download(peer.url("/f"), d + "/a", std::string(64, '0')), json{{"wait", true}},
                         download(peer.url("/f"), d + "/b", ""), json{{"wait", true}},
                         download(peer.url("/f"), d + "/c"), json{{"wait", true}},
                         call("download_to_file",
                              {{"url", peer.url("/f")}, {"destPath", d + "/n"}, {"sha256", nullptr}, {"step", 1}}),
                         json{{"wait", true}}, download(peer.url("/chunked"), d + "/chunked", nullptr, 4)});
    // A mismatch is a failure naming both digests; the older file stays and no new one appears.
    const auto actual = testing_support::sha256_hex("hello");
    EXPECT_EQ(r.answer("download_to_file", 0)["err"],
              "SHA256 校验失败：期望 " + std::string(64, '0') + "，实际 " + actual);
    // An empty hash counts as a hash that was given: it is compared, fails, and leaves nothing
    // after 期望 in the message. Only a missing or null one skips the check.
    EXPECT_EQ(r.answer("download_to_file", 1)["err"], "SHA256 校验失败：期望 ，实际 " + actual);
    EXPECT_EQ(h.read("a"), "older");
    EXPECT_FALSE(stdfs::exists(h.home() / "b"));
    auto fails = keyed(r, "network.sha256_fail");
    ASSERT_EQ(fails.size(), 2u);
    EXPECT_EQ(fails[0]["i18n_params"]["expected"], std::string(64, '0'));
    EXPECT_EQ(fails[0]["i18n_params"]["actual"], testing_support::sha256_hex("hello"));
    // With no hash to compare, the answer still says verified is true. The log tells the
    // difference, as no sha256_pass line is written for these downloads.
    EXPECT_EQ(r.answer("download_to_file", 2)["ok"]["verified"], true);
    EXPECT_EQ(r.answer("download_to_file", 3)["ok"]["verified"], true);
    EXPECT_TRUE(keyed(r, "network.sha256_pass").empty());

    // Every body shows its count at least once, however fast it came in; without a length the
    // share stays 0.
    int unsized = 0;
    for (const auto& p : r.events("deploy:progress")) {
        // Step 4 was given to the chunked download alone, so it picks that download's events out
        // of the others.
        if (p["step"] != 4) continue;
        ++unsized;
        EXPECT_EQ(p["percent"].get<double>(), 0.0);
    }
    EXPECT_GT(unsized, 0);
    EXPECT_EQ(stdfs::file_size(h.home() / "chunked"), 300u * 1024);
}

TEST(NetworkDownloadIpc, FailuresLeaveNoFileBehind) {
    TempHome h;
    HttpPeer peer;
    // The peer announces 200,000 bytes but breaks off after 50,000, so the download fails with
    // part of the body already received.
    peer.route("/broken", PeerReply{.generated_size = 200'000, .chunk_bytes = 10'000, .abort_after = 50'000});
    h.write("keep/old", "old");
    const auto d = h.home().string();
    const auto closed = closed_url("/x");
    // Each call fails at a different stage: a 404 status, a refused connection, a body cut short,
    // a write, and the creation of a folder. /dev/full can be opened but refuses writes for lack
    // of space, and keep/old is a regular file, so no folder can be made beneath it.
    auto r = run_ipc(
        h, {download(peer.url("/missing"), d + "/missing.bin"), json{{"wait", true}}, download(closed, d + "/keep/old"),
            json{{"wait", true}}, download(peer.url("/broken"), d + "/broken.bin"), json{{"wait", true}},
            download(peer.url("/broken"), "/dev/full"), json{{"wait", true}},
            download(peer.url("/broken"), d + "/keep/old/sub/x.bin")});
    EXPECT_EQ(r.answer("download_to_file", 0)["err"], "HTTP error: 404 Not Found");
    EXPECT_FALSE(stdfs::exists(h.home() / "missing.bin"));
    auto conn = r.answer("download_to_file", 1)["err"].get<std::string>();
    // Only the prefix is compared, because the rest of the text comes from the failed connection
    // itself.
    EXPECT_EQ(conn.rfind("Connection failed: ", 0), 0u) << conn;
    EXPECT_EQ(h.read("keep/old"), "old");
    EXPECT_TRUE(r.answer("download_to_file", 2).contains("err"));
    EXPECT_FALSE(stdfs::exists(h.home() / "broken.bin"));
    EXPECT_NE(r.stderr_text.find("[download] 读取数据块失败"), std::string::npos);
    // A write failure names the system's cause; a destination that is no regular file stays.
    EXPECT_EQ(r.answer("download_to_file", 3)["err"], "No space left on device (os error 28)");
    // Data had arrived when the write failed, yet the count is 0: bytes that could not be written
    // are not counted.
    EXPECT_NE(r.stderr_text.find("[download] 写文件失败: dest=/dev/full, downloaded=0"), std::string::npos);
    EXPECT_TRUE(stdfs::exists("/dev/full"));
    EXPECT_NE(r.answer("download_to_file", 4)["err"].get<std::string>().find("(os error "), std::string::npos);
    EXPECT_NE(r.stderr_text.find("[download] 创建目录失败: parent=\"" + d + "/keep/old/sub\""), std::string::npos);
    // The file that stood in the way of the new folder must keep its content too.
    EXPECT_EQ(h.read("keep/old"), "old");
}

TEST(NetworkDownloadIpc, CancelStopsStalledDownloadsUntilReset) {
    TempHome h;
    HttpPeer peer;
    // The peer sends 100,000 of the 1,000,000 bytes and then falls silent with the connection
    // open, so the cancel has to work while no data is coming in.
    peer.route("/stall", PeerReply{.generated_size = 1'000'000, .stall_after = 100'000});
    peer.route("/f", PeerReply{.body = "data"});
    const auto d = h.home().string();
    // The 400 ms sleep gives the first download time to reach the stall before it is cancelled.
    // The second starts with no reset in between and the third after one, which shows that only a
    // reset clears the cancel.
    auto r = run_ipc(
        h, {call("reset_file_download_cancel"), download(peer.url("/stall"), d + "/stalled.bin"), json{{"sleep", 400}},
            call("cancel_file_download"), json{{"wait", true}}, download(peer.url("/f"), d + "/again.bin"),
            json{{"wait", true}}, call("reset_file_download_cancel"), download(peer.url("/f"), d + "/after.bin")});
    EXPECT_EQ(r.answer("download_to_file", 0)["err"], "cancelled");
    EXPECT_FALSE(stdfs::exists(h.home() / "stalled.bin"));
    EXPECT_EQ(r.answer("download_to_file", 1)["err"], "cancelled");  // the flag stays set
    EXPECT_FALSE(stdfs::exists(h.home() / "again.bin"));
    EXPECT_EQ(r.answer("download_to_file", 2)["ok"]["success"], true);
    EXPECT_EQ(h.read("after.bin"), "data");
    EXPECT_NE(r.stderr_text.find("[download] 下载被取消"), std::string::npos);
}

// A peer that goes silent, mid-body or before its head, ends the download once nothing has
// arrived for the idle limit, leaving no file; a cancel stops one that is silent at once.
TEST(NetworkDownloadIpc, SilentPeersEndAtTheIdleLimit) {
    TempHome h;
    // The variable shortens the idle limit to 1.5 s so that the test need not wait long. It has to
    // be set before run_ipc starts the runner.
    h.vars["VK_DOWNLOAD_IDLE_MS"] = "1500";
    HttpPeer peer;
    peer.route("/stall", PeerReply{.generated_size = 1'000'000, .stall_after = 100'000});
    // The head is held back for 60 s, far past the limit, so the limit must also cover the wait
    // for the head and not just gaps within the body.
    peer.route("/late", PeerReply{.body = "x", .head_delay = 60s});
    const auto d = h.home().string() + "/dl";
    auto r = run_ipc(
        h, in_turn({download(peer.url("/stall"), d + "/stalled.bin"), download(peer.url("/late"), d + "/late.bin")}));
    for (int i : {0, 1})
        EXPECT_EQ(r.answer("download_to_file", i)["err"], "1500 毫秒内未收到任何数据，下载已中止") << i;
    // Either outcome is fine, a folder never made or one left empty. The existence check comes
    // first because is_empty throws on a missing path.
    EXPECT_TRUE(!stdfs::exists(d) || stdfs::is_empty(d));
    EXPECT_NE(r.stderr_text.find("[download] 下载停滞"), std::string::npos);
}

// A cancel reaches the download running when it is sent, even when the next download's reset
// follows at once; that next download is not touched by it.
TEST(NetworkDownloadIpc, CancelBelongsToTheRunningDownload) {
    TempHome h;
    HttpPeer peer;
    // 4,000,000 bytes in chunks of 16,000 make 250 chunks, about 5 s at 20 ms each, so the
    // download is still running when the cancel arrives.
    peer.route("/trickle", PeerReply{.generated_size = 4'000'000, .chunk_bytes = 16'000, .chunk_interval = 20ms});
    peer.route("/f", PeerReply{.body = "data"});
    const auto d = h.home().string();
    // Waiting for a progress event makes sure the first download is under way. Cancel and reset
    // then follow with no pause, so a plain flag could be cleared before the download looked at
    // it. Both downloads use the same destination, so the second also shows that the cancelled one
    // does not get in its way.
    auto r = run_ipc(
        h, {call("reset_file_download_cancel"), download(peer.url("/trickle"), d + "/dl/node.tar.gz"),
            json{{"wait_for_event", "deploy:progress"}}, call("cancel_file_download"),
            call("reset_file_download_cancel"), json{{"wait", true}}, download(peer.url("/f"), d + "/dl/node.tar.gz")});
    EXPECT_EQ(r.answer("download_to_file", 0)["err"], "cancelled");
    EXPECT_EQ(r.answer("download_to_file", 1)["ok"]["success"], true);
    EXPECT_EQ(h.read("dl/node.tar.gz"), "data");
    std::vector<std::string> left;
    for (const auto& e : stdfs::directory_iterator(h.home() / "dl")) left.push_back(e.path().filename().string());
    // The listing covers the whole folder, so a partial file left by the cancelled download under
    // another name would show up here.
    EXPECT_EQ(left, std::vector<std::string>{"node.tar.gz"});
}

TEST(NetworkDownloadIpc, LocalHashCheck) {
    TempHome h;
    h.write("snap.tar.zst", "snapshot");
    // Writing dir/x is just a way to make dir a folder, which the last call then tries to hash as
    // if it were a file.
    h.write("dir/x", "");
    const auto digest = testing_support::sha256_hex("snapshot");
    auto path = [&](const char* p) { return (h.home() / p).string(); };
    auto r = run_ipc(
        h, {call("verify_local_file_hash", {{"filePath", path("snap.tar.zst")}, {"expectedSha256", upper(digest)}}),
            call("verify_local_file_hash", {{"filePath", path("snap.tar.zst")}, {"expectedSha256", "ab"}}),
            call("verify_local_file_hash", {{"filePath", path("none")}, {"expectedSha256", digest}}),
            call("verify_local_file_hash", {{"filePath", path("dir")}, {"expectedSha256", digest}})});
    // The answers arrive in any order; match them by their content.
    std::vector<json> answers;
    for (int i = 0; i < 4; ++i) answers.push_back(r.answer("verify_local_file_hash", i));
    auto has = [&](const std::string& dump) {
        for (const auto& a : answers)
            if (a.contains("ok") && a["ok"].dump() == dump) return true;
        return false;
    };
    EXPECT_TRUE(has(json({{"exists", true}, {"hash_match", true}, {"local_hash", digest}}).dump()));
    // The expected value "ab" is far too short for a SHA-256 digest, but it is answered as an
    // ordinary mismatch and not as an error.
    EXPECT_TRUE(has(json({{"exists", true}, {"hash_match", false}, {"local_hash", digest}}).dump()));
    // A missing file is a normal answer with a null hash, whereas the folder, which exists but
    // cannot be read as a file, gives an error.
    EXPECT_TRUE(has(R"({"exists":false,"hash_match":false,"local_hash":null})"));
    bool dir_failed = false;
    for (const auto& a : answers)
        if (a.contains("err")) dir_failed = a["err"].get<std::string>().rfind("Failed to read file: ", 0) == 0;
    EXPECT_TRUE(dir_failed);
}

TEST(NetworkDownloadIpc, NoSaveDownloadCountsAndStopsAtItsLimit) {
    TempHome h;
    HttpPeer peer;
    // 1 MB in 64 KB chunks is 16 chunks, at least some 75 ms at 5 ms apart, which leaves room for
    // a limit of 0 seconds to cut the second call short.
    peer.route("/mem", PeerReply{.generated_size = 1024 * 1024, .chunk_bytes = 64 * 1024, .chunk_interval = 5ms});
    auto r = run_ipc(h, {call("download_no_save", {{"url", peer.url("/mem")}, {"step", 2}}), json{{"wait", true}},
                         call("download_no_save", {{"url", peer.url("/mem")}, {"step", 2}, {"maxDurationSecs", 0}}),
                         json{{"wait", true}}, call("download_no_save", {{"url", peer.url("/nope")}, {"step", 2}})});
    EXPECT_TRUE(r.answer("download_no_save", 0)["ok"].is_null());
    auto done = keyed(r, "network.download_complete_mem");
    // Both the full and the time-limited download log their completion; the 404 does not.
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0]["line"], "下载完成（不落盘），共 1.00 MB");
    EXPECT_EQ(done[0]["i18n_params"]["size_mb"], "1.00");
    EXPECT_TRUE(r.answer("download_no_save", 1)["ok"].is_null());
    // Reaching the time limit is a normal end and not a failure: the completion line is logged
    // with the smaller amount received so far.
    EXPECT_LT(std::stod(done[1]["i18n_params"]["size_mb"].get<std::string>()), 1.0);
    EXPECT_EQ(r.answer("download_no_save", 2)["err"], "HTTP error: 404 Not Found");
}

TEST(NetworkDownloadIpc, ManifestFetch) {
    TempHome h;
    HttpPeer peer;
    const std::string manifest = R"({"updated_at":"2026-01-01","cdn_base_url":"https://cdn/","说明":"清单"})";
    peer.route("/manifest.json", PeerReply{.body = manifest, .content_type = "application/json"});
    // Byte E9 is é in ISO-8859-1 but not valid UTF-8 by itself. The fetch must decode by the
    // declared charset to answer "café" as UTF-8.
    peer.route("/latin1", PeerReply{.body = "caf\xe9", .content_type = "text/plain; charset=ISO-8859-1"});
    const auto closed = closed_url("/m");
    auto r = run_ipc(h, {call("fetch_cdn_manifest", {{"url", peer.url("/manifest.json")}}), json{{"wait", true}},
                         call("fetch_cdn_manifest", {{"url", peer.url("/gone")}}), json{{"wait", true}},
                         call("fetch_cdn_manifest", {{"url", closed}}), json{{"wait", true}},
                         call("fetch_cdn_manifest", {{"url", peer.url("/latin1")}})});
    // The manifest comes back as the text the peer sent, not as a parsed object, with its Chinese
    // characters intact.
    EXPECT_EQ(r.answer("fetch_cdn_manifest", 0)["ok"], manifest);
    EXPECT_EQ(r.answer("fetch_cdn_manifest", 1)["err"], "HTTP 404 Not Found");
    auto e = r.answer("fetch_cdn_manifest", 2)["err"].get<std::string>();
    EXPECT_EQ(e.rfind("Request failed: ", 0), 0u) << e;
    EXPECT_EQ(r.answer("fetch_cdn_manifest", 3)["ok"], "café");
}

// A key in the query of a download address reaches neither the log nor an event.
TEST(NetworkDownloadIpc, AddressCredentialsStayOutOfLogsAndEvents) {
    TempHome h;
    HttpPeer peer;
    peer.route("/f.bin", PeerReply{.body = "data"});
    const auto dest = (h.home() / "f.bin").string();
    const std::string url = peer.url("/f.bin") + "?token=s3cr3tvalue&v=1";
    // The second download asks for a missing path, so the texts of the failure route are searched
    // for the key as well as those of a success.
    auto r = run_ipc(h, {download(url, dest), json{{"wait", true}},
                         download(peer.url("/missing") + "?token=s3cr3tvalue", dest + "2")});
    EXPECT_EQ(r.answer("download_to_file", 0)["ok"]["success"], true) << r.answer("download_to_file", 0);
    ASSERT_EQ(peer.requests("/f.bin").size(), 1u);
    EXPECT_NE(peer.requests("/f.bin")[0].target.find("token=s3cr3tvalue"), std::string::npos);  // the peer gets it
    for (const auto& l : r.lines) EXPECT_EQ(l.dump().find("s3cr3tvalue"), std::string::npos) << l.dump();
    EXPECT_EQ(r.stderr_text.find("s3cr3tvalue"), std::string::npos);
    // Masking goes by position, not by name: the harmless v=1 is hidden just like the token, while
    // the parameter names stay readable.
    EXPECT_NE(r.stderr_text.find("url=" + peer.url("/f.bin") + "?token=***&v=***"), std::string::npos);
    auto starting = keyed(r, "network.download_starting");
    ASSERT_FALSE(starting.empty());
    EXPECT_EQ(starting[0]["i18n_params"]["url"], peer.url("/f.bin") + "?token=***&v=***");
}

}  // namespace
