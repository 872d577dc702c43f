// The gateway probes against in-process peers: any HTTP answer counts, proxies are never
// used, a silent listener runs into the time limit, and the status combines it all.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "commands/cleanup/find_pid.h"
#include "commands/cli/gateway_status.h"
#include "core/logging.h"
#include "env_var.h"
#include "http_peer.h"
#include "platform/services.h"
#include "recording_app.h"
#include "test_home.h"

namespace cli = commands::cli;

namespace {

// A socket that listens (connections complete in the backlog) and never answers; made with
// `listening` false it holds its port bound, refusing connections until listen().
struct SilentListener {
    int fd = -1;
    std::uint16_t port = 0;
    explicit SilentListener(bool listening = true) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // A listener that did not come up would leave the timeout row probing some other port.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            (listening && ::listen(fd, 8) != 0) || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            if (fd >= 0) ::close(fd);
            throw std::runtime_error("no silent listener on 127.0.0.1");
        }
        port = ntohs(a.sin_port);
    }
    ~SilentListener() { ::close(fd); }
    bool listen() const { return ::listen(fd, 8) == 0; }
};

struct LogCapture {
    std::ostringstream text;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(text);
    LogCapture() {
        sink->set_level(spdlog::level::trace);
        vk::log::add_sink(sink);
    }
    ~LogCapture() { vk::log::remove_sink(sink); }
    std::string str() {
        sink->flush();
        return text.str();
    }
};

class GatewayProbe : public ::testing::Test {
protected:
    void SetUp() override {
        home.apply_to_process();
        saved = cli::probe_limits();
        saved_tools = platform::service_tools();
        cli::probe_limits().http_total = std::chrono::milliseconds(400);
    }
    void TearDown() override {
        cli::probe_limits() = saved;
        platform::service_tools() = saved_tools;
    }
    void port_in_config(int port) const {
        home.write(".vostrelk/vostrelk.json", "{\"gateway\": {\"port\": " + std::to_string(port) + "}}");
    }
    testing_support::TempHome home;
    cli::ProbeLimits saved;
    platform::ServiceTools saved_tools;
};

TEST_F(GatewayProbe, AnyStatusCountsAndProxiesAreIgnored) {
    for (int status : {200, 404, 500}) {
        testing_support::HttpPeer peer;
        peer.route("/", testing_support::PeerReply{.status = status, .body = "x"});
        EXPECT_TRUE(cli::is_gateway_listening_http(static_cast<std::uint16_t>(peer.port()))) << status;
    }
    // A proxy that would refuse everything: the probe still goes straight to 127.0.0.1.
    testing_support::HttpPeer peer;
    peer.route("/", testing_support::PeerReply{.status = 200});
    const std::string dead = "http://127.0.0.1:" + std::to_string(testing_support::closed_port());
    using testing_support::EnvVar;
    const EnvVar http_proxy("http_proxy", dead), http_proxy_upper("HTTP_PROXY", dead);
    const EnvVar all_proxy("all_proxy", dead), all_proxy_upper("ALL_PROXY", dead);
    const EnvVar no_proxy("no_proxy", nullptr), no_proxy_upper("NO_PROXY", nullptr);
    EXPECT_TRUE(cli::is_gateway_listening_http(static_cast<std::uint16_t>(peer.port())));
    ASSERT_EQ(peer.requests("/").size(), 1u);
    EXPECT_EQ(peer.requests("/")[0].target, "/");
}

TEST_F(GatewayProbe, FailureReasons) {
    LogCapture log;
    const int closed = testing_support::closed_port();
    EXPECT_FALSE(cli::is_gateway_listening_http(static_cast<std::uint16_t>(closed)));
    EXPECT_NE(log.str().find("reason=connection_refused"), std::string::npos) << log.str();
    SilentListener silent;
    EXPECT_FALSE(cli::is_gateway_listening_http(silent.port));
    EXPECT_NE(log.str().find("port=" + std::to_string(silent.port) + ", reason=timeout"), std::string::npos)
        << log.str();
}

