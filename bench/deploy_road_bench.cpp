// Deploy-road benchmark: fetch the manifest, download Node.js with its SHA-256, unpack it
// and npm-install the stand-in tool from the local registry, through ipc-runner in a fresh
// HOME, against the same steps done with shell tools in their best forms (curl, curl | tee
// | openssl dgst, bsdtar, the same Node.js's npm with the same arguments), in pairs.
//
//   deploy_road_bench [--pairs N] [--warmup N]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "bench_pairs.h"
#include "core/process.h"
#include "deploy_peers.h"
#include "test_home.h"

namespace stdfs = std::filesystem;
using namespace testing_support;

namespace {

// Gives bench::run_pairs two lambdas that do the same four steps and return wall-clock seconds, or
// an empty sample when a step failed or the tool is not on disk, so that only completed deploys
// are compared. Both read the addresses, version and digest of one DeployPeers, which must live
// until the last run. The first sends the steps to ipc-runner as commands, the second joins them
// into one bash script; quoted() wraps values for that script without escaping, so they must hold
// no single quote.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

}  // namespace

int main(int argc, char** argv) {
    const auto po = bench::pair_options(argc, argv);
    if (!DeployPeers::fixtures_present()) {
        std::cerr << "run tests/fakes/prepare.sh first\n";
        return 2;
    }
    DeployPeers peers;
    const std::string& version = peers.tool_version;
    const std::string& sha = peers.node_sha256;
    const std::string node_url = peers.node_url();
    using clock = std::chrono::steady_clock;

    // Both sides start in a fresh HOME (no npm cache) and check that the tool landed.
    auto ours = [&]() -> bench::Sample {
        TempHome h;
        const auto tools = h.home() / "revirizirer/tools", inst = tools / "vostrelk";
        const auto dl = h.root() / "dl/node-v22.14.0-darwin-x64.tar.gz";
        // This path is fixed before anything is unpacked, so the folder name has to match the one
        // inside the archive; the npm step is started with it.
        const auto node_exe = tools / "node-v22.14.0-darwin-x64/bin/node";
        const auto t0 = clock::now();
        // The waits keep the steps in sequence, as each later one needs a result on disk: the
        // archive for the unpacking, then the unpacked node for npm.
        auto r = run_ipc(
            h,
            {call("fetch_cdn_manifest", {{"url", peers.manifest_url()}}), wait(),
             call("download_to_file", {{"url", node_url}, {"destPath", dl.string()}, {"sha256", sha}, {"step", 2}}),
             wait(), call("silent_install_node", {{"archivePath", dl.string()}, {"installDir", tools.string()}}),
             wait(),
             call("install_vostrelk_via_npm_progress", {{"installDir", inst.string()},
                                                        {"nodePath", node_exe.string()},
                                                        {"version", version},
                                                        {"registry", peers.registry_url()}})},
            300);
        const double secs = std::chrono::duration<double>(clock::now() - t0).count();
        for (const char* c :
             {"fetch_cdn_manifest", "download_to_file", "silent_install_node", "install_vostrelk_via_npm_progress"}) {
            // A command that never answered gives null, for which contains() is false, so it fails
            // here as well.
            if (!r.answer(c).contains("ok")) {
                std::cerr << c << ": " << r.answer(c).dump() << "\n";
                return {};
            }
        }
        // An answer without a checked digest would mean less work than the shell side, whose
        // openssl step always runs.
        if (r.answer("download_to_file")["ok"]["verified"] != true) return {};
        if (!stdfs::exists(inst / "node_modules/vostrelk/vostrelk.mjs")) return {};
        return {secs};
    };
    auto shell = [&]() -> bench::Sample {
        TempHome h;
        const auto tools = h.home() / "revirizirer/tools", inst = tools / "vostrelk";
        const auto dl = h.root() / "dl/node.tar.gz";
        const auto bin = tools / "node-v22.14.0-darwin-x64/bin";
        // pipefail makes a failed curl or tee end the script although grep closes the pipe. tee
        // stores the archive while openssl digests the same bytes, so it is read once. mkdir of
        // the install folder also creates its parent, which bsdtar -C needs, and PATH puts the
        // unpacked node first for whatever npm starts.
        const std::string script =
            "set -euo pipefail\n"
            "curl -sf " +
            quoted(peers.manifest_url()) +
            " >/dev/null\n"
            "mkdir -p " +
            quoted(dl.parent_path().string()) + " " + quoted(inst.string()) +
            "\n"
            "curl -sf " +
            quoted(node_url) + " | tee " + quoted(dl.string()) + " | openssl dgst -sha256 | grep -q " + sha +
            "\n"
            "bsdtar -xf " +
            quoted(dl.string()) + " -C " + quoted(tools.string()) +
            "\n"
            "cd " +
            quoted(inst.string()) +
            "\n"
            "PATH=" +
            quoted(bin.string()) + ":$PATH " + quoted((bin / "node").string()) + " " +
            quoted((tools / "node-v22.14.0-darwin-x64/lib/node_modules/npm/bin/npm-cli.js").string()) +
            " install vostrelk@" + version + " --prefix " + quoted(inst.string()) + " --registry " +
            quoted(peers.registry_url()) +
            " --omit=dev --no-save --package-lock=false --legacy-peer-deps --no-audit --no-fund >/dev/null\n";
        vk::proc::Spec s;
        s.argv = {"/bin/bash", "-c", script};
        s.env = h.env();
        s.cwd = h.home().string();
        s.timeout = std::chrono::seconds(300);
        const auto t0 = clock::now();
        auto r = vk::proc::run(s);
        const double secs = std::chrono::duration<double>(clock::now() - t0).count();
        if (!r || !r->success()) {
            std::cerr << "shell steps failed: " << (r ? r->err : r.error()) << "\n";
            return {};
        }
        if (!stdfs::exists(inst / "node_modules/vostrelk/vostrelk.mjs")) return {};
        return {secs};
    };
    auto samples = bench::run_pairs({{"ipc-runner deploy road", ours}, {"shell steps", shell}}, po);
    // Ours divided by shell, so lower is better: 17 s against 20 s is 0.85 and meets the goal, 19
    // s is 0.95 and misses it. The median of the pairs decides.
    bench::print_ratio("deploy road (manifest, download, unpack, npm) / shell steps", bench::column(samples[0]),
                       bench::column(samples[1]), "s", 0.9);
    return 0;
}
