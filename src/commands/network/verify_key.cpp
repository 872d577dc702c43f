// API-key checks against a model provider: the Gemini native form or the
// OpenAI-compatible one. The key never reaches a log line or an error text.
#include "commands/network/internal.h"
#include "commands/network/network.h"
#include "commands/network/transfer.h"
#include "core/address_mask.h"
#include "core/secrets.h"
#include "core/text.h"

namespace commands::network {

namespace http = vk::http;
using detail::logger;

namespace {

constexpr std::size_t kExcerptBytes = 500;

// Strips repeatedly, so "v1//" without "/" becomes "v1". The empty-suffix test matters: every
// string ends with an empty suffix, so the loop would never finish.
std::string strip_trailing(std::string s, std::string_view suffix) {
    while (!suffix.empty() && vk::text::ends_with(s, suffix)) s.resize(s.size() - suffix.size());
    return s;
}

// Providers sometimes quote the key back in their error bodies; texts we pass on carry the mask.
// The key as it went into an address is masked too.
std::string redact(const std::string& text, const std::string& key) {
    if (key.size() < vk::secrets::kMinLength) return text;
    return vk::secrets::mask_values(text, {key, http::escape_component(key)}, vk::secrets::key_hint(key));
}

}  // namespace

// Sends one small request and judges the key by the HTTP status alone. Success returns text such
// as "HTTP 200". A failure starts with "NETWORK: " when no status arrived, otherwise with "HTTP ",
// the code and an excerpt of the answer.
vk::result<std::string> verify_api_key(const std::string& base_url, const std::string& api_key,
                                       const std::string& model_id) {
    auto log = logger();
    log->info("[verify_api_key] 开始验证: base_url={}, model={}, key={}", vk::mask_addresses(base_url), model_id,
              vk::secrets::key_hint(api_key));
    std::string base = strip_trailing(base_url, "/");
    std::string model = model_id;
    // Only the part up to the first slash goes: "a/b/c" becomes "b/c". An id that ends in its only
    // slash is kept whole, since nothing would be left.
    if (auto slash = model_id.find('/'); slash != std::string::npos && slash + 1 < model_id.size()) {
        model = model_id.substr(slash + 1);
        log->info("[verify_api_key] 去掉 LiteLLM 路由前缀: {} → {}", model_id, model);
    }

    const bool gemini = base.find(kGeminiApiHost) != std::string::npos;
    http::Request req;
    if (gemini) {
        // The native endpoint sits beside the compatible one, so a base ending in "/v1beta/openai"
        // leads to "/v1beta/models/...".
        std::string gbase = strip_trailing(strip_trailing(base, "/openai"), "/openai/");
        std::string address = gbase + "/models/" + model + ":generateContent";
        log->info("[verify_api_key] Gemini 原生验证 → POST {}", vk::mask_addresses(address));
        req.method = "POST";
        // The key travels in the query here, so the log line above uses the address built without
        // it.
        req.url = address + "?key=" + http::escape_component(api_key);
        req.headers = {{"Content-Type", "application/json"}};
        req.body = json{{"contents", json::array({json{{"parts", json::array({json{{"text", "Hi"}}})}}})},
                        {"generationConfig", json{{"maxOutputTokens", 5}}}}
                       .dump();
    } else if (vk::text::trim(model).empty()) {
        // With a blank model there is nothing to chat with; listing the models still exercises the
        // key.
        req.url = base + "/models";
        log->info("[verify_api_key] OpenAI 兼容验证 → GET {} (model_id 为空，使用 /models 端点)",
                  vk::mask_addresses(req.url));
        req.headers = {{"Authorization", "Bearer " + api_key}};
    } else {
        req.method = "POST";
        req.url = base + "/chat/completions";
        log->info("[verify_api_key] OpenAI 兼容验证 → POST {}", vk::mask_addresses(req.url));
        req.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + api_key}};
        req.body = json{
            {"model", model},
            {"messages", json::array({json{{"role", "user"}, {"content", "Hi"}}})},
            {"max_tokens", 5},
            {"stream",
             false}}.dump();
    }

    auto spec = spec_for(req);
    // Cut at the '?' so the Gemini key stays out of the transfer's own log lines.
    spec.shown_url = vk::mask_addresses(gemini ? req.url.substr(0, req.url.find('?')) : req.url);
    spec.log_tag = "verify_api_key";
    spec.user_agent = std::nullopt;
    spec.total_timeout = std::chrono::seconds(30);
    // Without this a 4xx would come back as an error, and its body, which is needed below, would
    // be lost.
    spec.any_status = true;
    auto r = transfer_to_memory(spec);
    std::optional<int> status;
    std::string body;
    if (r) {
        status = r->response.status;
        body = std::move(r->response.body);
    } else if (r.error().after_head) {
        // A head is enough for a verdict: a 200 whose body breaks off still passes.
        status = r.error().status;  // an unreadable body counts as empty
    }
    if (!status) {
        std::string message = "NETWORK: " + redact(r.error().cause, api_key);
        log->error("[verify_api_key] {}", message);
        return vk::fail(message);
    }
    std::string text = vk::text::utf8_lossy(body);
    // Searched before redaction, so that masking can't alter the marker.
    const bool key_invalid = text.find("API_KEY_INVALID") != std::string::npos;
    text = redact(text, api_key);

    if (*status >= 200 && *status <= 299) {
        log->info("[verify_api_key] ✅ HTTP {}", *status);
        return "HTTP " + std::to_string(*status);
    }
    int code = *status;
    // Gemini answers a bad key with 400; reporting 401 sets it apart from other malformed
    // requests.
    if (gemini && code == 400 && key_invalid) code = 401;
    // The text is masked before this cut. The other way round, a key straddling byte 500 would
    // leave a fragment that no longer matches the mask.
    std::string message = "HTTP " + std::to_string(code) + ": " + std::string(vk::text::cut_utf8(text, kExcerptBytes));
    log->warn("[verify_api_key] ❌ {}", message);
    return vk::fail(message);
}

}  // namespace commands::network
