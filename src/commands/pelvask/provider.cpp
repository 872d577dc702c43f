/*
 * Talks to the skills registry over HTTP, turns its JSON answers into typed records and installs
 * skill archives on disk. A GET runs through get_with_retry and send, then a decode_* function
 * reads the body strictly, and the result is reshaped into the records handed to callers. An empty
 * query goes to the listing query first and to the REST search when that fails, both ending in the
 * same SearchResponse. Failures travel as vk::result error texts. Installing works in stages,
 * download, unpack, check and swap, and guard objects remove the temporary files and folders on
 * every return path.
 */
#include "commands/pelvask/provider.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "commands/network/transfer.h"
#include "commands/vostrelk_sdk/skills.h"
#include "core/address_mask.h"
#include "core/extract.h"
#include "core/folder_swap.h"
#include "core/fsutil.h"
#include "core/json_strict.h"
#include "core/logging.h"
#include "core/text.h"
#include "desktop/ipc_frame.h"

namespace commands::pelvask::provider {

namespace stdfs = std::filesystem;
namespace skills = commands::vostrelk_sdk::skills;

namespace {

auto logger() { return vk::log::get("vostrelk_app_lib::commands::pelvask::provider"); }

// ---- strict record reading -----------------------------------------------------
// The readers throw inside this file only; decode() turns the throw into the error value.

struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Being noreturn lets callers such as opt_u64 end with this call and no return value. `at` is the
// dotted path of the offending value, so a bad slug in the first search hit is reported at
// `results[0].slug`.
[[noreturn]] void bad_type(const json& v, const std::string& expected, const std::string& at) {
    throw DecodeError("invalid type: " + vk::ipc::describe(v) + ", expected " + expected + " at `" + at + "`");
}

// The top level has the empty path, so its keys stand alone: "" and "slug" give "slug", while
// "results[2]" and "slug" give "results[2].slug".
std::string join(const std::string& at, const std::string& key) { return at.empty() ? key : at + "." + key; }

// Returns the same reference after the check, so the result lives only as long as the parsed
// document. The empty top-level path is shown as "." in the error.
const json& object(const json& v, const std::string& at, const char* record) {
    if (!v.is_object()) bad_type(v, std::string("struct ") + record, at.empty() ? "." : at);
    return v;
}

// Absent for a missing or null member.
const json* member(const json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return nullptr;
    return &*it;
}

// Unlike member(), a null counts as present here and is returned; the type check that follows then
// refuses it. So a missing slug reads "missing field", a null one "invalid type".
const json& required(const json& o, const char* key, const std::string& at) {
    auto it = o.find(key);
    if (it == o.end())
        throw DecodeError("missing field `" + std::string(key) + "` at `" + (at.empty() ? "." : at) + "`");
    return *it;
}

std::string text(const json& v, const std::string& at) {
    if (!v.is_string()) bad_type(v, "a string", at);
    return v.get<std::string>();
}

// Missing and null both give nullopt, but a value of another type still throws: optional means it
// may be left out, not that it may be malformed.
std::optional<std::string> opt_text(const json& o, const char* key, const std::string& at) {
    const json* m = member(o, key);
    if (!m) return std::nullopt;
    return text(*m, join(at, key));
}

// Takes whole numbers as well as fractions, so 5 and 5.0 both read as 5.0.
std::optional<double> opt_number(const json& o, const char* key, const std::string& at) {
    const json* m = member(o, key);
    if (!m) return std::nullopt;
    if (!m->is_number()) bad_type(*m, "f64", join(at, key));
    return m->get<double>();
}

// The parser may hold a whole number as signed or unsigned, so both forms are tried. 7 is
// accepted, while -1 and 7.0 are refused, the latter because it is stored as a floating-point
// number.
std::optional<std::uint64_t> opt_u64(const json& o, const char* key, const std::string& at) {
    const json* m = member(o, key);
    if (!m) return std::nullopt;
    if (m->is_number_unsigned()) return m->get<std::uint64_t>();
    if (m->is_number_integer() && m->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(m->get<std::int64_t>());
    bad_type(*m, "u64", join(at, key));
}

bool boolean(const json& v, const std::string& at) {
    if (!v.is_boolean()) bad_type(v, "a boolean", at);
    return v.get<bool>();
}

const json& list(const json& v, const std::string& at) {
    if (!v.is_array()) bad_type(v, "a sequence", at);
    return v;
}

// Only the slug is mandatory. Any wrongly typed member throws, and that fails the whole answer
// this item belongs to, not just the item.
SkillSummary read_summary(const json& v, const std::string& at) {
    const json& o = object(v, at, "SkillSummary");
    SkillSummary s;
    s.slug = text(required(o, "slug", at), join(at, "slug"));
    s.display_name = opt_text(o, "displayName", at);
    s.summary = opt_text(o, "summary", at);
    s.version = opt_text(o, "version", at);
    s.score = opt_number(o, "score", at);
    s.updated_at = opt_u64(o, "updatedAt", at);
    s.download_count = opt_u64(o, "downloadCount", at);
    s.author = opt_text(o, "author", at);
    return s;
}

// Looks the key up itself, so a missing or null skill gives nullopt, while one that is there must
// carry a slug. Download and star counts stay doubles here; count() turns them into integers
// later.
std::optional<DetailSkill> read_detail_skill(const json& o, const char* key, const std::string& parent) {
    const json* m = member(o, key);
    if (!m) return std::nullopt;
    const std::string at = join(parent, key);
    const json& s = object(*m, at, "DetailSkill");
    DetailSkill d;
    d.slug = text(required(s, "slug", at), join(at, "slug"));
    d.display_name = opt_text(s, "displayName", at);
    d.summary = opt_text(s, "summary", at);
    if (const json* st = member(s, "stats")) {
        const std::string sat = join(at, "stats");
        const json& so = object(*st, sat, "DetailStats");
        d.stats = DetailStats{opt_number(so, "downloads", sat), opt_number(so, "stars", sat)};
    }
    d.updated_at = opt_number(s, "updatedAt", at);
    return d;
}

// Shared by the detail answer and the listing items. `record` merely changes the name shown in the
// error when the value is not an object.
DetailApiResponse read_detail(const json& v, const std::string& at, const char* record) {
    const json& o = object(v, at, record);
    DetailApiResponse r;
    r.skill = read_detail_skill(o, "skill", at);
    if (const json* m = member(o, "latestVersion")) {
        const std::string vat = join(at, "latestVersion");
        const json& vo = object(*m, vat, "DetailVersion");
        r.latest_version = DetailVersion{opt_text(vo, "version", vat), opt_text(vo, "license", vat)};
    }
    if (const json* m = member(o, "owner")) {
        const std::string oat = join(at, "owner");
        const json& oo = object(*m, oat, "DetailOwner");
        r.owner = DetailOwner{opt_text(oo, "handle", oat), opt_text(oo, "displayName", oat)};
    }
    return r;
}

// Parses the body, then runs `read` on it. The return type is deduced from `read`, which must
// return its record by value because the parsed document dies with this call. Just DecodeError is
// caught, so readers have to report bad input through bad_type or required.
template <class F>
auto decode(std::string_view body, F&& read) -> vk::result<decltype(read(json()))> {
    auto doc = vk::parse_strict<json>(body);
    if (!doc) return vk::fail(doc.error());
    try {
        return read(*doc);
    } catch (const DecodeError& e) {
        return vk::fail(std::string(e.what()));
    }
}

// An empty optional becomes an explicit null, so to_json() output has the same keys for every
// record.
json opt_json(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }
template <class N>
json opt_json(const std::optional<N>& v) {
    return v ? json(*v) : json(nullptr);
}

// The display name wins over the handle. An owner with neither gives nullopt, the same as no owner
// at all.
std::optional<std::string> author_of(const std::optional<DetailOwner>& owner) {
    if (!owner) return std::nullopt;
    if (owner->display_name) return owner->display_name;
    return owner->handle;
}

// Keeps "not given" apart from zero: no value stays nullopt, while 0.0 becomes 0.
std::optional<std::uint64_t> count(const std::optional<double>& v) {
    if (!v) return std::nullopt;
    return saturating_u64(*v);
}

// For the retry log line: 2000 ms prints as "2s", 1500 ms as "1500ms".
std::string duration_text(std::chrono::milliseconds d) {
    if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + "s";
    return std::to_string(d.count()) + "ms";
}

// A variable set to the empty string counts as unset, so it cannot blank out an address.
std::string env_or(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

// A uniquely named file, closed again and removed when the object goes.
struct TempArchive {
    // Empty until the file has been created, so the destructor never removes a name this object
    // does not own. Do not copy the object: each copy would remove the file.
    stdfs::path path;
    ~TempArchive() {
        if (!path.empty()) {
            std::error_code ec;
            // The error_code overload does not throw on a file system error, which matters in a
            // destructor. A file that is already gone is no problem either.
            stdfs::remove(path, ec);
        }
    }
};

// A folder that is removed with its content when the object goes, unless released.
struct StagingDir {
    // Clearing this path is the release: the destructor then leaves the folder alone.
    stdfs::path path;
    ~StagingDir() {
        if (!path.empty()) {
            std::error_code ec;
            stdfs::remove_all(path, ec);
        }
    }
};

std::string os_error(const std::error_code& ec) {
    return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

}  // namespace

// Covers the four addresses; retry timing and size limits keep the defaults of Settings. Each
// default is passed as its own fallback, so an unset variable changes nothing.
Settings settings_from_env() {
    Settings s;
    s.api_base = env_or("PELVASK_API_BASE", s.api_base);
    s.query_endpoint = env_or("PELVASK_QUERY_URL", s.query_endpoint);
    s.download_endpoint = env_or("PELVASK_DOWNLOAD_URL", s.download_endpoint);
    s.site_origin = env_or("PELVASK_SITE_ORIGIN", s.site_origin);
    return s;
}

// ---- records -------------------------------------------------------------------

std::string_view sort_text(SortField f) {
    switch (f) {
        case SortField::downloads:
            return "downloads";
        case SortField::stars:
            return "stars";
        case SortField::updated_at:
            return "updatedAt";
    }
    // Reached only by a value outside the enumerators, for example one made by a cast; it falls
    // back to the default sort.
    return "downloads";
}

// Starts from the defaults and overwrites what the object names, so {} is valid and unknown keys
// are ignored.
vk::result<BrowseOptions> BrowseOptions::from_json(const json& v) {
    if (!v.is_object()) return vk::fail("invalid type: " + vk::ipc::describe(v) + ", expected struct BrowseOptions");
    BrowseOptions o;
    // A null sort means the default, in contrast to the flags below, where null is refused as a
    // non-boolean.
    if (auto it = v.find("sort"); it != v.end() && !it->is_null()) {
        if (!it->is_string())
            return vk::fail("invalid type: " + vk::ipc::describe(*it) + ", expected a string at `sort`");
        const auto s = it->get<std::string>();
        if (s == "downloads")
            o.sort = SortField::downloads;
        else if (s == "stars")
            o.sort = SortField::stars;
        else if (s == "updatedAt")
            o.sort = SortField::updated_at;
        else
            return vk::fail("unknown variant `" + s + "`, expected one of `downloads`, `stars`, `updatedAt`");
    }
    // Each key is paired with the member it fills, so a further flag needs only another pair here.
    // The error names the key at fault.
    for (auto [key, out] :
         {std::pair{"highlightedOnly", &o.highlighted_only}, std::pair{"nonSuspiciousOnly", &o.non_suspicious_only}}) {
        auto it = v.find(key);
        if (it == v.end()) continue;
        if (!it->is_boolean())
            return vk::fail("invalid type: " + vk::ipc::describe(*it) + ", expected a boolean at `" + key + "`");
        *out = it->get<bool>();
    }
    return o;
}

json SkillSummary::to_json() const {
    return json{{"slug", slug},
                {"displayName", opt_json(display_name)},
                {"summary", opt_json(summary)},
                {"version", opt_json(version)},
                {"score", opt_json(score)},
                {"updatedAt", opt_json(updated_at)},
                {"downloadCount", opt_json(download_count)},
                {"author", opt_json(author)}};
}

json SearchResponse::to_json() const {
    json items = json::array();
    for (const auto& r : results) items.push_back(r.to_json());
    return json{{"results", std::move(items)}, {"nextCursor", opt_json(next_cursor)}};
}

json SkillDetail::to_json() const {
    return json{{"slug", slug},
                {"displayName", opt_json(display_name)},
                {"summary", opt_json(summary)},
                {"author", opt_json(author)},
                {"license", opt_json(license)},
                {"downloadCount", opt_json(download_count)},
                {"stars", opt_json(stars)},
                {"version", opt_json(version)},
                {"pelvaskUrl", pelvask_url}};
}

// `results` must be there, though it may be empty. One malformed item fails the whole body, and
// its index appears in the error, as in `results[3].slug`.
vk::result<SearchResponse> decode_search_response(std::string_view body) {
    return decode(body, [](const json& v) {
        const json& o = object(v, "", "SearchResponse");
        SearchResponse r;
        const json& items = list(required(o, "results", ""), "results");
        for (std::size_t i = 0; i < items.size(); ++i)
            r.results.push_back(read_summary(items[i], "results[" + std::to_string(i) + "]"));
        r.next_cursor = opt_text(o, "nextCursor", "");
        return r;
    });
}

vk::result<DetailApiResponse> decode_detail_response(std::string_view body) {
    return decode(body, [](const json& v) { return read_detail(v, "", "DetailApiResponse"); });
}

// `value` may be missing or null, so an answer that carries only a status still decodes and
// listing() can judge it. When a value is given, `hasMore` and `page` are mandatory.
vk::result<ConvexQueryResponse> decode_query_response(std::string_view body) {
    return decode(body, [](const json& v) {
        const json& o = object(v, "", "ConvexQueryResponse");
        ConvexQueryResponse r;
        r.status = text(required(o, "status", ""), "status");
        if (const json* m = member(o, "value")) {
            const json& vo = object(*m, "value", "ConvexBrowseValue");
            ConvexBrowseValue b;
            b.has_more = boolean(required(vo, "hasMore", "value"), "value.hasMore");
            b.next_cursor = opt_text(vo, "nextCursor", "value");
            const json& page = list(required(vo, "page", "value"), "value.page");
            for (std::size_t i = 0; i < page.size(); ++i)
                b.page.push_back(read_detail(page[i], "value.page[" + std::to_string(i) + "]", "ConvexBrowseItem"));
            r.value = std::move(b);
        }
        return r;
    });
}

// `args` is a vector, so it is sent as an array; listing_request() puts exactly one object in it.
json ConvexQueryRequest::to_json() const { return json{{"path", path}, {"format", format}, {"args", args}}; }

ConvexQueryRequest listing_request(std::uint32_t page_size, const BrowseOptions& opts,
                                   const std::optional<std::string>& cursor) {
    // An untyped object: its keys go out in ascending order.
    sorted_json args{{"dir", "desc"},
                     {"highlightedOnly", opts.highlighted_only},
                     {"nonSuspiciousOnly", opts.non_suspicious_only},
                     {"numItems", page_size},
                     {"sort", std::string(sort_text(opts.sort))}};
    // Without a cursor the key is left out rather than sent as null. With one, the sorted object
    // places it before "dir".
    if (cursor) args["cursor"] = *cursor;
    ConvexQueryRequest req;
    // Going through text converts the sorted object to the plain json type, with the keys read
    // back in their sorted order.
    req.args.push_back(json::parse(args.dump()));
    return req;
}

// Casting a double that does not fit to an integer is undefined behaviour, so the edges are
// handled first: NaN and -3 give 0, 12.9 gives 12, infinity gives the maximum.
std::uint64_t saturating_u64(double v) {
    if (std::isnan(v) || v <= 0) return 0;
    // The literal has no exact double and rounds to 2^64, the first value that does not fit. The
    // comparison therefore has to be >=; with > the value 2^64 itself would reach the cast.
    if (v >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

// The score stays unset, as a listing item has none. The version, download count and author each
// stay empty when the part they come from is absent.
std::optional<SkillSummary> summary_of(const ConvexBrowseItem& item) {
    if (!item.skill) return std::nullopt;
    SkillSummary s;
    s.slug = item.skill->slug;
    s.display_name = item.skill->display_name;
    s.summary = item.skill->summary;
    if (item.latest_version) s.version = item.latest_version->version;
    s.updated_at = count(item.skill->updated_at);
    if (item.skill->stats) s.download_count = count(item.skill->stats->downloads);
    s.author = author_of(item.owner);
    return s;
}

// ---- text helpers --------------------------------------------------------------

std::string encode_uri_component(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 2);
    // Reading bytes as unsigned keeps c >> 4 within 0 to 15 for bytes above 0x7F; a negative char
    // would index outside kHex. Example: "a b/c" becomes "a%20b%2Fc".
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

// Example: "---\nname: x\n---\n\n# Hi" gives "# Hi". Text without an opening "---", or with one
// that is never closed, comes back unchanged, including its leading whitespace.
std::string strip_yaml_frontmatter(const std::string& content) {
    std::string_view work = vk::text::trim_unicode(content);
    // trim_unicode cuts both ends; only the leading side counts here.
    work = std::string_view(content).substr(static_cast<std::size_t>(work.data() - content.data()));
    if (!vk::text::starts_with(work, "---")) return content;
    std::string_view after = work.substr(3);
    // The search begins right after the opening dashes and needs a line break before the closing
    // ones, so dashes in the middle of a line do not end the block.
    auto close = after.find("\n---");
    if (close == std::string_view::npos) return content;
    std::string_view rest = after.substr(close + 4);
    auto nl = rest.find('\n');
    // The closing line is the last one, so there is no text after the block and the result is
    // empty.
    if (nl == std::string_view::npos) return {};
    // Drops whatever else stands on the closing line, then the loop removes the blank lines before
    // the text.
    rest = rest.substr(nl);
    while (!rest.empty() && rest.front() == '\n') rest.remove_prefix(1);
    return std::string(rest);
}

// "120" gives 120 and "+5" gives 5. The date form of the header, an empty value and anything with
// spaces give nullopt, and the caller keeps its own delay.
std::optional<std::uint64_t> retry_after_seconds(std::string_view v) {
    for (unsigned char c : v)
        if (!(c == '\t' || (c >= 0x20 && c < 0x7f))) return std::nullopt;
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    // The largest 64-bit value has 20 digits, so anything longer is refused, even when it is
    // padded with zeros.
    if (v.empty() || v.size() > 20) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, as unsigned arithmetic would wrap silently.
        // 18446744073709551615 still passes; the same number ending in 6 is refused.
        if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
        n = n * 10 + d;
    }
    return n;
}

// ---- the provider --------------------------------------------------------------

OfficialProvider::OfficialProvider(const std::string& base, Settings settings) : settings_(std::move(settings)) {
    // The request paths below start with "/", so a base ending in slashes would give doubled ones:
    // ".../v1//" is stored as ".../v1". REST requests use this base and not settings_.api_base.
    base_url_ = base;
    while (!base_url_.empty() && base_url_.back() == '/') base_url_.pop_back();
}

// One attempt with a 30 second limit. With any_status set, an HTTP error status comes back as a
// response, so callers must check is_success() themselves; the error value stands for a transfer
// that failed.
vk::result<vk::http::Response> OfficialProvider::send(const vk::http::Request& req) const {
    auto spec = commands::network::spec_for(req);
    spec.shown_url = vk::mask_addresses(req.url);
    spec.user_agent = std::string(kUserAgent);
    spec.total_timeout = std::chrono::seconds(30);
    spec.any_status = true;
    auto r = commands::network::transfer_to_memory(spec);
    if (!r) return vk::fail(r.error().cause);
    return std::move(r->response);
}

// `retries` counts the repeats, not the requests: with 3, up to four requests go out, waiting 1, 2
// and 4 seconds between them by default. The calling thread sleeps through these waits.
vk::result<vk::http::Response> OfficialProvider::get_with_retry(const std::string& url, std::uint32_t retries) const {
    std::uint32_t attempt = 0;
    for (;;) {
        auto r = send({.url = url});
        // A failed transfer is returned at once; retries are for answers with a status worth
        // repeating.
        if (!r) return vk::fail("请求失败: " + r.error());
        const int st = r->status;
        // Success and client errors other than 429 are final, since asking again would not change
        // them. They are returned as a value, so a 404 reaches the caller as a response.
        if (r->is_success() || (st >= 400 && st <= 499 && st != 429)) return r;
        ++attempt;
        if (attempt > retries) return r;
        // Doubles per attempt. Capping the exponent at 20 keeps the shift within the width of the
        // 32-bit operand, however many retries are asked for.
        std::chrono::milliseconds delay = settings_.retry_base * (1u << std::min<std::uint32_t>(attempt - 1, 20));
        if (auto h = r->header("retry-after")) {
            if (auto secs = retry_after_seconds(*h)) {
                const auto cap = static_cast<std::uint64_t>(settings_.retry_after_cap.count());
                // A readable Retry-After replaces the computed delay even when it is shorter, so
                // "0" retries immediately. The cap is applied before the conversion, so a huge
                // count cannot overflow the duration: 3600 becomes 60 by default.
                delay = std::chrono::seconds(std::min(*secs, cap));
            }
        }
        logger()->warn("[Pelvask] HTTP {} for {}, retry {}/{} after {}", st, vk::mask_addresses(url), attempt, retries,
                       duration_text(delay));
        // Commands run on the runtime's growing pool, so a wait here starves nothing else.
        std::this_thread::sleep_for(delay);
    }
}

// A registry may answer far more than the page asked for; the market renders every card it gets.
static void keep_first(SearchResponse& r, std::uint32_t page_size) {
    // The next cursor is left as the registry sent it, even when results are cut here.
    if (r.results.size() > page_size) r.results.resize(page_size);
}

// Query and cursor are both encoded, so characters such as "&" or "=" in them cannot start a new
// parameter.
std::string OfficialProvider::search_url(const std::string& query, std::uint32_t page_size,
                                         const std::optional<std::string>& cursor) const {
    std::string url = base_url_ + "/search?q=" + encode_uri_component(query) + "&limit=" + std::to_string(page_size);
    if (cursor) url += "&cursor=" + encode_uri_component(*cursor);
    return url;
}

// Shared by the listing query and the archive download; `convex` adds the one header that only the
// listing sends.
vk::http::Headers OfficialProvider::browser_headers(bool convex) const {
    vk::http::Headers h{{"Accept", "*/*"}, {"Accept-Language", "zh-CN,zh;q=0.9,en-US;q=0.8,en;q=0.7"}};
    if (convex) h.push_back({"Convex-Client", kConvexClient});
    h.push_back({"DNT", "1"});
    h.push_back({"Origin", settings_.site_origin});
    h.push_back({"Referer", settings_.site_origin + "/"});
    h.push_back({"User-Agent", kBrowserUserAgent});
    return h;
}

vk::result<SearchResponse> OfficialProvider::search(const std::string& query, std::optional<std::uint32_t> limit,
                                                    const std::optional<std::string>& cursor,
                                                    const std::optional<BrowseOptions>& options) const {
    const std::uint32_t page = limit.value_or(kDefaultPageSize);
    const BrowseOptions opts = options.value_or(BrowseOptions{});
    // A query of nothing but whitespace counts as empty and gets the listing. The options apply to
    // that branch alone: a text search ignores sort and flags.
    if (vk::text::trim_unicode(query).empty()) return browse(page, opts, cursor);
    return rest_search(query, page, cursor);
}

vk::result<SearchResponse> OfficialProvider::rest_search(const std::string& query, std::uint32_t page_size,
                                                         const std::optional<std::string>& cursor) const {
    const std::string url = search_url(query, page_size, cursor);
    auto r = get_with_retry(url, kRetries);
    if (!r) return vk::fail(r.error());
    // The three failures are told apart in order: no answer, an error status, then a body that
    // does not decode. Checking the status first keeps an error page from being reported as bad
    // JSON.
    if (!r->is_success()) return vk::fail("搜索请求返回 HTTP " + r->status_line());
    auto d = decode_search_response(r->body);
    if (!d) return vk::fail("解析搜索结果失败: " + vk::with_peer(d.error(), url));
    keep_first(*d, page_size);
    return d;
}

vk::result<SearchResponse> OfficialProvider::listing(std::uint32_t page_size, const BrowseOptions& opts,
                                                     const std::optional<std::string>& cursor) const {
    auto headers = browser_headers(true);
    headers.push_back({"Content-Type", "application/json"});
    // Sent once, without the retry loop of the GET requests; browse() answers a failure with its
    // fallback instead.
    auto r = send({.method = "POST",
                   .url = settings_.query_endpoint,
                   .headers = std::move(headers),
                   .body = listing_request(page_size, opts, cursor).to_json().dump()});
    if (!r) return vk::fail("浏览请求失败: " + r.error());
    if (!r->is_success()) return vk::fail("浏览请求返回 HTTP " + r->status_line());
    auto d = decode_query_response(r->body);
    if (!d) return vk::fail("解析浏览结果失败: " + vk::with_peer(d.error(), settings_.query_endpoint));
    // The HTTP status may be fine while the query itself failed, so the status inside the body is
    // checked too, before the value.
    if (d->status != "success") return vk::fail(std::string("Convex API 返回非 success 状态"));
    if (!d->value) return vk::fail(std::string("浏览结果为空"));
    SearchResponse out;
    // Items without a skill are skipped, so a page can hold fewer results than were asked for.
    for (const auto& item : d->value->page)
        if (auto s = summary_of(item)) out.results.push_back(std::move(*s));
    // The cursor is passed on only while more pages exist, so an absent next_cursor tells the
    // caller that this was the last page.
    if (d->value->has_more) out.next_cursor = d->value->next_cursor;
    keep_first(out, page_size);
    return out;
}

vk::result<SearchResponse> OfficialProvider::browse(std::uint32_t page_size, const BrowseOptions& opts,
                                                    const std::optional<std::string>& cursor) const {
    // The fallback is a plain search with a fixed query. Neither the cursor nor the options are
    // handed to it, so it answers with the first page of its own results.
    auto l = listing(page_size, opts, cursor);
    if (l) return l;
    logger()->warn("[SkillMarket] Convex browse failed, falling back to REST: {}", l.error());
    // When the fallback fails as well the registry could not be read at all: that is an error for the
    // market to show, not an empty page that reads as a registry without skills.
    return rest_search(kFallbackQuery, page_size, std::nullopt);
}

vk::result<SkillDetail> OfficialProvider::get_detail(const std::string& slug) const {
    const std::string url = base_url_ + "/skills/" + encode_uri_component(slug);
    auto r = get_with_retry(url, kRetries);
    if (!r) return vk::fail(r.error());
    if (!r->is_success()) return vk::fail("获取详情返回 HTTP " + r->status_line());
    auto d = decode_detail_response(r->body);
    if (!d) return vk::fail("解析详情失败: " + vk::with_peer(d.error(), url));
    // An answer without a skill is not an error: the detail then carries the requested slug, plus
    // whatever owner and version the answer gave.
    DetailSkill skill = d->skill.value_or(DetailSkill{.slug = slug});
    SkillDetail out;
    out.slug = skill.slug;
    out.display_name = skill.display_name;
    out.summary = skill.summary;
    out.author = author_of(d->owner);
    if (d->latest_version) {
        out.license = d->latest_version->license;
        out.version = d->latest_version->version;
    }
    if (skill.stats) {
        out.download_count = count(skill.stats->downloads);
        out.stars = count(skill.stats->stars);
    }
    // Built from the slug the caller asked for, not from the one in the answer.
    out.pelvask_url = settings_.site_origin + "/skills/" + slug;
    return out;
}

vk::result<std::string> OfficialProvider::get_readme(const std::string& slug) const {
    auto r = get_with_retry(base_url_ + "/skills/" + encode_uri_component(slug) + "/file?path=SKILL.md", kRetries);
    if (!r) return vk::fail(r.error());
    if (!r->is_success()) return vk::fail("获取 SKILL.md 返回 HTTP " + r->status_line());
    // Checked before the front matter is cut, so callers receive valid UTF-8 text or an error.
    if (!vk::text::is_valid_utf8(r->body))
        return vk::fail(std::string("读取响应失败: stream did not contain valid UTF-8"));
    return strip_yaml_frontmatter(r->body);
}

vk::result<std::string> OfficialProvider::download_and_install(const std::string& slug) const {
    // Must come first: the slug becomes part of the temporary file name, the staging folder names
    // and the final path below.
    if (auto p = skills::slug_problem(slug); !p.empty()) return vk::fail(p);
    // One install at a time: two of the same slug would swap the same folder.
    static std::mutex installing;
    // Held until the function returns, download included, so a second install of any skill in this
    // process waits for the first to finish.
    std::lock_guard lock(installing);
    auto skills_dir = skills::resolve_skills_dir();
    if (!skills_dir) return vk::fail(skills_dir.error());
    const stdfs::path skill_dir = *skills_dir / slug;

    const std::string url = settings_.download_endpoint + "?slug=" + encode_uri_component(slug);
    logger()->info("[Pelvask] 开始下载 skill zip: {}", vk::mask_addresses(url));

    // A private, uniquely named file: a fixed name in a shared temporary folder could be
    // a link planted by someone else. The transfer fills a file beside it and takes its
    // place only with a whole body.
    TempArchive archive;
    std::string tmpl = (stdfs::temp_directory_path() / ("pelvask_skill_" + slug + "_XXXXXX.zip")).string();
    // mkstemps replaces the XXXXXX in place, so tmpl holds the real name afterwards. The 4 is the
    // length of the ".zip" suffix after the pattern and must change along with it.
    vk::unique_fd fd(::mkstemps(tmpl.data(), 4));
    if (!fd) return vk::fail("创建临时文件失败: " + vk::fs::errno_text(errno));
    // Set only after the file exists; from here on every return removes it.
    archive.path = tmpl;
    // The transfer works by path, so the descriptor is closed before it starts.
    fd.reset();

    commands::network::TransferSpec spec;
    spec.url = url;
    spec.shown_url = vk::mask_addresses(url);
    spec.dest = archive.path.string();
    spec.headers = browser_headers(false);
    spec.user_agent = std::string(kUserAgent);
    spec.total_timeout = std::chrono::seconds(30);
    // Limits the download itself; what the archive may expand to has its own limits at the
    // unpacking step.
    spec.max_bytes = settings_.max_archive_bytes;
    auto got = commands::network::transfer_to_file(spec);
    if (!got) {
        using commands::network::TransferFailure;
        const auto& e = got.error();
        // Each kind of failure gets its own wording. Here an HTTP error status arrives as a
        // failure, unlike in send(), because any_status is not set.
        switch (e.kind) {
            case TransferFailure::connect:
                return vk::fail("下载请求失败: " + e.cause);
            case TransferFailure::status:
                return vk::fail("下载返回 HTTP " + e.cause);
            case TransferFailure::io:
                return vk::fail("写入临时文件失败: " + e.cause);
            default:
                return vk::fail("读取下载内容失败: " + e.cause);
        }
    }
    const std::uint64_t written = got->bytes;

    logger()->info("[Pelvask] 下载完成，大小 {} 字节，开始解压到 {}", written, skill_dir.string());

    std::error_code ec;
    // symlink_status does not follow links, so a link in the skill's place is judged as itself and
    // counts as present even when its target is gone.
    auto st = stdfs::symlink_status(skill_dir, ec);
    const bool present = !ec && stdfs::exists(st);
    if (present && stdfs::is_regular_file(st))
        return vk::fail("清理已有 skill 目录失败: " + os_error(std::make_error_code(std::errc::not_a_directory)));

    // Unpacked beside the skill folder and moved into place whole, so a damaged archive
    // never leaves a half-written skill behind and an installed one stays as it was.
    StagingDir staging;
    // Created inside the skills folder, so the later move normally stays on one file system, where
    // a rename is enough. The leading dot and the random ending keep it apart from the folder
    // named after the slug.
    std::string stage_tmpl = (*skills_dir / ("." + slug + ".partial-XXXXXX")).string();
    if (!::mkdtemp(stage_tmpl.data())) return vk::fail("创建 skill 目录失败: " + vk::fs::errno_text(errno));
    staging.path = stage_tmpl;

    auto unpacked = vk::extract::extract_file(
        archive.path, staging.path,
        {.format = vk::extract::Format::zip,
         .limits = vk::extract::limits_from_settings("VOSTRELK_SKILL_UNPACK", settings_.unpack_limits)});
    if (!unpacked) {
        switch (unpacked.error().stage) {
            case vk::extract::Stage::open:
                return vk::fail("打开 zip 文件失败: " + unpacked.error().message);
            case vk::extract::Stage::index:
                return vk::fail("解析 zip 文件失败: " + unpacked.error().message);
            case vk::extract::Stage::extract:
                return vk::fail("解压 zip 失败: " + unpacked.error().message);
        }
    }
    // The staging folder was made 0700; the skill folder gets the usual mode.
    stdfs::permissions(staging.path,
                       stdfs::perms::owner_all | stdfs::perms::group_read | stdfs::perms::group_exec |
                           stdfs::perms::others_read | stdfs::perms::others_exec,
                       ec);

    // A skill is a folder with SKILL.md at its top (what is_installed asks); an archive that
    // unpacks to anything else is not installed, and a skill already there stays.
    if (!stdfs::exists(stdfs::symlink_status(stdfs::path(staging.path) / "SKILL.md", ec)))
        return vk::fail(std::string("技能包中没有 SKILL.md，未安装"));

    // The installed skill waits in a folder of its own beside the skills until the new one is in.
    StagingDir old;
    // Without an earlier install no such folder is made, old.path stays empty and its destructor
    // does nothing.
    if (present) {
        std::string old_tmpl = (*skills_dir / ("." + slug + ".old-XXXXXX")).string();
        if (!::mkdtemp(old_tmpl.data())) return vk::fail("清理已有 skill 目录失败: " + vk::fs::errno_text(errno));
        old.path = old_tmpl;
    }
    // Declared after `old` and `staging`, so it is destroyed before them: whatever it does on the
    // way out, both folders are still there. The set-aside skill goes to a new name inside the
    // fresh folder, not over it.
    vk::fs::FolderSwap swap({.place = skill_dir, .aside = old.path / "skill"});
    if (present)
        if (auto e = swap.set_aside()) return vk::fail("清理已有 skill 目录失败: " + os_error(e));
    // Runs after the old skill was moved away, so the place is free. Until this step every failure
    // has left the new content in the staging folder, which its guard removes.
    if (auto e = swap.put_in(staging.path)) return vk::fail("创建 skill 目录失败: " + os_error(e));
    (void)swap.commit();
    // The content now lives in the skill folder, so the guard is released. The old version, if
    // there was one, goes when `old` is destroyed at the return.
    staging.path.clear();

    const std::string path = vk::text::utf8_lossy(skill_dir.string());
    logger()->info("[Pelvask] Skill '{}' 安装完成: {}", slug, path);
    return path;
}

}  // namespace commands::pelvask::provider
