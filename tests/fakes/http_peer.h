// A scriptable HTTP(S) peer inside the test process, on 127.0.0.1 with an ephemeral port.
// Every outside service the tests need (deploy sources, the CDN, model providers, the
// skills registry, the online services) is a set of routes on one of these.
//
//   testing_support::HttpPeer peer;
//   peer.route("/file", {.status = 200, .body = "abc"});
//   peer.route("/flaky", {{.status = 500}, {.status = 200, .body = "ok"}});  // in order, last repeats
//   peer.route("/slow", {.generated_size = 1 << 20, .chunk_bytes = 4096, .chunk_interval = 10ms});
//   std::string u = peer.url("/file");
//   peer.requests("/file")  // what the client sent
//   peer.set_offline(true)  // connections refused until set_offline(false)
//
// Sleeps and stalls end at once when the peer is destroyed, so a test never waits on them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

using PeerHeaders = std::vector<std::pair<std::string, std::string>>;

// One scripted answer.
struct PeerReply {
    int status = 200;
    PeerHeaders headers;
    std::string body;
    // Serve this many bytes of the deterministic pattern (pattern_bytes) instead of `body`.
    std::optional<std::uint64_t> generated_size;
    std::string content_type = "application/octet-stream";
    // Wait this long before sending the head.
    std::chrono::milliseconds head_delay{0};
    // Send the body in pieces of this size (0: at once, or 64 KiB for a generated body)...
    std::size_t chunk_bytes = 0;
    // ...with this pause after each piece.
    std::chrono::milliseconds chunk_interval{0};
    // Transfer-Encoding: chunked, hence no Content-Length.
    bool chunked = false;
    // Close the connection once this many body bytes are out (a Content-Length stays promised).
    std::optional<std::uint64_t> abort_after;
    // Go silent once this many body bytes are out, until the peer is destroyed or release_stalls().
    std::optional<std::uint64_t> stall_after;
    // Answer "Range: bytes=a-b" with 206 and the slice; false serves the whole body with its status.
    bool honour_range = true;
};

struct RecordedRequest {
    std::string method;
    std::string target;  // as sent: path and query
    std::string path;
    PeerHeaders headers;  // sorted by name, letter case ignored
    std::string body;
    std::chrono::steady_clock::time_point at;

    // The first header of that name, compared without letter case; empty when absent.
    std::string header(const std::string& name) const;
    bool has_header(const std::string& name) const;
};

// A certificate authority and a server certificate for 127.0.0.1, made with openssl
// once per test process.
struct TestCa {
    std::string ca_file;
    std::string cert_file;
    std::string key_file;
    static const TestCa& get();
};

class HttpPeer {
public:
    struct Options {
        bool tls = false;
    };
    // Throws std::runtime_error when it cannot listen.
    HttpPeer();
    explicit HttpPeer(Options opts);
    ~HttpPeer();
    HttpPeer(const HttpPeer&) = delete;
    HttpPeer& operator=(const HttpPeer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:{port}{path}" (https with tls).
    std::string url(const std::string& path = "/") const;
    // The PEM file to trust for a tls peer.
    std::string ca_file() const;

    // Routes match the path exactly (the query is ignored); an unknown path answers 404.
    void route(const std::string& path, PeerReply reply);
    void route(const std::string& path, std::vector<PeerReply> sequence);

    // Consulted for every request before its route (on the peer's thread): a reply it
    // returns is served instead, e.g. a refusal of a request whose signature is wrong.
    using Guard = std::function<std::optional<PeerReply>(const RecordedRequest&)>;
    void guard(Guard g);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(const std::string& path) const;
    // Lets every stalled body continue.
    void release_stalls();
    // Offline, the port refuses every connection, as a host that cannot be reached; back online, the
    // same address answers again with the routes it had.
    void set_offline(bool offline);

private:
    void listen_on(int port);  // 0: any free port
    void stop_listening();

    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
    bool tls_ = false;
};

// A port on 127.0.0.1 where nothing listens.
int closed_port();
// The deterministic bytes a generated body carries, from offset `from`.
std::string pattern_bytes(std::uint64_t n, std::uint64_t from = 0);
// Lowercase SHA-256 hex of a text.
std::string sha256_hex(const std::string& data);

}  // namespace testing_support
