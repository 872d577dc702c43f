// The application's HTTP client over libcurl, shared by every subsystem that talks
// to the network. Each operation builds its own Client with its own limits; a Client
// holds no connection between calls, so it is cheap. Thread-safe: every call makes its
// own transfer (the cancel hook must be safe to call from the calling thread).
//
//   auto c = vk::http::Client::create({.connect_timeout = 3s, .total_timeout = 6s,
//                                      .user_agent = "..."});
//   auto r = c->send({.url = u, .headers = {{"Accept", "*/*"}}});          // whole body
//   auto s = c->stream({.url = u}, {.on_head = ..., .on_data = ...});      // streamed body
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace vk::http {

struct Header {
    std::string name;
    std::string value;
};
using Headers = std::vector<Header>;

struct ClientOptions {
    // Zero means no limit of its own (the total limit, if any, still applies).
    std::chrono::milliseconds connect_timeout{0};
    // Connecting, the head and the whole body; zero means none.
    std::chrono::milliseconds total_timeout{0};
    // No byte (of a head or a body) for this long ends the transfer with ErrorKind::idle; zero means
    // none. Seen at the next cancel poll, so it ends up to a second late.
    std::chrono::milliseconds idle_timeout{0};
    // Not sent when absent.
    std::optional<std::string> user_agent;
    // Proxies come from the environment (http_proxy, https_proxy, no_proxy, ...) unless ignored.
    bool ignore_proxies = false;
    // A PEM file whose certificates are trusted in addition to the system trust store.
    std::string extra_ca_file;
    // Polled while connecting, while waiting and for every chunk; true stops the transfer
    // with ErrorKind::cancelled. Called on the thread that runs the request.
    std::function<bool()> cancel;
    // Bytes curl reads at a time; bounds the size of one delivered chunk.
    std::size_t buffer_size = 256 * 1024;
};

struct Redirects {
    bool follow = true;
    int max = 10;
};

struct Request {
    std::string method = "GET";
    std::string url;
    // Sent in this order, after the client's own Host and User-Agent.
    Headers headers;
    std::optional<std::string> body;
    Redirects redirects{};
    // Sends only the headers above (and what the message itself needs: Host, Content-Length): none of
    // the Accept and, for a body, Content-Type that the transfer would add by itself.
    bool only_own_headers = false;
};

struct Response {
    int status = 0;
    Headers headers;
    std::string body;  // filled by send(); empty for stream()

    // The first header of that name, compared without letter case.
    std::optional<std::string> header(std::string_view name) const;
    // Content-Length when the peer sent a valid one.
    std::optional<std::uint64_t> content_length() const;
    bool is_success() const { return status >= 200 && status <= 299; }
    // "404 Not Found"; the number alone for a code without a known phrase.
    std::string status_line() const;
};

enum class ErrorKind {
    builder,      // the client or request could not be set up
    invalid_url,  // malformed address or a scheme other than http/https
    connect,      // name resolution, connection, TLS handshake
    timeout,      // a time limit elapsed
    idle,         // nothing arrived for the idle limit
    body,         // the transfer broke after the head arrived
    redirect,     // too many redirects
    cancelled,    // the cancel hook said so
    other,
};

struct Error {
    ErrorKind kind = ErrorKind::other;
    // The client's description; never contains the request address.
    std::string message;
    // A response head had arrived before the failure.
    bool after_head = false;
};

// Returns false to stop the transfer early; that is not an error.
struct StreamHandlers {
    std::function<bool(const Response& head)> on_head;
    std::function<bool(std::string_view chunk)> on_data;
};

struct StreamEnd {
    Response head;
    bool stopped = false;  // a handler ended it before the body was complete
};

// A value for a query or path segment: every byte but ASCII letters, digits and "-._~"
// percent-encoded, so "&", "#", "+" or "/" in it cannot change the address.
std::string escape_component(std::string_view value);

// The reason phrase of a status code ("Not Found"), empty when unknown; HTTP/2 sends none.
std::string_view reason_phrase(int status);

class Client {
public:
    static result<Client, Error> create(ClientOptions opts = {});

    // The whole response, body included.
    result<Response, Error> send(const Request& req) const;
    // The head and then the body chunk by chunk, as curl delivers them.
    result<StreamEnd, Error> stream(const Request& req, const StreamHandlers& handlers) const;

    const ClientOptions& options() const { return opts_; }

private:
    explicit Client(ClientOptions o) : opts_(std::move(o)) {}
    ClientOptions opts_;
};

}  // namespace vk::http
