// A download that does not complete must leave an older file at its destination alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "commands/network/network.h"
#include "env_var.h"
#include "http_peer.h"
#include "recording_app.h"
#include "test_home.h"

namespace net = commands::network;
namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::HttpPeer;
using testing_support::PeerReply;

namespace {

// Directory iteration has no fixed order, so the names are sorted to be compared with a list.
std::vector<std::string> folder_names(const stdfs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : stdfs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Gives each test a home folder with an older file at the download's destination, and a peer to
// download from.
class DownloadKeepsOldFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The cancel request is shared by the whole process, so it is cleared before and after
        // each test; one left standing could reach into the next.
        net::reset_file_download_cancel();
        home.apply_to_process();
        dir = home.home() / "dl";
        stdfs::create_directories(dir);
        home.write("dl/node.tar.gz", old_body);
    }
    void TearDown() override { net::reset_file_download_cancel(); }

    // Checks the content and also the folder, since a forgotten temporary file would leave the old
    // file itself intact.
    void expect_old_file_alone() {
        EXPECT_EQ(home.read("dl/node.tar.gz"), old_body);
        EXPECT_EQ(folder_names(dir), std::vector<std::string>{"node.tar.gz"});  // no temporary file left
    }

    testing_support::TempHome home;
    testing_support::RecordingApp app;
    HttpPeer peer;
    stdfs::path dir;
    std::string dest() const { return (dir / "node.tar.gz").string(); }
    // Much longer than the body "new", so writing over it in place without cutting it would leave
    // a tail that the comparison shows.
    const std::string old_body = std::string(4096, 'o') + "good old file";
};

