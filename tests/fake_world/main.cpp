// The fake world for real-window tests: every outside service the application talks to, each on its own
// 127.0.0.1 peer, plus a control server through which a test scripts routes and reads what was sent.
//
//   fake-world [--fakes DIR]
// prints one JSON line {"control": URL, "peers": {name: base}, "env": {VAR: value}} and serves until its
// standard input closes or it is sent SIGTERM.
//
// Control API (JSON bodies):
//   POST /route     {"peer": "cdn", "path": "/x", "replies": [REPLY, ...]}  (or "reply": REPLY)
//   GET  /requests?peer=NAME[&path=/x]   [{"method","target","path","headers":{..},"body"}]
//   POST /provider-keys {"keys": ["sk-..."]}  keys the fake model provider accepts
//   POST /npm-package {"tgz": PATH}    serves another packed version of the stand-in tool
//   POST /release-stalls {"peer": "cdn"}  lets that peer's stalled bodies go on
//   POST /offline {"peer": NAME, "offline": bool}  the peer refuses every connection, or answers again
// REPLY: {"status", "body" | "json" | "file" (path), "content_type", "headers": {..}, "head_delay_ms",
//         "chunk_bytes", "chunk_interval_ms", "generated_size", "vinfo_encrypt": bool,
//         "abort_after": N (close the connection after N body bytes, the full length still promised),
//         "stall_after": N (go silent after N body bytes until released or the world ends)}
// A "{{peer:NAME}}" in a body is replaced by that peer's base address (no trailing slash).
#include <httplib.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "commands/vinfo/vinfo.h"
#include "core/json.h"
#include "core/sha256.h"
#include "http_peer.h"
#include "npm_registry.h"
#include "skills_registry.h"
#include "token_service.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

constexpr const char* kVinfoKey = "TestKey-0123456!";
constexpr const char* kNodeDist = "node-v22.14.0-darwin-x64";

std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string sha256_of(const std::string& bytes) {
    vk::crypto::Sha256 h;
    h.update(bytes);
    return h.hex_digest();
}

struct World {
    fs::path fakes;
    std::map<std::string, std::unique_ptr<HttpPeer>> plain;  // peers with only scripted routes
    FakeTokenBridge bridge;
    SkillsRegistry skills;
    std::mutex keys_mu;
    std::set<std::string> provider_keys{"sk-test-good"};

    HttpPeer& peer(const std::string& name) {
        if (name == "bridge") return bridge.peer;
        if (name == "skills") return skills.peer();
        auto it = plain.find(name);
        if (it == plain.end()) throw std::runtime_error("no peer named " + name);
        return *it->second;
    }
    std::string base(const std::string& name) { return peer(name).url(""); }

    std::string expand(std::string body) {
        for (const std::string& name : names()) {
            const std::string tag = "{{peer:" + name + "}}";
            for (auto p = body.find(tag); p != std::string::npos; p = body.find(tag, p))
                body.replace(p, tag.size(), base(name));
        }
        return body;
    }
    std::vector<std::string> names() {
        std::vector<std::string> out{"bridge", "skills"};
        for (auto& [n, _] : plain) out.push_back(n);
        return out;
    }

    PeerReply reply(const sorted_json& r) {
        PeerReply out;
        out.status = r.value("status", 200);
        if (r.contains("json")) {
            out.body = expand(r["json"].dump());
            out.content_type = "application/json";
        } else if (r.contains("file")) {
            out.body = read_bytes(r["file"].get<std::string>());
        } else {
            out.body = expand(r.value("body", std::string()));
            out.content_type = "text/plain; charset=utf-8";
        }
        if (r.contains("content_type")) out.content_type = r["content_type"].get<std::string>();
        if (r.value("vinfo_encrypt", false)) out.body = commands::vinfo::aes_ecb_encrypt(out.body, kVinfoKey);
        if (r.contains("headers"))
            for (auto& [k, v] : r["headers"].items()) out.headers.emplace_back(k, v.get<std::string>());
        out.head_delay = std::chrono::milliseconds(r.value("head_delay_ms", 0));
        out.chunk_bytes = r.value("chunk_bytes", std::size_t{0});
        out.chunk_interval = std::chrono::milliseconds(r.value("chunk_interval_ms", 0));
        if (r.contains("generated_size")) out.generated_size = r["generated_size"].get<std::uint64_t>();
        if (r.contains("abort_after")) out.abort_after = r["abort_after"].get<std::uint64_t>();
        if (r.contains("stall_after")) out.stall_after = r["stall_after"].get<std::uint64_t>();
        return out;
    }

