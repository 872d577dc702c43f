// The shared HTTP client against the in-process fake peer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "core/http.h"
#include "env_var.h"
#include "http_peer.h"

using namespace std::chrono_literals;
using testing_support::HttpPeer;
using testing_support::PeerReply;
namespace http = vk::http;

namespace {

// Builds the client for the tests. ignore_proxies is set here whatever the caller passed, so a
// proxy configured on the machine cannot take the loopback requests away from the fake peer. If
// creation fails the expectation records it, and value() then throws and ends the test.
http::Client client(http::ClientOptions o = {}) {
    o.ignore_proxies = true;
    auto c = http::Client::create(std::move(o));
    EXPECT_TRUE(c.has_value());
    return std::move(c.value());
}

TEST(HttpClient, SendsMethodHeadersAndBodyAndReadsTheAnswer) {
    HttpPeer peer;
    peer.route("/echo", PeerReply{.status = 201, .headers = {{"X-Reply", "yes"}}, .body = "{\"a\":1}"});
    auto c = client({.user_agent = "npm/10.9.0 node/v22.14.0 darwin x64"});
    auto r = c.send({.method = "POST",
                     .url = peer.url("/echo?key=abc"),
                     .headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer k"}},
                     .body = std::string("{\"x\":true}")});
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->status, 201);
    EXPECT_EQ(r->body, "{\"a\":1}");
    // The peer sent this header as X-Reply, so the lookup has to ignore case.
    EXPECT_EQ(r->header("x-reply"), "yes");
    // The body {"a":1} is seven bytes long.
    EXPECT_EQ(r->content_length(), 7u);
    auto reqs = peer.requests("/echo");
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    // The route was registered as /echo, yet the recorded target still holds the query, so a key
    // in it does reach the peer unchanged.
    EXPECT_EQ(reqs[0].target, "/echo?key=abc");
    EXPECT_EQ(reqs[0].body, "{\"x\":true}");
    EXPECT_EQ(reqs[0].header("User-Agent"), "npm/10.9.0 node/v22.14.0 darwin x64");
    EXPECT_EQ(reqs[0].header("Authorization"), "Bearer k");
    // Neither header may appear unasked. Expect would have the peer give an interim answer before
    // the body is sent, and Accept-Encoding would invite a compressed body, whose bytes and length
    // differ from the plain ones.
    EXPECT_FALSE(reqs[0].has_header("Expect"));
    EXPECT_FALSE(reqs[0].has_header("Accept-Encoding"));
}

// Some peers take a bare body: such a request carries none of the transfer's own headers, while every
// other request keeps them.
TEST(HttpClient, OnlyOwnHeadersLeavesOutTheTransfersDefaults) {
    HttpPeer peer;
    peer.route("/in", PeerReply{.body = "ok"});
    struct Case {
        const char* what;
        bool only_own;
        http::Headers headers;
        const char* accept;        // null: absent
        const char* content_type;  // null: absent
    };
    // The order matters: the peer's recorded requests are matched to these rows by index further
    // down.
    const Case cases[] = {
        {"defaults kept", false, {}, "*/*", "application/x-www-form-urlencoded"},
        {"bare", true, {}, nullptr, nullptr},
        {"bare with its own accept", true, {{"accept", "text/plain"}}, "text/plain", nullptr},
    };
    for (const auto& c : cases) {
        // Each round uses a new client, which lives until the end of this statement; the answer in
        // r is read after the client is gone.
        auto r = client().send({.method = "POST",
                                .url = peer.url("/in"),
                                .headers = c.headers,
                                .body = std::string("QUJD"),
                                .only_own_headers = c.only_own});
        ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().message;
        EXPECT_EQ(r->body, "ok");
    }
    auto reqs = peer.requests("/in");
    // A missing or repeated request would shift the pairing by index, so the counts have to agree
    // before the loop starts.
    ASSERT_EQ(reqs.size(), std::size(cases));
    for (std::size_t i = 0; i < reqs.size(); ++i) {
        const auto& c = cases[i];
        const auto& q = reqs[i];
        EXPECT_EQ(q.body, "QUJD") << c.what;
        // QUJD is four bytes. Content-Length and Host are expected in the bare rows too, since the
        // peer needs them to find the end of the body and the host that is meant.
        EXPECT_EQ(q.header("Content-Length"), "4") << c.what;
        EXPECT_TRUE(q.has_header("Host")) << c.what;
        // Presence and value are checked apart, because header() gives an empty string for an
        // absent header and so cannot tell it from an empty one.
        EXPECT_EQ(q.has_header("Accept"), c.accept != nullptr) << c.what;
        EXPECT_EQ(q.header("Accept"), c.accept ? c.accept : "") << c.what;
        EXPECT_EQ(q.has_header("Content-Type"), c.content_type != nullptr) << c.what;
        EXPECT_EQ(q.header("Content-Type"), c.content_type ? c.content_type : "") << c.what;
    }
}

