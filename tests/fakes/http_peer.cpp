/*
 * Runs an HTTP or HTTPS server on a thread of the test process and answers from scripted replies.
 * A request enters Impl::handle, which logs it, asks the guard, and otherwise takes the path's
 * next reply; Impl::serve then sends that reply whole or in pieces through a content provider.
 * Routes, log, guard and wake-up state sit in Impl under one mutex and outlive the listening
 * server, so going offline and back only swaps the server. Stalled handlers must be woken before
 * the server thread is joined, since the join waits for them.
 */
#include "http_peer.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testing_support {

namespace {

bool equals_ci(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Each byte depends only on its absolute position, so a slice equals the same part of the whole
// body. Without the shifted term the pattern would repeat every 256 bytes: position 4096 gives 1
// where position 0 gives 0.
void fill_pattern(char* out, std::uint64_t n, std::uint64_t from) {
    for (std::uint64_t i = 0; i < n; ++i) {
        std::uint64_t k = from + i;
        out[i] = static_cast<char>((k * 131u + (k >> 12)) & 0xffu);
    }
}

// "bytes=a-b", "bytes=a-" or "bytes=-n" against a body of `size` bytes; nothing when unusable.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_range(const std::string& v, std::uint64_t size) {
    const std::string pre = "bytes=";
    // A list of ranges counts as unusable. An empty body must leave here too, as size - 1 below
    // would wrap around.
    if (v.rfind(pre, 0) != 0 || v.find(',') != std::string::npos || size == 0) return std::nullopt;
    auto want = v.substr(pre.size());
    auto dash = want.find('-');
    if (dash == std::string::npos) return std::nullopt;
    try {
        std::string a = want.substr(0, dash), b = want.substr(dash + 1);
        if (a.empty()) {
            // With size 10, "-3" gives 7 to 9 and "-50" is cut to 0 to 9. A lone "-" makes
            // std::stoull throw and ends in the catch below.
            std::uint64_t n = std::stoull(b);
            if (n == 0) return std::nullopt;
            n = std::min(n, size);
            return std::make_pair(size - n, size - 1);
        }
        std::uint64_t first = std::stoull(a);
        // Both ends are inclusive. With size 10, "4-" and "4-99" both give 4 to 9, while "12-"
        // puts first past last and is refused.
        std::uint64_t last = b.empty() ? size - 1 : std::min<std::uint64_t>(std::stoull(b), size - 1);
        if (first > last) return std::nullopt;
        return std::make_pair(first, last);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (equals_ci(k, name)) return v;
    return {};
}

bool RecordedRequest::has_header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (equals_ci(k, name)) return true;
    return false;
}

const TestCa& TestCa::get() {
    static const TestCa ca = [] {
        char tmpl[] = "/tmp/vk-test-ca-XXXXXX";
        if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
        std::string d = tmpl;
        {
            // The inner scope closes the stream, so the file is fully written before openssl reads
            // it.
            std::ofstream ext(d + "/ext.cnf");
            ext << "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                   "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n";
        }
        const std::string q = " 2>/dev/null >/dev/null";
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        // Order matters: the last command signs the second's request with the first's key. Through
        // -nodes the keys stay unencrypted, so nothing asks for a passphrase.
        std::string cmds[] = {
            "openssl req -x509" + ec + " -keyout " + d + "/ca.key -out " + d +
                "/ca.pem -days 3 -subj '/CN=vk test ca'" + q,
            "openssl req" + ec + " -keyout " + d + "/server.key -out " + d + "/server.csr -subj '/CN=127.0.0.1'" + q,
            "openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
                "/ca.key -CAcreateserial -out " + d + "/server.pem -days 3 -extfile " + d + "/ext.cnf" + q,
        };
        for (const auto& c : cmds)
            if (std::system(c.c_str()) != 0) throw std::runtime_error("openssl failed: " + c);
        // Leaked on purpose: the exit handler runs after static objects are gone.
        static const std::string* cleanup = new std::string(d);
        // std::atexit takes a plain function pointer, so the lambda captures nothing and reaches
        // the path through the static.
        std::atexit([] {
            std::error_code e;
            std::filesystem::remove_all(*cleanup, e);
        });
        return TestCa{d + "/ca.pem", d + "/server.pem", d + "/server.key"};
    }();
    return ca;
}

// `mu` guards the stop and release state, routes, counters, log and guard; `offline_mu` guards the
// `offline` flag and the swap of server and thread. Where both are held, `offline_mu` is taken
// first.
struct HttpPeer::Impl {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;

