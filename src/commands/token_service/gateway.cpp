// The AI gateway: the key's model list with the bridge's prices, the usage log and
// the streamed chat.
#include <cerrno>
#include <cfloat>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "commands/network/transfer.h"
#include "commands/token_service/token_service.h"
#include "core/address_mask.h"
#include "core/json_strict.h"
#include "core/logging.h"
#include "core/secrets.h"
#include "core/text.h"
#include "desktop/event_names.h"

namespace commands::token_service {

namespace http = vk::http;

namespace {

// An empty stored token is treated like a missing one, so callers stop with TOKEN_NOT_FOUND and
// send no request with an empty Bearer value.
std::optional<std::string> stored_key() {
    auto s = read_token_storage();
    if (!s.newapi_token || s.newapi_token->empty()) return std::nullopt;
    return s.newapi_token;
}

std::string no_key() { return ServiceError::token_not_found("未找到 New API Token，请先登录并完成平台配置"); }

// The user id comes from the runtime state. While it is unknown the header is left out and not
// sent empty.
http::Headers gateway_headers(const std::string& key) {
    http::Headers h{{"Authorization", "Bearer " + key}};
    if (auto uid = get_runtime_user_id()) h.push_back({"New-Api-User", *uid});
    return h;
}

// A whole-text number, as a strict reader takes it; anything else gives 0.
double ratio_of(const std::string& t) {
    if (t.empty()) return 0;
    // strtod stops at the first character it cannot use, so the end has to be the terminator.
    // "1.5" gives 1.5, while "1.2.3", which the scanner accepts as a run of digits and dots, stops
    // at the second dot and gives 0.
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    return (end && *end == '\0') ? v : 0;
}

// Percent-encodes byte by byte, keeping only letters, digits and - . _ ~, so that a model name
// cannot add parameters of its own: "a b&c" becomes "a%20b%26c". The loop variable is unsigned
// because isalnum does not accept negative values and the shift below is used as an index.
std::string query_value(std::string_view v) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char ch : v) {
        if (std::isalnum(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '~') {
            out += static_cast<char>(ch);
        } else {
            out += '%';
            out += hex[ch >> 4];
            out += hex[ch & 15];
        }
    }
    return out;
}

// A gateway GET whose failures are the usual plain texts.
vk::result<json> gateway_get(const http::Client& client, const std::string& url, const std::string& key,
                             const char* status_text) {
    auto r = commands::network::send_bounded(client, {.url = url, .headers = gateway_headers(key)});
    if (!r) return vk::fail("请求失败: " + r.error().message);
    // The gateway may quote the key in its refusal, so the body is masked before it goes into the
    // message. It is made valid UTF-8 first, as the text ends up in a string for the front end.
    if (!r->is_success())
        return vk::fail(std::string(status_text) + " (" + std::to_string(r->status) +
                        "): " + vk::secrets::mask_value(vk::text::utf8_lossy(r->body), key, kSecretMask));
    auto doc = vk::parse_bounded<json>(r->body);
    if (!doc) return vk::fail("解析响应失败: " + vk::with_peer(doc.error(), url));
    return std::move(*doc);
}

// The id becomes the tail of an event name, so only letters, digits and - / : _ pass. An empty id
// passes too, and the event name is then the bare prefix.
bool valid_event_suffix(const std::string& id) {
    for (unsigned char ch : id)
        if (!(std::isalnum(ch) || ch == '-' || ch == '/' || ch == ':' || ch == '_')) return false;
    return true;
}

// Bytes at the end of `s` that start a UTF-8 character not yet complete.
std::size_t incomplete_tail(std::string_view s) {
    std::size_t n = s.size();
    // Three bytes back are enough: a character has at most four, so an incomplete one has at most
    // three. With E6 A8 at the end, A8 is skipped, E6 needs 3 bytes but only 2 are there, and the
    // result is 2. Once A1 follows, need equals back and the result is 0.
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        unsigned char ch = static_cast<unsigned char>(s[n - back]);
        if ((ch & 0xC0) == 0x80) continue;  // continuation byte: look further back
        std::size_t need = (ch & 0xE0) == 0xC0 ? 2 : (ch & 0xF0) == 0xE0 ? 3 : (ch & 0xF8) == 0xF0 ? 4 : 1;
        return need > back ? back : 0;
    }
    // Also reached after a complete four-byte character, whose last three bytes are all
    // continuations, so nothing is held back.
    return 0;
}

