// The gateway's test world: a deployed stand-in tool on a free port in a TempHome, whose
// processes all carry the home's process scope, and helpers to read what the runner printed.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "fake_tool.h"
#include "test_home.h"

namespace testing_support {

// A TCP port on 127.0.0.1 that was free a moment ago.
std::uint16_t free_port();
// Whether a connection to 127.0.0.1 at the port opens.
bool port_open(std::uint16_t port);

class GatewayWorld {
public:
    // Deploys Node.js and the tool, writes the port into vostrelk.json and scopes the processes.
    explicit GatewayWorld(bool deploy = true);
    // Ends every process the test started in this home (the gateway included).
    ~GatewayWorld();

    TempHome home;
    FakeTool tool{home};
    std::uint16_t port = 0;

    // Switches of the gateway process (gateway.json in the tool's state folder).
    void gateway_mode(const json& mode) const;
    // The gateway's pid file, 0 when there is none.
    int gateway_pid() const;
    // Starts a sacrificial process in this home's scope; it is killed at the end if still alive.
    int start_process(const std::vector<std::string>& argv);
    static bool alive(int pid);

private:
    std::vector<int> started_;
};

// The i18n keys of the "deploy:log" events, in order (plain lines as "=" + line).
std::vector<std::string> log_keys(const IpcRun& r);
// Whether `want` occurs in `have` in this order (other entries may lie between).
bool in_order(const std::vector<std::string>& have, const std::vector<std::string>& want);

}  // namespace testing_support