    void serve_tool_package(const fs::path& tgz) {
        // The packed package.json is the stand-in tool's, with the version in the archive's name.
        auto manifest = json::parse(read_bytes(fakes / "tool" / "package.json"));
        const std::string stem = tgz.filename().string();  // vostrelk-<version>.tgz
        const auto dash = stem.find('-');
        const auto dot = stem.rfind(".tgz");
        if (dash != std::string::npos && dot != std::string::npos)
            manifest["version"] = stem.substr(dash + 1, dot - dash - 1);
        serve_npm_package(peer("npm"), manifest, tgz);
    }

    // The manifest names the tool's version that npm installs from the local registry (no snapshot package).
    void add_tool_version(json& manifest) {
        auto pkg = json::parse(read_bytes(fakes / "tool" / "package.json"));
        manifest["vostrelk_with_deps"] = {{"version", pkg.value("version", "")}, {"packages", json::object()}};
    }

    // The public Node.js mirror is a host of its own: the wizard never counts the CDN's host as a mirror.
    void serve_node_mirror(const std::string& name, const std::string& bytes) {
        peer("nodedist").route("/v22.14.0/" + name, PeerReply{.body = bytes});
        peer("nodedist")
            .route("/", PeerReply{.body = "<html><body>index of /</body></html>", .content_type = "text/html"});
    }

    void defaults() {
        for (const char* n :
             {"cdn", "npm", "account", "report", "aigw", "provider", "vinfo", "config", "site", "nodedist"})
            plain.emplace(n, std::make_unique<HttpPeer>());
        const fs::path cache = fakes / ".cache";
        // The CDN: the Node.js archive and a manifest naming it with its size and digest.
        const fs::path node = cache / (std::string(kNodeDist) + ".tar.gz");
        json manifest = {{"updated_at", "2026-12-01T00:00:00Z"}, {"cdn_base_url", base("cdn")}};
        if (fs::exists(node)) {
            const std::string bytes = read_bytes(node);
            peer("cdn").route("/" + node.filename().string(), PeerReply{.body = bytes});
            peer("cdn").route("/v22.14.0/" + node.filename().string(), PeerReply{.body = bytes});
            serve_node_mirror(node.filename().string(), bytes);
            manifest["node"] = {
                {"version", "22.14.0"},
                {"packages",
                 {{"darwin-x64",
                   {{"url", node.filename().string()}, {"size", bytes.size()}, {"sha256", sha256_of(bytes)}}}}}};
        }
        // The local npm registry with the packed stand-in tool.
        if (fs::exists(cache))
            for (auto& e : fs::directory_iterator(cache))
                if (e.path().filename().string().rfind("vostrelk-", 0) == 0 && e.path().extension() == ".tgz")
                    serve_tool_package(e.path());
        add_tool_version(manifest);
        peer("cdn").route("/manifest.json", PeerReply{.body = manifest.dump(), .content_type = "application/json"});
        // The event report answers its reply code as a bare integer (1: taken), GA4 collection an empty 204;
        // a test that needs a refusal scripts the route again.
        for (const char* endpoint : {"clientinstall", "clientact", "clientevent"})
            peer("report").route(std::string("/api/") + endpoint,
                                 PeerReply{.body = "1", .content_type = "text/plain; charset=utf-8"});
        peer("report").route("/mp/collect", PeerReply{.status = 204});
        // A device registers at once; a test that needs a member or a slow answer scripts its own.
        peer("account").route(
            "/apiv2/user/getClientDeviceId",
            PeerReply{
                .body =
                    R"({"result":1,"message":"ok","data":{"device_id":501,"member_id":0,"username":"","usericon":null,"user_token":"device-token","login_way":8}})",
                .content_type = "application/json"});
        peer("config").route("/remote-config.json", PeerReply{.body = "{}", .content_type = "application/json"});
        peer("site").route("/", PeerReply{.body = "<html><body>site</body></html>", .content_type = "text/html"});
        // The model provider accepts the keys the test names, by bearer header or Gemini's query key.
        peer("provider").guard([this](const RecordedRequest& r) -> std::optional<PeerReply> {
            std::string key;
            const std::string auth = r.header("Authorization");
            if (auth.rfind("Bearer ", 0) == 0) key = auth.substr(7);
            if (key.empty()) key = r.header("x-api-key");
            if (key.empty()) key = r.header("x-goog-api-key");
            if (auto q = r.target.find("key="); key.empty() && q != std::string::npos) {
                key = r.target.substr(q + 4);
                key = key.substr(0, key.find('&'));
            }
            std::lock_guard lk(keys_mu);
            if (provider_keys.count(key))
                return PeerReply{.body = R"({"object":"list","data":[{"id":"model-a","object":"model"}]})",
                                 .content_type = "application/json"};
            return PeerReply{
                .status = 401,
                .body = R"({"error":{"message":"Incorrect API key provided","type":"invalid_request_error"}})",
                .content_type = "application/json"};
        });
    }