// The billing expression is read, never evaluated, by a forward scanner: a pattern engine
// that recurses per character ran out of stack on a long tier name. Every clause is tried
// at each place it could begin, as a pattern search would, and each try only moves forward.
struct Scan {
    // A view of the caller's text, which has to outlive the scan. Results are copied out as
    // strings.
    std::string_view s;
    // Never goes back. A clause that fails leaves it part of the way through, so each attempt
    // starts with a new Scan.
    std::size_t i = 0;

    static bool blank(char ch) {
        return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f';
    }
    static bool digit(char ch) { return ch >= '0' && ch <= '9'; }
    static bool ratio_char(char ch) { return digit(ch) || ch == '.'; }

    void blanks() {
        while (i < s.size() && blank(s[i])) ++i;
    }
    // Moves on only when the whole word matches. substr shortens itself at the end of the text, so
    // a word cut off there simply fails to match.
    bool word(std::string_view w) {
        if (s.substr(i, w.size()) != w) return false;
        i += w.size();
        return true;
    }
    // A non-empty run of characters that pass `keep`.
    template <class Keep>
    std::optional<std::string> run(Keep keep) {
        const std::size_t from = i;
        while (i < s.size() && keep(s[i])) ++i;
        if (i == from) return std::nullopt;
        return std::string(s.substr(from, i - from));
    }
};

// The ratios are kept as the text that was matched; parse_billing_expr turns them into numbers
// through ratio_of.
struct TierClause {
    std::string name, input, output;
};

// tier("name", p * 1.5 + c * 2) with blanks allowed around every part but the name.
std::optional<TierClause> tier_at(Scan& sc) {
    TierClause t;
    if (!sc.word("tier(")) return std::nullopt;
    sc.blanks();
    if (!sc.word("\"")) return std::nullopt;
    // The name runs to the next quote, with no escapes, and an empty one is refused. Finding the
    // quote in one search keeps the cost of a long name to a single pass.
    const auto close = sc.s.find('"', sc.i);
    if (close == std::string_view::npos || close == sc.i) return std::nullopt;
    t.name = std::string(sc.s.substr(sc.i, close - sc.i));
    sc.i = close + 1;
    auto part = [&](std::string_view w) {
        sc.blanks();
        return sc.word(w);
    };
    // The || chain stops at the first part that does not match, and each part skips the blanks
    // before it. For tier("base", p * 1.5 + c * 2) the result is name "base", input "1.5" and
    // output "2".
    if (!part(",") || !part("p") || !part("*")) return std::nullopt;
    sc.blanks();
    auto in = sc.run(Scan::ratio_char);
    if (!in || !part("+") || !part("c") || !part("*")) return std::nullopt;
    sc.blanks();
    auto out = sc.run(Scan::ratio_char);
    if (!out || !part(")")) return std::nullopt;
    t.input = std::move(*in);
    t.output = std::move(*out);
    return t;
}

// len <= 32768: the digits.
std::optional<std::string> threshold_at(Scan& sc) {
    // "len <= 32768" gives "32768". A comparison with "<" alone or a missing number gives nullopt.
    if (!sc.word("len")) return std::nullopt;
    sc.blanks();
    if (!sc.word("<=")) return std::nullopt;
    sc.blanks();
    return sc.run(Scan::digit);
}

// Every clause in order of appearance; after a clause the search goes on behind it.
template <class T, class At>
std::vector<T> clauses(std::string_view expr, std::string_view start, At at) {
    std::vector<T> out;
    for (std::size_t from = expr.find(start); from != std::string_view::npos; from = expr.find(start, from)) {
        Scan sc{expr, from};
        if (auto c = at(sc)) {
            out.push_back(std::move(*c));
            // Goes on behind the clause, so text inside a matched tier name is not taken for a
            // further tier.
            from = sc.i;
        } else {
            // One character on, not past the text already read, so a clause that starts inside a
            // failed attempt is still found: in "lenlen<=5" the try at 0 fails and the one at 3
            // gives 5.
            ++from;
        }
    }
    return out;
}
std::vector<TierClause> tier_clauses(std::string_view e) { return clauses<TierClause>(e, "tier(", tier_at); }
std::vector<std::string> threshold_clauses(std::string_view e) { return clauses<std::string>(e, "len", threshold_at); }

}  // namespace