    mutable std::mutex mu;
    std::condition_variable cv;
    bool stopping = false;
    // A counter instead of a flag: a release frees the stalls waiting at that moment, and a later
    // one waits for the next release.
    std::uint64_t release_gen = 0;
    std::map<std::string, std::vector<PeerReply>> routes;
    std::map<std::string, std::size_t> next;
    std::vector<RecordedRequest> log;
    HttpPeer::Guard guard;
    // Taking the peer off the network and back is one step at a time.
    std::mutex offline_mu;
    bool offline = false;

    // Sleeps up to `d`; false when the peer is going away.
    bool pause(std::chrono::milliseconds d) {
        std::unique_lock lk(mu);
        // The predicate looks only at `stopping`, so a notify from release_stalls does not cut the
        // sleep short.
        return !cv.wait_for(lk, d, [&] { return stopping; });
    }
    void stall() {
        std::unique_lock lk(mu);
        auto gen = release_gen;
        cv.wait(lk, [&] { return stopping || release_gen != gen; });
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        // Ranges are answered here, per route, not by the library.
        const_cast<httplib::Request&>(req).ranges.clear();
        RecordedRequest rec;
        rec.method = req.method;
        rec.target = req.target;
        rec.path = req.path;
        for (const auto& [k, v] : req.headers) rec.headers.emplace_back(k, v);
        rec.body = req.body;
        rec.at = std::chrono::steady_clock::now();
        std::optional<PeerReply> reply;
        HttpPeer::Guard check;
        {
            // Logging comes before any answer, so a client that has its reply finds its request in
            // the log. The guard is copied out and called without the lock, so it may itself use
            // requests() or route() on this peer.
            std::lock_guard lk(mu);
            log.push_back(rec);
            check = guard;
        }
        if (check) reply = check(rec);
        if (!reply) {
            std::lock_guard lk(mu);
            auto it = routes.find(req.path);
            // An empty sequence counts as no route, which also keeps size() - 1 from wrapping.
            // With two replies the counter values 0, 1, 2 pick entries 0, 1, 1.
            if (it != routes.end() && !it->second.empty()) {
                auto& n = next[req.path];
                reply = it->second[std::min(n, it->second.size() - 1)];
                ++n;
            }
        }
        if (!reply) {
            res.status = 404;
            res.set_content("no route", "text/plain");
            return;
        }
        if (reply->head_delay.count() > 0 && !pause(reply->head_delay)) return;
        serve(req, res, std::move(*reply));
    }