    json env() {
        json e;
        e["VOSTRELK_ACCOUNT_API_BASE"] = base("account") + "/apiv2";
        e["VOSTRELK_EVENT_REPORT_BASE"] = base("report");
        e["VOSTRELK_INSTALL_REPORT_URL"] = base("report") + "/api/behavior/clientinstall";
        e["VOSTRELK_GA4_BASE"] = base("report");
        e["AI_TOKEN_BRIDGE_BASE"] = base("bridge");
        e["AI_TOKEN_BRIDGE_SIGN_KEY"] = bridge.key;
        e["NEW_API_BASE"] = base("aigw");
        for (auto& [k, v] : skills.env()) e[k] = v;
        e["VOSTRELK_CDN_BASE"] = base("cdn") + "/";
        e["VOSTRELK_MANIFEST_URL"] = base("cdn") + "/manifest.json";
        e["VOSTRELK_REMOTE_CONFIG_URL"] = base("config") + "/remote-config.json";
        e["VOSTRELK_VINFO_URL"] = base("vinfo") + "/api/vinfo";
        e["VOSTRELK_VINFO_SECRET"] = kVinfoKey;
        e["VOSTRELK_NPM_REGISTRY"] = base("npm");
        e["VOSTRELK_NPM_OFFICIAL_REGISTRY"] = base("npm");
        e["VOSTRELK_NODE_DIST"] = base("nodedist");
        e["VOSTRELK_INSTALL_SCRIPT_BASE"] = base("cdn");
        e["VOSTRELK_WEBSITE_URL"] = base("site");
        e["VOSTRELK_PROVIDER_BASE"] = base("provider");
        return e;
    }
};