std::optional<BillingTiers> parse_billing_expr(const std::string& expr) {
    std::vector<std::uint64_t> thresholds;
    for (const auto& digits : threshold_clauses(expr)) {
        // strtoull reports overflow only through errno and leaves it alone on success, so an old
        // ERANGE has to be cleared first. A number too large for the type is left out of the
        // thresholds.
        errno = 0;
        char* end = nullptr;
        unsigned long long v = std::strtoull(digits.c_str(), &end, 10);
        if (errno == ERANGE || !end || *end != '\0') continue;
        thresholds.push_back(v);
    }
    // The limits start at opposite extremes, so the first tier replaces both.
    BillingTiers out{json::array(), DBL_MAX, -DBL_MAX};
    std::size_t k = 0;
    for (const auto& clause : tier_clauses(expr)) {
        double in = ratio_of(clause.input);
        double outr = ratio_of(clause.output);
        // The range covers the input ratios only; the output ratio appears just in the tier's own
        // record.
        out.min_ratio = std::min(out.min_ratio, in);
        out.max_ratio = std::max(out.max_ratio, in);
        std::string label;
        // Thresholds and tiers are paired by position. With one threshold of 32768 and two tiers,
        // the first is labelled "≤32K" and the second ">32K", since the integer division 32768 /
        // 1000 gives 32. Without thresholds each tier is labelled "全部".
        if (k < thresholds.size())
            label = "≤" + std::to_string(thresholds[k] / 1000) + "K";
        else if (thresholds.empty())
            label = "全部";
        else
            label = ">" + std::to_string(thresholds.back() / 1000) + "K";
        json t;
        t["input_ratio"] = in;
        t["label"] = label;
        t["output_ratio"] = outr;
        t["tier_name"] = clause.name;
        out.tiers.push_back(std::move(t));
        ++k;
    }
    // No readable tier means no tiers at all, so the caller keeps just the plain ratio and the
    // mode.
    if (out.tiers.empty() || out.min_ratio == DBL_MAX) return std::nullopt;
    return out;
}

// Fetches the bridge's price list with a plain GET, neither signed nor carrying the key. An answer
// without a "data" array gives an empty map and not a failure, and entries without a text
// model_name are skipped.
vk::result<std::map<std::string, PricingInfo>> fetch_pricing_map(const http::Client& client) {
    const std::string url = bridge_base() + "/api/pricing";
    auto r = commands::network::send_bounded(client, {.url = url});
    if (!r) return vk::fail("pricing 请求失败: " + r.error().message);
    if (!r->is_success()) return vk::fail("pricing 请求返回 HTTP " + r->status_line());
    auto parsed = vk::parse_bounded<sorted_json>(r->body);
    if (!parsed) return vk::fail("pricing 解析失败: " + vk::with_peer(parsed.error(), url));
    const sorted_json doc = std::move(*parsed);
    std::map<std::string, PricingInfo> map;
    if (!doc.is_object() || !doc.contains("data") || !doc["data"].is_array()) return map;
    for (const auto& e : doc["data"]) {
        if (!e.is_object() || !e.contains("model_name") || !e["model_name"].is_string()) continue;
        PricingInfo p;
        if (e.contains("model_ratio") && e["model_ratio"].is_number()) p.model_ratio = e["model_ratio"].get<double>();
        if (e.contains("billing_mode") && e["billing_mode"].is_string())
            p.billing_mode = e["billing_mode"].get<std::string>();
        if (p.billing_mode == "tiered_expr" && e.contains("billing_expr") && e["billing_expr"].is_string()) {
            auto expr = e["billing_expr"].get<std::string>();
            if (!expr.empty())
                if (auto t = parse_billing_expr(expr)) {
                    // The three optionals are set together. token_get_models tests only tiers
                    // before it dereferences the two ratios, so one must not be set without the
                    // others.
                    p.tiers = t->tiers;
                    p.min_ratio = t->min_ratio;
                    p.max_ratio = t->max_ratio;
                }
        }
        // An expression that could not be read still leaves the model its ratio and mode here.
        // When a name occurs twice, the later entry wins.
        map[e["model_name"].get<std::string>()] = std::move(p);
    }
    return map;
}

vk::result<json> token_get_models() {
    auto key = stored_key();
    if (!key) return vk::fail(no_key());
    auto client = build_client();
    if (!client) return vk::fail(client.error());
    auto answer = gateway_get(*client, new_api_base() + "/v1/models", *key, "获取模型列表失败");
    if (!answer) return answer;
    auto pricing = fetch_pricing_map(*client);
    // Prices are an extra: if they cannot be had, or the list does not have the expected shape,
    // the gateway's answer goes back as it came.
    if (!pricing || pricing->empty() || !answer->is_object() || !answer->contains("data") ||
        !(*answer)["data"].is_array())
        return answer;
    for (auto& m : (*answer)["data"]) {
        if (!m.is_object() || !m.contains("id") || !m["id"].is_string()) continue;
        auto it = pricing->find(m["id"].get<std::string>());
        // A model without a price entry stays in the list unchanged.
        if (it == pricing->end()) continue;
        const auto& p = it->second;
        m["model_ratio"] = p.model_ratio;
        if (!p.billing_mode.empty()) m["billing_mode"] = p.billing_mode;
        if (p.tiers) {
            m["min_ratio"] = *p.min_ratio;
            m["max_ratio"] = *p.max_ratio;
            m["tiers"] = *p.tiers;
        }
    }
    return answer;
}