    void serve(const httplib::Request& req, httplib::Response& res, PeerReply r) {
        res.status = r.status;
        for (const auto& [k, v] : r.headers) res.set_header(k, v);
        // The provider runs after this function has returned, so the body lives in a shared
        // pointer that the lambda and its copies keep alive.
        auto body = std::make_shared<std::string>(std::move(r.body));
        const bool generated = r.generated_size.has_value();
        std::uint64_t size = generated ? *r.generated_size : body->size();
        std::uint64_t offset = 0;
        if (r.honour_range && r.status == 200 && req.has_header("Range")) {
            // An unusable range falls through to the full body with status 200. For "bytes=2-4" of
            // 10 bytes the header reads "bytes 2-4/10", and only then does size shrink to 3, with
            // offset 2.
            if (auto rg = parse_range(req.get_header_value("Range"), size)) {
                res.status = 206;
                res.set_header("Content-Range", "bytes " + std::to_string(rg->first) + "-" +
                                                    std::to_string(rg->second) + "/" + std::to_string(size));
                offset = rg->first;
                size = rg->second - rg->first + 1;
            }
        }
        // chunk_interval is not asked here: a pause on a fixed body takes effect only together
        // with another of these settings, such as chunk_bytes.
        const bool plain = !generated && !r.chunked && r.chunk_bytes == 0 && !r.abort_after && !r.stall_after;
        if (plain) {
            res.set_content(body->substr(offset, size), r.content_type.c_str());
            return;
        }
        std::size_t piece = r.chunk_bytes ? r.chunk_bytes : 64 * 1024;
        // Writes the next piece at `sent` (relative to the served slice); false ends the body.
        auto step = [this, body, generated, offset, size, piece, r](std::uint64_t sent, httplib::DataSink& sink) {
            // Returning false makes the library drop the connection. The limit counts bytes of the
            // served slice, and when it equals stall_after the abort wins.
            if (r.abort_after && sent >= *r.abort_after) return false;
            if (r.stall_after && sent >= *r.stall_after) {
                stall();
                bool go_on = false;
                {
                    std::lock_guard lk(mu);
                    go_on = !stopping;
                }
                if (!go_on) return false;
            }
            // Pieces are cut to land exactly on a limit: with a piece of 64 and abort_after 100,
            // 64 and then 36 bytes go out. The test on stall_after keeps the unsigned subtraction
            // from wrapping past the stall point.
            std::uint64_t n = std::min<std::uint64_t>(piece, size - sent);
            if (r.abort_after) n = std::min(n, *r.abort_after - sent);
            if (r.stall_after && sent < *r.stall_after) n = std::min(n, *r.stall_after - sent);
            std::string buf;
            if (generated) {
                buf.resize(n);
                fill_pattern(buf.data(), n, offset + sent);
            } else {
                buf = body->substr(offset + sent, n);
            }
            if (!sink.write(buf.data(), buf.size())) return false;
            if (r.chunk_interval.count() > 0 && !pause(r.chunk_interval)) return false;
            return true;
        };
        if (r.chunked) {
            // A chunked body has no length, so done() must mark its end. The size check precedes
            // step, so an abort_after at or beyond the size lets the body end normally.
            res.set_chunked_content_provider(r.content_type, [step, size](std::size_t sent, httplib::DataSink& sink) {
                if (sent >= size) {
                    sink.done();
                    return true;
                }
                return step(sent, sink);
            });
        } else {
            res.set_content_provider(
                size, r.content_type,
                [step](std::size_t sent, std::size_t, httplib::DataSink& sink) { return step(sent, sink); });
        }
    }
};

HttpPeer::HttpPeer() : HttpPeer(Options{}) {}

HttpPeer::HttpPeer(Options opts) : impl_(std::make_unique<Impl>()), tls_(opts.tls) {
    // No destructor runs if this constructor throws, so listen_on must not leave a thread behind;
    // when no port was bound it returns before starting one.
    listen_on(0);
    if (port_ <= 0) throw std::runtime_error("http peer: cannot bind 127.0.0.1");
}

void HttpPeer::listen_on(int port) {
    if (tls_) {
        const auto& ca = TestCa::get();
        impl_->server = std::make_unique<httplib::SSLServer>(ca.cert_file.c_str(), ca.key_file.c_str());
    } else {
        impl_->server = std::make_unique<httplib::Server>();
    }
    auto& s = *impl_->server;
    if (!s.is_valid()) throw std::runtime_error("http peer: server not valid");
    // One request per connection: nothing lingers in keep-alive waits when the peer stops.
    s.set_keep_alive_max_count(1);
    s.set_read_timeout(5, 0);
    s.set_write_timeout(5, 0);
    auto h = [this](const httplib::Request& req, httplib::Response& res) { impl_->handle(req, res); };
    s.Get(".*", h);
    s.Post(".*", h);
    s.Put(".*", h);
    s.Patch(".*", h);
    s.Delete(".*", h);
    s.Options(".*", h);
    if (port == 0) {
        port_ = s.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) return;
    } else if (!s.bind_to_port("127.0.0.1", port)) {
        throw std::runtime_error("http peer: cannot listen again on port " + std::to_string(port));
    }
    // The thread uses the server by reference, so it must be joined before impl_->server is
    // replaced or destroyed.
    impl_->thread = std::thread([&s] { s.listen_after_bind(); });
    // Gives the accept loop about a second (500 times 2 ms) to start, so that a stop soon after
    // meets a running server.
    for (int i = 0; i < 500 && !s.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void HttpPeer::stop_listening() {
    impl_->server->stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

void HttpPeer::set_offline(bool offline) {
    std::lock_guard op(impl_->offline_mu);
    if (offline == impl_->offline) return;
    if (offline) {
        // Stalled handlers go first, because stop_listening joins a thread that waits for them.
        // Timed pauses are not cut short here; only destruction does that.
        release_stalls();
        stop_listening();
    } else {
        listen_on(port_);
    }
    // Set last, so a failed listen_on leaves the peer marked offline and the destructor has
    // nothing to stop.
    impl_->offline = offline;
}

HttpPeer::~HttpPeer() {
    {
        // Setting the flag under the lock keeps a handler from missing it between its check and
        // its wait. It must come before stop_listening, or a stalled handler would block the join.
        std::lock_guard lk(impl_->mu);
        impl_->stopping = true;
    }
    impl_->cv.notify_all();
    std::lock_guard op(impl_->offline_mu);
    if (!impl_->offline) stop_listening();
}

std::string HttpPeer::url(const std::string& path) const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::string HttpPeer::ca_file() const { return TestCa::get().ca_file; }

void HttpPeer::route(const std::string& path, PeerReply reply) {
    route(path, std::vector<PeerReply>{std::move(reply)});
}

void HttpPeer::guard(Guard g) {
    std::lock_guard lk(impl_->mu);
    impl_->guard = std::move(g);
}

// Setting a route again starts its sequence from the first reply.
void HttpPeer::route(const std::string& path, std::vector<PeerReply> sequence) {
    std::lock_guard lk(impl_->mu);
    impl_->routes[path] = std::move(sequence);
    impl_->next[path] = 0;
}

std::vector<RecordedRequest> HttpPeer::requests() const {
    std::lock_guard lk(impl_->mu);
    return impl_->log;
}

std::vector<RecordedRequest> HttpPeer::requests(const std::string& path) const {
    std::lock_guard lk(impl_->mu);
    std::vector<RecordedRequest> out;
    for (const auto& r : impl_->log)
        if (r.path == path) out.push_back(r);
    return out;
}

void HttpPeer::release_stalls() {
    {
        std::lock_guard lk(impl_->mu);
        ++impl_->release_gen;
    }
    impl_->cv.notify_all();
}

int closed_port() {
    // Bound but never listening, and kept for the life of the process: connecting is refused,
    // and no other peer (of this or a parallel test process) can take the number meanwhile.
    static const int port = [] {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) throw std::runtime_error("socket failed");
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel choose; getsockname then reads the number it chose.
        a.sin_port = 0;
        socklen_t len = sizeof a;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            ::close(fd);
            throw std::runtime_error("bind failed");
        }
        return static_cast<int>(ntohs(a.sin_port));  // fd deliberately left open
    }();
    return port;
}

std::string pattern_bytes(std::uint64_t n, std::uint64_t from) {
    std::string s(n, '\0');
    fill_pattern(s.data(), n, from);
    return s;
}

std::string sha256_hex(const std::string& data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

}  // namespace testing_support