TEST_F(DownloadKeepsOldFile, WhenTheDownloadFailsOrItsChecksumDoesNot) {
    // Lowers the idle limit to 1000 ms, which is the 1 second named in the error expected for
    // /stall.
    const testing_support::EnvVar idle("VK_DOWNLOAD_IDLE_MS", "1000");
    peer.route("/broken", PeerReply{.generated_size = 200'000, .chunk_bytes = 10'000, .abort_after = 50'000});
    peer.route("/stall", PeerReply{.generated_size = 200'000, .stall_after = 50'000});
    peer.route("/f", PeerReply{.body = "new"});
    // As long as a real SHA-256 in hex, so /f fails on the comparison of the digests, after its
    // body has arrived in full.
    const std::string wrong(64, '0');
    struct Case {
        const char* path;
        std::optional<std::string> sha;
        std::string error;  // empty: any error
    };
    // /missing has no route, and the peer answers it with 404.
    const Case cases[] = {
        {"/missing", std::nullopt, "HTTP error: 404 Not Found"},
        {"/broken", std::nullopt, ""},
        {"/stall", std::nullopt, "1 秒内未收到任何数据，下载已中止"},
        {"/f", wrong, "SHA256 校验失败：期望 " + wrong + "，实际 " + testing_support::sha256_hex("new")},
    };
    for (const auto& k : cases) {
        auto r = net::download_to_file(app, peer.url(k.path), dest(), k.sha, 2);
        ASSERT_FALSE(r.has_value()) << k.path;
        if (!k.error.empty()) {
            EXPECT_EQ(r.error(), k.error) << k.path;
        }
        // Checked after every row, because each must leave the old file in place for the next.
        expect_old_file_alone();
    }
}

TEST_F(DownloadKeepsOldFile, WhenCancelledMidBody) {
    peer.route("/stall", PeerReply{.generated_size = 1'000'000, .stall_after = 100'000});
    auto fut = std::async(std::launch::async,
                          [&] { return net::download_to_file(app, peer.url("/stall"), dest(), std::nullopt, 2); });
    // Cancel only once the body is being written: the temporary file has appeared.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (folder_names(dir).size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    // Noted before the cancel, which makes the download remove its temporary file, but checked
    // only after get(). Leaving the test before the cancel would make the future's destructor wait
    // for the stalled transfer to end by itself.
    const bool temp_seen = folder_names(dir).size() == 2;
    net::cancel_file_downloads();
    auto r = fut.get();
    EXPECT_TRUE(temp_seen);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "cancelled");
    expect_old_file_alone();
}

TEST_F(DownloadKeepsOldFile, ReplacedOnlyByACompleteBodyWhichKeepsTheMode) {
    ::chmod(dest().c_str(), 0600);
    peer.route("/f", PeerReply{.body = "new"});
    auto r = net::download_to_file(app, peer.url("/f"), dest(), testing_support::sha256_hex("new"), 2);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_TRUE(r->verified);
    EXPECT_EQ(home.read("dl/node.tar.gz"), "new");
    EXPECT_EQ(folder_names(dir), std::vector<std::string>{"node.tar.gz"});
    // The old file was set to 0600, and the new content must have that mode too, not the one a
    // newly created file would get.
    EXPECT_EQ(stdfs::status(dest()).permissions() & stdfs::perms::mask,
              stdfs::perms::owner_read | stdfs::perms::owner_write);
}

// A download told to stop stays stopped when the next one resets the request: left running,
// it would rename its file over the newer download's.
TEST_F(DownloadKeepsOldFile, ACancelBelongsToTheTransfersRunningThen) {
    // 125 pieces of 16,000 bytes, 20 ms apart, take about 2.5 seconds, so the transfer is still
    // under way when the cancel comes.
    peer.route("/trickle", PeerReply{.generated_size = 2'000'000, .chunk_bytes = 16'000, .chunk_interval = 20ms});
    peer.route("/f", PeerReply{.body = "new"});
    auto abandoned = std::async(
        std::launch::async, [&] { return net::download_to_file(app, peer.url("/trickle"), dest(), std::nullopt, 2); });
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (folder_names(dir).size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    net::cancel_file_downloads();
    // The reset follows at once, quite possibly before the running transfer has looked at the
    // cancel; it must stop all the same.
    net::reset_file_download_cancel();
    auto fresh = net::download_to_file(app, peer.url("/f"), dest(), testing_support::sha256_hex("new"), 2);
    ASSERT_TRUE(fresh.has_value()) << fresh.error();
    // Waits until the abandoned download has really ended. Only then do the checks of the file and
    // folder below prove that it did not replace the newer one.
    auto old = abandoned.get();
    ASSERT_FALSE(old.has_value());
    EXPECT_EQ(old.error(), "cancelled");
    EXPECT_EQ(home.read("dl/node.tar.gz"), "new");
    EXPECT_EQ(folder_names(dir), std::vector<std::string>{"node.tar.gz"});
}

// Writing and hashing run on threads of their own: a cancel while they are busy must
// still stop them and leave nothing, whether or not a file was there before.
TEST_F(DownloadKeepsOldFile, CancelWhileWritingAndHashingLeavesNothing) {
    // 1 GiB trickled at about 256 MiB/s: long enough to cancel midway on any machine.
    peer.route("/big",
               PeerReply{.generated_size = std::uint64_t{1} << 30, .chunk_bytes = 256 * 1024, .chunk_interval = 1ms});
    for (bool had_file : {true, false}) {
        SCOPED_TRACE(had_file ? "over an old file" : "into an empty folder");
        // Clears the cancel of the round before, which would otherwise still stand when this
        // round's download starts.
        net::reset_file_download_cancel();
        if (!had_file) stdfs::remove(dest());
        auto fut = std::async(std::launch::async, [&] {
            // A checksum is passed so that hashing is part of the work. Its value does not matter,
            // as the cancel comes before the body is complete.
            return net::download_to_file(app, peer.url("/big"), dest(), std::string(64, 'a'), 2);
        });
        // Cancel once several buffers have reached the temporary file.
        auto deadline = std::chrono::steady_clock::now() + 20s;
        // True once a file other than the destination holds 4 MiB, which is 16 of the peer's 256
        // KiB pieces.
        auto written = [&] {
            std::error_code ec;
            for (const auto& e : stdfs::directory_iterator(dir, ec))
                if (e.path().filename() != "node.tar.gz" && e.file_size(ec) >= (std::uint64_t{4} << 20)) return true;
            return false;
        };
        while (!written() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(written());
        net::cancel_file_downloads();
        auto r = fut.get();
        // The error must be the cancel and not a checksum failure, which would mean that the
        // transfer had run to its end.
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), "cancelled");
        if (had_file)
            expect_old_file_alone();
        else
            EXPECT_TRUE(folder_names(dir).empty());
    }
}

}  // namespace