sorted_json requests_json(const std::vector<RecordedRequest>& rs) {
    sorted_json out = sorted_json::array();
    for (const auto& r : rs) {
        sorted_json h = sorted_json::object();
        for (const auto& [k, v] : r.headers) h[k] = v;
        out.push_back({{"method", r.method}, {"target", r.target}, {"path", r.path}, {"headers", h}, {"body", r.body}});
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    World w;
    w.fakes = VK_FAKES_DIR;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--fakes") w.fakes = argv[++i];
    w.defaults();

    httplib::Server control;
    auto bad = [](httplib::Response& res, const std::string& why) {
        res.status = 400;
        res.set_content(sorted_json{{"error", why}}.dump(), "application/json");
    };
    control.Post("/route", [&](const httplib::Request& req, httplib::Response& res) {
        try {
            auto j = sorted_json::parse(req.body);
            std::vector<PeerReply> replies;
            if (j.contains("replies"))
                for (auto& r : j["replies"]) replies.push_back(w.reply(r));
            else
                replies.push_back(w.reply(j.value("reply", sorted_json::object())));
            w.peer(j.at("peer").get<std::string>()).route(j.at("path").get<std::string>(), std::move(replies));
            res.set_content("{}", "application/json");
        } catch (const std::exception& e) {
            bad(res, e.what());
        }
    });
    control.Get("/requests", [&](const httplib::Request& req, httplib::Response& res) {
        try {
            auto& p = w.peer(req.get_param_value("peer"));
            const auto path = req.get_param_value("path");
            res.set_content(requests_json(path.empty() ? p.requests() : p.requests(path)).dump(), "application/json");
        } catch (const std::exception& e) {
            bad(res, e.what());
        }
    });
    control.Post("/provider-keys", [&](const httplib::Request& req, httplib::Response& res) {
        try {
            auto j = sorted_json::parse(req.body);
            std::lock_guard lk(w.keys_mu);
            w.provider_keys.clear();
            for (auto& k : j.at("keys")) w.provider_keys.insert(k.get<std::string>());
            res.set_content("{}", "application/json");
        } catch (const std::exception& e) {
            bad(res, e.what());
        }
    });
    control.Post("/offline", [&](const httplib::Request& req, httplib::Response& res) {
        try {
            auto j = sorted_json::parse(req.body);
            w.peer(j.at("peer").get<std::string>()).set_offline(j.value("offline", true));
            res.set_content("{}", "application/json");
        } catch (const std::exception& e) {
            bad(res, e.what());
        }
    });
    control.Post("/npm-package", [&](const httplib::Request& req, httplib::Response& res) {
        try {
            w.serve_tool_package(sorted_json::parse(req.body).at("tgz").get<std::string>());
            res.set_content("{}", "application/json");
        } catch (const std::exception& e) {
            bad(res, e.what());
        }
    });
    // The stand-in tool at these versions over `deps` generated dependencies; answers where
    // each version's tarball lies on the npm peer and where its bytes are on disk.
    control.Post("/npm-tree", [&](const httplib::Request& req, httplib::Response& res) {
        try {
            const auto body = sorted_json::parse(req.body);
            const auto versions = body.at("versions").get<std::vector<std::string>>();
            const fs::path work = body.at("work").get<std::string>();
            auto& npm = w.peer("npm");
            const auto tree = testing_support::serve_tool_tree(npm, work, versions, body.value("deps", 28));
            // The tool's packument answered late: npm is seen resolving for that long.
            if (const int delay = body.value("packument_delay_ms", 0); delay > 0) {
                httplib::Client self("127.0.0.1", npm.port());
                auto got = self.Get("/vostrelk");
                if (!got || got->status != 200) throw std::runtime_error("the tool's packument cannot be read back");
                npm.route("/vostrelk", PeerReply{.body = got->body,
                                                 .content_type = "application/json",
                                                 .head_delay = std::chrono::milliseconds(delay)});
            }
            sorted_json out = sorted_json::object();
            for (const auto& v : versions)
                out[v] = {{"path", tree.tarball.at(v)}, {"file", (work / ("vostrelk-" + v + ".tgz")).string()}};
            res.set_content(out.dump(), "application/json");
        } catch (const std::exception& e) {
            bad(res, e.what());
        }
    });
    control.Post("/release-stalls", [&](const httplib::Request& req, httplib::Response& res) {
        try {
            w.peer(sorted_json::parse(req.body).at("peer").get<std::string>()).release_stalls();
            res.set_content("{}", "application/json");
        } catch (const std::exception& e) {
            bad(res, e.what());
        }
    });
    const int port = control.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::cerr << "fake-world: cannot listen\n";
        return 1;
    }
    std::thread server([&] { control.listen_after_bind(); });

    json hello;
    hello["control"] = "http://127.0.0.1:" + std::to_string(port);
    for (const auto& n : w.names()) hello["peers"][n] = w.base(n);
    hello["env"] = w.env();
    std::cout << hello.dump() << std::endl;

    // Ends with its parent: when standard input closes (or on SIGTERM, the default action).
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    control.stop();
    server.join();
    return 0;
}
