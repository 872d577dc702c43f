// A download that does not complete must leave an older file at its destination alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "commands/network/network.h"
#include "http_peer.h"
#include "recording_app.h"
#include "test_home.h"

namespace net = commands::network;
namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::HttpPeer;
using testing_support::PeerReply;

namespace {

std::vector<std::string> folder_names(const stdfs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : stdfs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

class DownloadKeepsOldFile : public ::testing::Test {
protected:
    void SetUp() override {
        net::FILE_DOWNLOAD_CANCELLED = false;
        home.apply_to_process();
        dir = home.home() / "dl";
        stdfs::create_directories(dir);
        home.write("dl/node.tar.gz", old_body);
    }
    void TearDown() override { net::FILE_DOWNLOAD_CANCELLED = false; }

    void expect_old_file_alone() {
        EXPECT_EQ(home.read("dl/node.tar.gz"), old_body);
        EXPECT_EQ(folder_names(dir), std::vector<std::string>{"node.tar.gz"});  // no temporary file left
    }

    testing_support::TempHome home;
    testing_support::RecordingApp app;
    HttpPeer peer;
    stdfs::path dir;
    std::string dest() const { return (dir / "node.tar.gz").string(); }
    const std::string old_body = std::string(4096, 'o') + "good old file";
};

TEST_F(DownloadKeepsOldFile, OnAMissingFileOrABrokenBody) {
    peer.route("/broken", PeerReply{.generated_size = 200'000, .chunk_bytes = 10'000, .abort_after = 50'000});
    for (const char* path : {"/missing", "/broken"}) {
        auto r = net::download_to_file(app, peer.url(path), dest(), std::nullopt, 2);
        ASSERT_FALSE(r.has_value()) << path;
        expect_old_file_alone();
    }
}

TEST_F(DownloadKeepsOldFile, WhenCancelledMidBody) {
    peer.route("/stall", PeerReply{.generated_size = 1'000'000, .stall_after = 100'000});
    auto fut = std::async(std::launch::async,
                          [&] { return net::download_to_file(app, peer.url("/stall"), dest(), std::nullopt, 2); });
    // Cancel only once the body is being written: the temporary file has appeared.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (folder_names(dir).size() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    const bool temp_seen = folder_names(dir).size() == 2;
    net::FILE_DOWNLOAD_CANCELLED = true;
    auto r = fut.get();
    EXPECT_TRUE(temp_seen);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "cancelled");
    expect_old_file_alone();
}

TEST_F(DownloadKeepsOldFile, ReplacedOnlyByACompleteBodyWhichKeepsTheMode) {
    ::chmod(dest().c_str(), 0600);
    peer.route("/f", PeerReply{.body = "new"});
    auto r = net::download_to_file(app, peer.url("/f"), dest(), std::string(64, '0'), 2);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_FALSE(r->verified);  // a mismatch still leaves the new file in place
    EXPECT_EQ(home.read("dl/node.tar.gz"), "new");
    EXPECT_EQ(folder_names(dir), std::vector<std::string>{"node.tar.gz"});
    EXPECT_EQ(stdfs::status(dest()).permissions() & stdfs::perms::mask, stdfs::perms::owner_read | stdfs::perms::owner_write);
}

// Writing and hashing run on threads of their own: a cancel while they are busy must
// still stop them and leave nothing, whether or not a file was there before.
TEST_F(DownloadKeepsOldFile, CancelWhileWritingAndHashingLeavesNothing) {
    // 1 GiB trickled at about 256 MiB/s: long enough to cancel midway on any machine.
    peer.route("/big", PeerReply{.generated_size = std::uint64_t{1} << 30,
                                 .chunk_bytes = 256 * 1024,
                                 .chunk_interval = 1ms});
    for (bool had_file : {true, false}) {
        SCOPED_TRACE(had_file ? "over an old file" : "into an empty folder");
        net::FILE_DOWNLOAD_CANCELLED = false;
        if (!had_file) stdfs::remove(dest());
        auto fut = std::async(std::launch::async, [&] {
            return net::download_to_file(app, peer.url("/big"), dest(), std::string(64, 'a'), 2);
        });
        // Cancel once several buffers have reached the temporary file.
        auto deadline = std::chrono::steady_clock::now() + 20s;
        auto written = [&] {
            std::error_code ec;
            for (const auto& e : stdfs::directory_iterator(dir, ec))
                if (e.path().filename() != "node.tar.gz" && e.file_size(ec) >= (std::uint64_t{4} << 20)) return true;
            return false;
        };
        while (!written() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(written());
        net::FILE_DOWNLOAD_CANCELLED = true;
        auto r = fut.get();
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), "cancelled");
        if (had_file)
            expect_old_file_alone();
        else
            EXPECT_TRUE(folder_names(dir).empty());
    }
}

}  // namespace