TEST(HttpClient, StreamsTheBodyInChunksAndStopsWhereTheHandlerSays) {
    HttpPeer peer;
    const std::uint64_t size = 300'000;
    // The peer writes this body in 30 pieces of 10,000 bytes. The network may join or split them,
    // so the test asks only for more than one call of on_data and not for 30.
    peer.route("/big", PeerReply{.generated_size = size, .chunk_bytes = 10'000});
    peer.route("/chunked", PeerReply{.body = std::string(5000, 'x'), .chunk_bytes = 1000, .chunked = true});
    auto c = client();

    std::string got;
    int chunks = 0;
    // on_head decides from the status whether the body is wanted, and on_data answers true to go
    // on. With both answering true to the end, stopped stays false.
    auto r = c.stream({.url = peer.url("/big")}, {.on_head = [](const http::Response& h) { return h.status == 200; },
                                                  .on_data =
                                                      [&](std::string_view d) {
                                                          got.append(d);
                                                          ++chunks;
                                                          return true;
                                                      }});
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_FALSE(r->stopped);
    // Comparing with the same generated pattern shows lost, doubled or reordered pieces, which a
    // check of the size alone could miss.
    EXPECT_EQ(got, testing_support::pattern_bytes(size));
    EXPECT_GT(chunks, 1);

    // Stopping at the head reads no body; stopping in the body is not an error either.
    bool data_seen = false;
    // The assignment inside the return sets the flag and answers true, so a single call of on_data
    // would be noticed.
    auto at_head = c.stream({.url = peer.url("/big")}, {.on_head = [](const http::Response&) { return false; },
                                                        .on_data = [&](std::string_view) { return data_seen = true; }});
    ASSERT_TRUE(at_head.has_value());
    EXPECT_TRUE(at_head->stopped);
    EXPECT_FALSE(data_seen);
    // No on_head is given here, and the body is read all the same until on_data refuses its first
    // piece.
    auto mid = c.stream({.url = peer.url("/big")}, {.on_data = [](std::string_view) { return false; }});
    ASSERT_TRUE(mid.has_value());
    EXPECT_TRUE(mid->stopped);

    auto ch = c.send({.url = peer.url("/chunked")});
    ASSERT_TRUE(ch.has_value());
    EXPECT_EQ(ch->body.size(), 5000u);
    // A chunked answer has no Content-Length, so the length is empty rather than 0, although 5000
    // bytes were put together.
    EXPECT_FALSE(ch->content_length().has_value());
}

TEST(HttpClient, RangeHonouredOrIgnoredByThePeer) {
    HttpPeer peer;
    peer.route("/r", PeerReply{.body = "0123456789"});
    peer.route("/norange", PeerReply{.body = "0123456789", .honour_range = false});
    auto c = client();
    // Both ends of a byte range are inclusive: 2-4 covers offsets 2, 3 and 4, which hold "234",
    // and the 10 in Content-Range is the full size.
    auto r = c.send({.url = peer.url("/r"), .headers = {{"Range", "bytes=2-4"}}});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, 206);
    EXPECT_EQ(r->body, "234");
    EXPECT_EQ(r->header("Content-Range"), "bytes 2-4/10");
    // A peer may ignore Range and send everything with status 200. The client passes that on as a
    // success, so a caller that resumes a file must look at the status before it appends.
    auto n = c.send({.url = peer.url("/norange"), .headers = {{"Range", "bytes=2-4"}}});
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(n->status, 200);
    EXPECT_EQ(n->body, "0123456789");
}

TEST(HttpClient, ReasonPhrasesComeFromTheTable) {
    EXPECT_EQ(http::Response{.status = 404}.status_line(), "404 Not Found");
    EXPECT_EQ(http::Response{.status = 206}.status_line(), "206 Partial Content");
    EXPECT_EQ(http::Response{.status = 503}.status_line(), "503 Service Unavailable");
    // A status without a phrase gives the bare number, with no blank after it.
    EXPECT_EQ(http::Response{.status = 599}.status_line(), "599");
}

TEST(HttpClient, FailuresAreClassifiedAndNeverNameTheAddress) {
    HttpPeer peer;
    // The connection breaks after 5000 of the 100,000 bytes, so the head has arrived and the fault
    // falls in the body.
    peer.route("/abort", PeerReply{.generated_size = 100'000, .chunk_bytes = 1000, .abort_after = 5000});
    peer.route("/stall", PeerReply{.generated_size = 100'000, .stall_after = 1000});
    // Long enough for the head of /stall to arrive on a loaded machine; its body never completes.
    auto c = client({.total_timeout = 4s});
    // Each URL carries SECRET1 in its query, and after_head says whether the answer's head had
    // arrived before the failure.
    struct Case {
        std::string url;
        http::ErrorKind kind;
        bool after_head;
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(testing_support::closed_port()) + "/x?key=SECRET1",
         http::ErrorKind::connect, false},
        {"ftp://127.0.0.1/x?key=SECRET1", http::ErrorKind::invalid_url, false},
        {"not a url?key=SECRET1", http::ErrorKind::invalid_url, false},
        {peer.url("/abort?key=SECRET1"), http::ErrorKind::body, true},
        {peer.url("/stall?key=SECRET1"), http::ErrorKind::timeout, true},
    };
    // One client serves every row, so a failed transfer must leave it fit for the next one.
    for (const auto& k : cases) {
        auto r = c.send({.url = k.url});
        ASSERT_FALSE(r.has_value()) << k.url;
        EXPECT_EQ(r.error().kind, k.kind) << k.url << ": " << r.error().message;
        EXPECT_EQ(r.error().after_head, k.after_head) << k.url;
        EXPECT_FALSE(r.error().message.empty());
        // Error texts get shown and logged, while a query can hold a key, so no part of it may
        // turn up in the message.
        EXPECT_EQ(r.error().message.find("SECRET1"), std::string::npos) << r.error().message;
    }
}

TEST(HttpClient, CancelStopsAStalledTransferAndAWaitForTheHead) {
    HttpPeer peer;
    peer.route("/stall", PeerReply{.generated_size = 100'000, .stall_after = 1000});
    // The head would take 30 seconds; the cancel has to break into that wait and not merely be
    // looked at between pieces of the body.
    peer.route("/late", PeerReply{.body = "x", .head_delay = 30s});
    for (std::string path : {"/stall", "/late"}) {
        // /stall is cancelled once its head is in, /late once the peer holds the request.
        std::atomic<bool> head_seen{false};
        // The callback refers to path, head_seen and the peer, all declared before the client and
        // so still alive whenever it asks. Cancelling /stall any earlier could end it before its
        // head, and after_head would then be false.
        auto c = client({.cancel = [&] { return path == "/stall" ? head_seen.load() : !peer.requests(path).empty(); }});
        auto r = c.stream({.url = peer.url(path)}, {.on_head =
                                                        [&](const http::Response&) {
                                                            head_seen = true;
                                                            return true;
                                                        },
                                                    .on_data = [](std::string_view) { return true; }});
        ASSERT_FALSE(r.has_value()) << path;
        EXPECT_EQ(r.error().kind, http::ErrorKind::cancelled) << path << ": " << r.error().message;
        // The same error kind covers both moments; after_head is what tells them apart.
        EXPECT_EQ(r.error().after_head, path == "/stall");
    }
}

// The idle limit ends a transfer that goes silent, before or after its head; a slow body whose
// pauses stay under the limit runs to its end, however long it takes in all.
TEST(HttpClient, IdleLimitEndsASilentTransferButNotASlowOne) {
    HttpPeer peer;
    peer.route("/stall", PeerReply{.generated_size = 100'000, .stall_after = 1000});
    peer.route("/late", PeerReply{.body = "x", .head_delay = 30s});
    // Six pieces with 300 ms between them take about 1.5 seconds or more, which is beyond the 1200
    // ms limit, while each pause is a quarter of it. A limit counted from the start of the
    // transfer would fail this row.
    peer.route("/slow", PeerReply{.generated_size = 6000, .chunk_bytes = 1000, .chunk_interval = 300ms});
    struct Case {
        std::string path;
        bool ends_idle;
        bool after_head;
    };
    for (const auto& k : {Case{"/stall", true, true}, Case{"/late", true, false}, Case{"/slow", false, true}}) {
        auto c = client({.idle_timeout = 1200ms});
        std::uint64_t got = 0;
        auto r = c.stream({.url = peer.url(k.path)}, {.on_head = [](const http::Response&) { return true; },
                                                      .on_data =
                                                          [&](std::string_view d) {
                                                              got += d.size();
                                                              return true;
                                                          }});
        // Only /slow reaches this branch, and it must deliver all 6000 bytes.
        if (!k.ends_idle) {
            ASSERT_TRUE(r.has_value()) << k.path << ": " << r.error().message;
            EXPECT_EQ(got, 6000u);
            continue;
        }
        ASSERT_FALSE(r.has_value()) << k.path;
        EXPECT_EQ(r.error().kind, http::ErrorKind::idle) << k.path << ": " << r.error().message;
        EXPECT_EQ(r.error().message, "no data received for 1200 ms");
        EXPECT_EQ(r.error().after_head, k.after_head) << k.path;
    }
}

TEST(HttpClient, RedirectsFollowedOrHandedBackPerRequest) {
    HttpPeer peer;
    peer.route("/from", PeerReply{.status = 302, .headers = {{"Location", "/to"}}});
    peer.route("/to", PeerReply{.body = "landed"});
    peer.route("/ftp", PeerReply{.status = 301, .headers = {{"Location", "ftp://127.0.0.1/x"}}});
    peer.route("/loop", PeerReply{.status = 302, .headers = {{"Location", "/loop"}}});
    auto c = client();
    // The Location is only a path, so it is resolved against the URL that was asked for.
    auto f = c.send({.url = peer.url("/from")});
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->status, 200);
    EXPECT_EQ(f->body, "landed");
    // With following turned off, the 302 itself is a successful answer and its Location comes back
    // as the peer wrote it, still relative.
    auto n = c.send({.url = peer.url("/from"), .redirects = {.follow = false}});
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(n->status, 302);
    EXPECT_EQ(n->header("Location"), "/to");
    // Following applies here too, but a redirect to a scheme other than http or https ends in an
    // error.
    auto ftp = c.send({.url = peer.url("/ftp")});
    ASSERT_FALSE(ftp.has_value());
    // The route points at itself, so the limit of 3 is bound to run out. That is an error, and the
    // last 302 is not handed back as an answer.
    auto loop = c.send({.url = peer.url("/loop"), .redirects = {.follow = true, .max = 3}});
    ASSERT_FALSE(loop.has_value());
    EXPECT_EQ(loop.error().kind, http::ErrorKind::redirect);
}

TEST(HttpClient, RedirectFromHttpsNeverLandsOnHttp) {
    HttpPeer plain;
    plain.route("/to", PeerReply{.body = "in the clear"});
    HttpPeer secure({.tls = true});
    secure.route("/down", PeerReply{.status = 302, .headers = {{"Location", plain.url("/to")}}});
    secure.route("/up", PeerReply{.status = 302, .headers = {{"Location", secure.url("/to")}}});
    secure.route("/to", PeerReply{.body = "secure"});
    plain.route("/up", PeerReply{.status = 302, .headers = {{"Location", secure.url("/to")}}});
    // The TLS peer's certificate is accepted only through its own CA file; without it the requests
    // would fail at the connection and never get to a redirect.
    auto c = client({.extra_ca_file = secure.ca_file()});
    auto upper_scheme = [](const std::string& u) { return "HTTPS" + u.substr(5); };
    for (const auto& u : {secure.url("/down"), upper_scheme(secure.url("/down"))}) {
        auto r = c.send({.url = u});
        ASSERT_FALSE(r.has_value()) << u;
        EXPECT_EQ(r.error().kind, http::ErrorKind::redirect) << r.error().message;
    }
    // The error alone would not show that nothing was sent in the clear; the plain peer's empty
    // record does.
    EXPECT_TRUE(plain.requests("/to").empty());
    // Staying on https, or moving up from http, is still followed.
    for (const auto& u : {secure.url("/up"), plain.url("/up")}) {
        auto r = c.send({.url = u});
        ASSERT_TRUE(r.has_value()) << u << ": " << r.error().message;
        EXPECT_EQ(r->body, "secure");
    }
}

TEST(HttpClient, HttpsTrustsTheSystemStorePlusAnExtraCa) {
    HttpPeer peer({.tls = true});
    peer.route("/s", PeerReply{.body = "secure"});
    auto plain = client();
    // A certificate that is not trusted counts as a connect error, the same kind as a refused
    // connection.
    auto refused = plain.send({.url = peer.url("/s")});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, http::ErrorKind::connect) << refused.error().message;

    auto trusted = client({.extra_ca_file = peer.ca_file()});
    auto r = trusted.send({.url = peer.url("/s")});
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->body, "secure");

    // A CA file that cannot be loaded fails the creation itself, so a wrong path shows up before
    // any request is made.
    EXPECT_FALSE(http::Client::create({.extra_ca_file = "/no/such/ca.pem"}).has_value());
}

TEST(HttpClient, ProxiesComeFromTheEnvironmentUnlessIgnored) {
    HttpPeer proxy;
    using testing_support::EnvVar;
    // Both spellings of no_proxy are overridden as well, since an exclusion list from the machine
    // could send the request past the proxy.
    const EnvVar http_proxy("http_proxy", proxy.url("")), no_proxy("no_proxy", nullptr);
    const EnvVar no_proxy_upper("NO_PROXY", nullptr);
    // The client is created directly, because the client() helper would force ignore_proxies on.
    auto via = http::Client::create({.total_timeout = 5s});
    ASSERT_TRUE(via.has_value());
    // Names under .invalid never resolve, so an answer can only have come through the proxy.
    auto r = via->send({.url = "http://deploy.example.invalid/pkg?x=1"});
    auto direct = client({.total_timeout = 5s}).send({.url = "http://deploy.example.invalid/pkg"});
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->status, 404);  // the proxy's own answer
    auto seen = proxy.requests();
    // One request means that the direct client, which fails on the name, did not go to the proxy.
    ASSERT_EQ(seen.size(), 1u);
    // A plain http request sent through a proxy names the whole URL in its request line, not just
    // the path.
    EXPECT_EQ(seen[0].target, "http://deploy.example.invalid/pkg?x=1");
    EXPECT_FALSE(direct.has_value());
}

}  // namespace