TEST_F(GatewayProbe, TcpProbeReadsThePortEachTime) {
    SilentListener silent;
    port_in_config(silent.port);
    EXPECT_TRUE(cli::is_gateway_listening());
    port_in_config(testing_support::closed_port());
    EXPECT_FALSE(cli::is_gateway_listening());
}

// A program that is not the tool's holds the port (this test process itself): the port is
// taken, our gateway does not run, and the program's answer and uptime are not asked for.
TEST_F(GatewayProbe, StatusOfForeignListenerAndOfNothing) {
    LogCapture log;
    testing_support::RecordingApp app;
    SilentListener silent;
    port_in_config(silent.port);
    auto st = cli::check_gateway_status(app);
    EXPECT_FALSE(st.running);
    EXPECT_FALSE(st.http_ok);
    EXPECT_EQ(st.port, silent.port);
    EXPECT_EQ(st.pid, static_cast<std::uint32_t>(::getpid()));
    EXPECT_FALSE(st.uptime_seconds.has_value());
    ASSERT_TRUE(st.port_taken_by.has_value());
    EXPECT_EQ((*st.port_taken_by)["pid"], ::getpid());
    EXPECT_EQ(log.str().find("reason=timeout"), std::string::npos) << "the silent program was not probed";
    EXPECT_EQ(log.str().find("视为运行中"), std::string::npos);
    ASSERT_EQ(app.events("deploy:log").size(), 1u);
    EXPECT_EQ(app.events("deploy:log")[0].payload.dump(),
              R"({"line":"正在检查 Gateway 状态...","i18n_key":"cli.gateway_checking_status"})");

    // HTTP answers while the listing finds no listener of this port: a program the user's process
    // table cannot see (another user's), never our gateway.
    testing_support::HttpPeer peer;
    peer.route("/", testing_support::PeerReply{.status = 404});
    auto saved_lsof = platform::service_tools().lsof;
    platform::service_tools().lsof = "/bin/true";
    port_in_config(peer.port());
    st = cli::check_gateway_status(app);
    platform::service_tools().lsof = saved_lsof;
    EXPECT_FALSE(st.running);
    EXPECT_FALSE(st.pid.has_value());
    ASSERT_TRUE(st.port_taken_by.has_value());
    EXPECT_TRUE((*st.port_taken_by)["pid"].is_null()) << st.to_json().dump();
    EXPECT_EQ((*st.port_taken_by)["name"], "其他用户的程序（进程不可见）");

    std::filesystem::remove(home.home() / ".vostrelk/vostrelk.json");
    st = cli::check_gateway_status(app);
    EXPECT_EQ(st.port, 18789);
}

// A listener that comes up while the socket listing runs, as a gateway just started does: the
// port accepts once the listing has named no one, and the holder is still the process the
// listing names when asked again, never another user's unseen program.
TEST_F(GatewayProbe, ListenerThatComesUpDuringTheListingIsNamed) {
    SilentListener late(false);
    const auto asked = home.root() / "listing-asked";
    const auto listening = home.root() / "listening";
    // The first listing waits until the socket listens and names no one; later ones are the real tool's.
    const auto lsof = home.root() / "lsof";
    std::ofstream(lsof) << "#!/bin/sh\nasked='" << asked.string() << "' listening='" << listening.string() << "' real='"
                        << platform::service_tools().lsof << "'\n"
                        << R"(if [ ! -e "$asked" ]; then
  : > "$asked"
  i=0
  while [ ! -e "$listening" ] && [ $i -lt 6000 ]; do sleep 0.01; i=$((i+1)); done
  exit 1
fi
exec "$real" "$@"
)";
    std::filesystem::permissions(lsof, std::filesystem::perms::owner_all);
    platform::service_tools().lsof = lsof.string();
    std::thread comes_up([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!std::filesystem::exists(asked) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(late.listen());
        std::ofstream(listening).put('\n');
    });
    const auto holder = commands::cleanup::find_port_holder(late.port);
    comes_up.join();
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->pid, static_cast<std::uint32_t>(::getpid())) << holder->describe();
    EXPECT_FALSE(holder->ours);
}

}  // namespace