// The page goes into the address as given. The model is encoded because it is free text, and left
// out altogether when the caller names none.
vk::result<json> token_get_usage(std::int32_t page, std::optional<std::string> model) {
    auto key = stored_key();
    if (!key) return vk::fail(no_key());
    auto client = build_client();
    if (!client) return vk::fail(client.error());
    std::string url = new_api_base() + "/api/log/self?p=" + std::to_string(page);
    if (model) url += "&model_name=" + query_value(*model);
    return gateway_get(*client, url, *key, "获取用量日志失败");
}

vk::status token_chat(desktop::AppHandle& app, const json& body, const std::string& request_id) {
    auto client = build_stream_client();
    if (!client) return vk::fail(client.error());
    auto key = stored_key();
    if (!key) return vk::fail(no_key());

    // An id that cannot be part of an event name does not stop the chat: the request still runs
    // and its outcome is returned, but no events are sent.
    const bool deliverable = valid_event_suffix(request_id);
    auto send = [&](const char* prefix, const std::string& text) {
        if (deliverable) (void)app.emit(prefix + request_id, json(text));
    };

    http::Request req{.method = "POST",
                      .url = new_api_base() + "/v1/chat/completions",
                      .headers = {{"Authorization", "Bearer " + *key}, {"Content-Type", "application/json"}},
                      .body = body.dump(-1, ' ', false, json::error_handler_t::replace)};
    int status = 0;
    std::string failure_body;  // the body of a failure status
    std::string pending;       // an incomplete UTF-8 character held for the next chunk
    // The head comes first and sets the status, which decides what each chunk is: text to pass on,
    // or part of a failure body to collect.
    auto r = client->stream(req, {.on_head =
                                      [&](const http::Response& head) {
                                          status = head.status;
                                          return true;
                                      },
                                  .on_data =
                                      [&](std::string_view chunk) {
                                          if (status < 200 || status > 299) {
                                              failure_body.append(chunk);
                                              return true;
                                          }
                                          // A chunk can end in the middle of a character. If one
                                          // ends with E6 A8, those two bytes are held and put in
                                          // front of the next chunk, so the character goes out
                                          // whole and is not replaced by the lossy conversion.
                                          std::string bytes = pending + std::string(chunk);
                                          std::size_t hold = incomplete_tail(bytes);
                                          // Takes the tail before the resize below cuts it off. It
                                          // also clears pending when there is nothing to hold.
                                          pending = bytes.substr(bytes.size() - hold);
                                          bytes.resize(bytes.size() - hold);
                                          if (!bytes.empty())
                                              send(desktop::events::kTokenChatChunkPrefix, vk::text::utf8_lossy(bytes));
                                          return true;
                                      }});
    // Nothing had arrived, so no event is sent and the returned error is the only report.
    if (!r && !r.error().after_head) return vk::fail("请求失败: " + r.error().message);
    if (status < 200 || status > 299) {
        // The body is quoted only when it was received in full. If the stream broke after a
        // failure head, the text stays empty. The key is masked because the gateway may echo it.
        std::string text =
            r ? vk::secrets::mask_value(vk::text::utf8_lossy(failure_body), *key, kSecretMask) : std::string();
        send(desktop::events::kTokenChatErrorPrefix, text);
        return vk::fail("对话请求失败: " + text);
    }
    // The stream ended inside a character, so no more bytes will complete it; the rest goes out in
    // lossy form before the closing events.
    if (!pending.empty()) send(desktop::events::kTokenChatChunkPrefix, vk::text::utf8_lossy(pending));
    // A break after a success head is reported as an event and not as a failed call, because part
    // of the reply may already be shown.
    if (!r) send(desktop::events::kTokenChatErrorPrefix, r.error().message);
    // Sent last, also after such a break, so a listener can treat it as the end of the reply. A
    // failure status returns earlier and sends only the error event.
    send(desktop::events::kTokenChatDonePrefix, "");
    return {};
}

}  // namespace commands::token_service
