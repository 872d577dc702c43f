/*
 * Runs HTTP requests through libcurl, one blocking transfer per call on the caller's thread.
 * Client::stream builds a fresh curl handle and lets curl's callbacks feed a Transfer on its
 * stack, which passes over interim and followed redirect heads and hands the final head, then the
 * body chunks, to the caller's handlers. Client::send is the same path with a handler that gathers
 * the body. When curl returns, the flags left in Transfer are read before curl's own code, and
 * what they don't explain is sorted by kind_of and cleaned by scrub.
 */
#include "core/http.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "core/handle.h"
#include "core/text.h"

namespace vk::http {

namespace {

// Must run before the first easy handle is made. The once flag lets threads race here, since
// curl's global setup is not safe to run concurrently in every build.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

using Easy = vk::unique_handle<CURL, curl_easy_cleanup>;
using Slist = vk::unique_handle<curl_slist, curl_slist_free_all>;
using X509Ptr = vk::unique_handle<X509, X509_free>;
using FilePtr = vk::unique_handle<FILE, std::fclose>;

// Folds ASCII letters only, whatever the locale; other bytes must match exactly. Header names are
// compared with it.
bool equals_ci(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Adds every certificate of a PEM file to the context's store, beside the system ones.
CURLcode add_extra_ca(CURL*, void* ssl_ctx, void* user) {
    // The pointer set as CURLOPT_SSL_CTX_DATA: the path string inside the client's options, which
    // has to outlive the transfer.
    const auto* path = static_cast<const std::string*>(user);
    FilePtr f(std::fopen(path->c_str(), "r"));
    if (!f) return CURLE_SSL_CACERT_BADFILE;
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    int added = 0;
    // The read gives null at the end of the file or at an entry it cannot parse, and either one
    // ends the loop. The store takes its own reference, so x can free its own on each turn.
    while (X509Ptr x{PEM_read_X509(f.get(), nullptr, nullptr, nullptr)}) {
        X509_STORE_add_cert(store, x.get());
        ++added;
    }
    // A file that yields no certificate fails the connection instead of going on with the system
    // store alone.
    return added > 0 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

// The statuses on_header_line may count as a hop. 304 and 305 are left out, so their head is
// treated as the final one.
bool is_followed_redirect(int status) {
    return status == 300 || status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// State of one stream() call, shared by the three curl callbacks. The pointers are borrowed from
// the client and the caller, and are valid only while that call runs.
struct Transfer {
    const ClientOptions* opts = nullptr;
    const Request* req = nullptr;
    const StreamHandlers* handlers = nullptr;
    Response head;
    int redirects_seen = 0;
    // Set once the final head is complete. Later header lines are then ignored, and errors are
    // reported as having come after the head.
    bool head_done = false;
    // A handler returned false. This is kept apart from cancelled because stream() reports a stop
    // as a normal end and a cancel as an error.
    bool stopped = false;
    bool cancelled = false;
    bool idle_expired = false;
    // Starts at construction, so the time spent resolving and connecting counts towards the idle
    // limit as well.
    std::chrono::steady_clock::time_point last_byte = std::chrono::steady_clock::now();

    // Called for received header lines and body chunks only; sending does not move the mark.
    void heard() { last_byte = std::chrono::steady_clock::now(); }
    // The flag is never cleared, so stream() can still see the cancel after curl has returned with
    // a general error code.
    bool cancel_requested() {
        if (opts->cancel && opts->cancel()) cancelled = true;
        return cancelled;
    }
    // Polled while nothing may be arriving: a cancel or a silence past the idle limit ends it.
    bool should_stop() {
        // Asked before the clock, so a cancel wins when both apply at the same poll.
        if (cancel_requested()) return true;
        // A limit of zero turns the check off. The test runs only when curl polls, so the transfer
        // ends at the first poll at or after the limit, not exactly on it.
        if (opts->idle_timeout.count() > 0 && std::chrono::steady_clock::now() - last_byte >= opts->idle_timeout)
            idle_expired = true;
        return idle_expired;
    }

    // One header line; returns false to abort the transfer.
    bool on_header_line(std::string_view line) {
        if (head_done) return true;  // trailers
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        // A status line starts a new head, so whatever an interim response or an earlier hop left
        // behind is dropped and only the last head's headers remain.
        if (text::starts_with(line, "HTTP/")) {
            head.headers.clear();
            head.status = 0;
            // The code is the run of digits after the first space: "HTTP/1.1 404 Not Found" and
            // "HTTP/2 404" both give 404. With no space the status stays 0.
            auto sp = line.find(' ');
            if (sp != std::string_view::npos) {
                int code = 0;
                for (std::size_t i = sp + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
                    code = code * 10 + (line[i] - '0');
                head.status = code;
            }
            return true;
        }
        if (!line.empty()) {
            auto colon = line.find(':');
            if (colon != std::string_view::npos) {
                head.headers.push_back(
                    {std::string(text::trim(line.substr(0, colon))), std::string(text::trim(line.substr(colon + 1)))});
            }
            return true;
        }
        // The blank line: one head is complete. Interim and followed heads are passed over.
        if (head.status >= 100 && head.status < 200) return true;
        // Predicts whether curl will follow this head. With max 2, the first two redirects are
        // passed over; the third finds redirects_seen at 2 and goes to on_head as the final head,
        // after which curl itself reports too many redirects.
        if (req->redirects.follow && is_followed_redirect(head.status) && head.header("Location") &&
            redirects_seen < req->redirects.max) {
            ++redirects_seen;
            return true;
        }
        // Set before the handler runs, so that a cancel noticed here is already reported as coming
        // after the head.
        head_done = true;
        if (cancel_requested()) return false;
        if (handlers->on_head && !handlers->on_head(head)) {
            stopped = true;
            return false;
        }
        return true;
    }

    bool on_body(std::string_view chunk) {
        // Checked for each chunk, so data that keeps arriving cannot delay a cancel until the next
        // progress poll.
        if (cancel_requested()) return false;
        if (handlers->on_data && !handlers->on_data(chunk)) {
            stopped = true;
            return false;
        }
        return true;
    }
};

// Returning fewer bytes than were given is how a curl callback aborts; curl then reports a write
// error, and the flags in Transfer tell why.
size_t header_cb(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->heard();
    return t->on_header_line(std::string_view(data, size * n)) ? size * n : 0;
}

size_t write_cb(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->heard();
    return t->on_body(std::string_view(data, size * n)) ? size * n : 0;
}

// A nonzero answer makes curl end with CURLE_ABORTED_BY_CALLBACK, for a cancel and an expired idle
// limit alike.
int xferinfo_cb(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    return t->should_stop() ? 1 : 0;
}

// curl's texts name hosts and ports at most, but an address's query may carry a secret:
// make sure neither the address nor its query ever reaches the caller.
std::string scrub(std::string msg, const std::string& url) {
    // The search resumes after the inserted text, so a replacement is never scanned again. An
    // empty pattern would match everywhere, hence the early return.
    auto replace_all = [&](const std::string& what, const std::string& with) {
        if (what.empty()) return;
        for (auto p = msg.find(what); p != std::string::npos; p = msg.find(what, p + with.size()))
            msg.replace(p, what.size(), with);
    };
    replace_all(url, "<url>");
    auto q = url.find('?');
    if (q != std::string::npos && q + 1 < url.size()) replace_all(url.substr(q + 1), "<query>");
    return msg;
}

// The first switch holds codes that mean the same at any stage. The others depend on timing:
// CURLE_RECV_ERROR is a connect error before the final head and a body error after it.
ErrorKind kind_of(CURLcode c, bool after_head) {
    switch (c) {
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return ErrorKind::invalid_url;
        case CURLE_OPERATION_TIMEDOUT:
            return ErrorKind::timeout;
        case CURLE_TOO_MANY_REDIRECTS:
            return ErrorKind::redirect;
        case CURLE_ABORTED_BY_CALLBACK:
            return ErrorKind::cancelled;
        default:
            break;
    }
    if (after_head) return ErrorKind::body;
    switch (c) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
            return ErrorKind::connect;
        default:
            return ErrorKind::other;
    }
}

}  // namespace

// Encodes one component, not a whole address, because separators are escaped too: "a b/c" becomes
// "a%20b%2Fc".
std::string escape_component(std::string_view value) {
    global_init();
    // The handle argument is unused by curl's escaping.
    char* e = curl_easy_escape(nullptr, value.data(), static_cast<int>(value.size()));
    if (!e) throw std::bad_alloc();
    std::string out(e);
    // The buffer comes from curl's allocator and has to go back through curl_free.
    curl_free(e);
    return out;
}

// Gives the first match in order of arrival. For a header sent several times, such as Set-Cookie,
// walk the headers list instead.
std::optional<std::string> Response::header(std::string_view name) const {
    for (const auto& h : headers)
        if (equals_ci(h.name, name)) return h.value;
    return std::nullopt;
}

// Digits only: a sign, a space inside or a list such as "5, 5" gives nothing, just like a missing
// header.
std::optional<std::uint64_t> Response::content_length() const {
    auto v = header("Content-Length");
    if (!v || v->empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char ch : *v) {
        if (ch < '0' || ch > '9') return std::nullopt;
        // Checked before multiplying, so n * 10 + 9 always fits. The bound is 1844674407370955160,
        // which also turns away the top six 64-bit values, a simplification that costs nothing for
        // real lengths.
        if (n > (UINT64_MAX - 9) / 10) return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(ch - '0');
    }
    return n;
}

// 404 gives "404 Not Found"; a code without a known phrase, such as 599, gives just the number.
std::string Response::status_line() const {
    auto phrase = reason_phrase(status);
    std::string s = std::to_string(status);
    if (!phrase.empty()) s += " " + std::string(phrase);
    return s;
}

// The phrase comes from this table, not from the server's status line. The views point at string
// literals, so they stay valid; an unlisted code gives an empty one.
std::string_view reason_phrase(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 101:
            return "Switching Protocols";
        case 102:
            return "Processing";
        case 103:
            return "Early Hints";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 203:
            return "Non Authoritative Information";
        case 204:
            return "No Content";
        case 205:
            return "Reset Content";
        case 206:
            return "Partial Content";
        case 207:
            return "Multi-Status";
        case 208:
            return "Already Reported";
        case 226:
            return "IM Used";
        case 300:
            return "Multiple Choices";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 305:
            return "Use Proxy";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 407:
            return "Proxy Authentication Required";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 417:
            return "Expectation Failed";
        case 418:
            return "I'm a teapot";
        case 421:
            return "Misdirected Request";
        case 422:
            return "Unprocessable Entity";
        case 423:
            return "Locked";
        case 424:
            return "Failed Dependency";
        case 426:
            return "Upgrade Required";
        case 428:
            return "Precondition Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 451:
            return "Unavailable For Legal Reasons";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        case 506:
            return "Variant Also Negotiates";
        case 507:
            return "Insufficient Storage";
        case 508:
            return "Loop Detected";
        case 510:
            return "Not Extended";
        case 511:
            return "Network Authentication Required";
        default:
            return {};
    }
}

result<Client, Error> Client::create(ClientOptions opts) {
    global_init();
    // Opened only to make an unreadable path fail here and not at the first secure request. The
    // content is not parsed until add_extra_ca opens the file again.
    if (!opts.extra_ca_file.empty()) {
        FilePtr f(std::fopen(opts.extra_ca_file.c_str(), "r"));
        if (!f) return fail(Error{ErrorKind::builder, "cannot read CA file " + opts.extra_ca_file});
    }
    // This value reaches curl through its own option and so bypasses the header check in stream().
    // A line break in it would start a new header line.
    if (opts.user_agent && opts.user_agent->find_first_of("\r\n") != std::string::npos)
        return fail(Error{ErrorKind::builder, "invalid User-Agent value"});
    return Client(std::move(opts));
}

// An HTTP error status such as 404 is still a Response, not an Error. If the transfer fails
// midway, the part of the body already gathered is dropped.
result<Response, Error> Client::send(const Request& req) const {
    std::string body;
    StreamHandlers h;
    h.on_data = [&body](std::string_view chunk) {
        body.append(chunk);
        return true;
    };
    auto r = stream(req, h);
    if (!r) return fail(r.error());
    Response out = std::move(r->head);
    out.body = std::move(body);
    return out;
}

result<StreamEnd, Error> Client::stream(const Request& req, const StreamHandlers& handlers) const {
    // Rejected before anything is sent: a colon would move the end of the name, and a line break
    // would start another header.
    for (const auto& hd : req.headers) {
        if (hd.name.empty() || hd.name.find_first_of(":\r\n") != std::string::npos ||
            hd.value.find_first_of("\r\n") != std::string::npos)
            return fail(Error{ErrorKind::builder, "invalid header " + hd.name});
    }
    Easy easy(curl_easy_init());
    if (!easy) return fail(Error{ErrorKind::builder, "cannot create a transfer handle"});
    CURL* c = easy.get();

    Transfer t;
    t.opts = &opts_;
    t.req = &req;
    t.handlers = &handlers;

    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    // Keeps curl from using signals for its timeouts, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
    // Other schemes, such as file or ftp, fail with CURLE_UNSUPPORTED_PROTOCOL, which kind_of
    // turns into invalid_url.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // A secure request is never downgraded by a redirect.
    const bool secure = text::starts_with(text::to_lower_ascii(req.url.substr(0, 8)), "https://");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, req.redirects.follow ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(req.redirects.max));
    // Without this, a proxy's 200 answer to CONNECT would reach on_header_line and be taken for
    // the final head.
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // A zero timeout leaves curl's default in place, here and for the total below.
    if (opts_.connect_timeout.count() > 0)
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(opts_.connect_timeout.count()));
    if (opts_.total_timeout.count() > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(opts_.total_timeout.count()));
    if (opts_.user_agent) curl_easy_setopt(c, CURLOPT_USERAGENT, opts_.user_agent->c_str());
    // The empty proxy string also overrides proxies named in the environment, which curl would
    // otherwise pick up.
    if (opts_.ignore_proxies) {
        curl_easy_setopt(c, CURLOPT_PROXY, "");
        curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    }
    if (!opts_.extra_ca_file.empty()) {
        curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, add_extra_ca);
        curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &opts_.extra_ca_file);
    }
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(opts_.buffer_size));

    // Naming HEAD as a custom method would leave curl waiting for a body that never comes.
    if (req.method == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (req.method != "GET" || req.body) {
        // Post fields select POST by themselves. Other methods need their name set, including a
        // GET with a body, which would otherwise go out as POST.
        if (req.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
        if (req.body) {
            // The explicit size lets the body hold zero bytes. curl does not copy the data, so the
            // request must stay unchanged until the transfer ends.
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body->data());
        } else if (req.method == "POST") {
            // A POST without a body still needs fields: they select the method and announce a
            // length of zero.
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
        }
    }

    Slist list;
    auto append = [&list](const std::string& line) {
        // Appending to a non-empty list returns the same head pointer, so ownership is released
        // before reset, which would otherwise free the list just extended. On failure the old list
        // is untouched and still owned.
        curl_slist* next = curl_slist_append(list.get(), line.c_str());
        if (!next) return false;
        (void)list.release();
        list.reset(next);
        return true;
    };
    // curl reads "Name:" as an order to remove the header, so an empty value is written "Name;",
    // which sends the header with nothing after it.
    for (const auto& hd : req.headers)
        if (!append(hd.name + (hd.value.empty() ? ";" : ": " + hd.value)))
            return fail(Error{ErrorKind::builder, "out of memory"});
    // A body is sent at once rather than after a 100-continue round trip.
    if (req.body) (void)append("Expect:");
    // "Name:" with nothing after it takes away a header the transfer adds by itself.
    if (req.only_own_headers) {
        // A header the caller supplied must not get a removal line as well.
        auto own = [&req](std::string_view name) {
            for (const auto& hd : req.headers)
                if (equals_ci(hd.name, name)) return true;
            return false;
        };
        for (const char* name : {"Accept", "Content-Type"})
            if (!own(name) && !append(std::string(name) + ":")) return fail(Error{ErrorKind::builder, "out of memory"});
    }
    if (list) curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());

    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, header_cb);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_cb);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    // Progress reporting is off by default; without this xferinfo_cb would never run, and neither
    // a cancel nor the idle limit would act during silence.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, xferinfo_cb);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

    CURLcode rc = curl_easy_perform(c);
    // A handler's stop makes curl return an error code, yet it counts as success with stopped set,
    // unless a cancel was seen as well.
    if (rc == CURLE_OK || (t.stopped && !t.cancelled)) {
        StreamEnd end;
        end.head = std::move(t.head);
        end.stopped = t.stopped;
        return end;
    }
    // Both flags are tested before rc, since kind_of would call an expired idle limit cancelled.
    if (t.cancelled) return fail(Error{ErrorKind::cancelled, "cancelled", t.head_done});
    if (t.idle_expired) {
        const auto ms = opts_.idle_timeout.count();
        // Whole seconds are shown as such: 30000 gives "30 s", 1500 gives "1500 ms".
        return fail(Error{
            ErrorKind::idle,
            "no data received for " + (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms"),
            t.head_done});
    }
    // The error buffer holds the detailed text but may stay empty; the general text for the code
    // then stands in.
    std::string msg = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r')) msg.pop_back();
    ErrorKind kind = kind_of(rc, t.head_done);
    // A redirect to a scheme we refuse (ftp, or http from https) is the redirect's fault, not the address's.
    if (rc == CURLE_UNSUPPORTED_PROTOCOL && t.redirects_seen > 0) kind = ErrorKind::redirect;
    return fail(Error{kind, scrub(std::move(msg), req.url), t.head_done});
}

}  // namespace vk::http
