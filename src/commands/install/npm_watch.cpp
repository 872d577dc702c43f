/*
 * Judges whether a running npm still makes progress, from the lines it prints and from the size of
 * the tree it writes. on_line sorts a line with classify_npm_line, stamps the time of the last
 * movement and records answered addresses; stalled and tree_settled walk the folder through
 * look_at_tree, where a changed sum counts as movement too. The mutex mu_ guards this shared state
 * and is released during the walk, so lines can still be taken in meanwhile. The limits are
 * built-in defaults that environment variables can replace.
 */
#include "commands/install/npm_watch.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "commands/texts.h"
#include "core/text.h"

namespace commands::install {

namespace {

// Gives nothing for an unset or empty variable, a negative number, trailing characters ("12ms") or
// a value too big for long long, so the caller keeps its default; zero passes. errno is cleared
// first because strtoll sets it on overflow but does not reset it on success.
std::optional<long long> env_number(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long long n = std::strtoll(v, &end, 10);
    if (errno != 0 || *end != '\0' || n < 0) return std::nullopt;
    return n;
}

// "<registry>/<name>/-/<file>.tgz" names its package; a scoped name may come as "@s%2fx".
std::string package_of_tarball(const std::string& url) {
    const auto dash = url.rfind("/-/");
    if (dash == std::string::npos) return url;
    const auto scheme = url.find("://");
    const auto host_end = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    std::string path = url.substr(host_end == std::string::npos ? 0 : host_end + 1, dash - host_end - 1);
    // A registry below a path ("…/npm/<name>"): the name is the last one or two segments.
    const auto last = path.rfind('/');
    // With path "npm/@s/x" the scope is "@s" and the result "@s/x"; with "npm/x" the segment
    // before the name lacks the "@", so only "x" is kept.
    if (last != std::string::npos) {
        const auto before = path.rfind('/', last - 1);
        const std::string scope = path.substr(before == std::string::npos ? 0 : before + 1,
                                              last - (before == std::string::npos ? 0 : before + 1));
        path = !scope.empty() && scope[0] == '@' ? scope + "/" + path.substr(last + 1) : path.substr(last + 1);
    }
    // Decoding waits until the path is split: "npm/@s%2fx" is first cut to its last segment
    // "@s%2fx" and then becomes "@s/x".
    for (auto p = path.find("%2f"); p != std::string::npos; p = path.find("%2f")) path.replace(p, 3, "/");
    for (auto p = path.find("%2F"); p != std::string::npos; p = path.find("%2F")) path.replace(p, 3, "/");
    return path;
}

void add_once(std::vector<std::string>& v, const std::string& s) {
    if (std::find(v.begin(), v.end(), s) == v.end()) v.push_back(s);
}

}  // namespace

NpmLimits NpmLimits::current() {
    NpmLimits l;
    // Zero is accepted here and means no retries. The cap of 10 is applied before the cast, so a
    // huge value cannot overflow the int.
    if (auto n = env_number("VK_NPM_FETCH_RETRIES")) l.fetch_retries = static_cast<int>(std::min<long long>(*n, 10));
    if (auto n = env_number("VK_NPM_FETCH_TIMEOUT_MS"); n && *n > 0) {
        l.fetch_timeout = std::chrono::milliseconds(*n);
        // Keeps both retry waits within the fetch timeout: 5000 leaves retry_min at 2000 and
        // lowers retry_max to 10000's new ceiling of 5000, while 500 sets both to 500.
        l.retry_min = std::min(l.retry_min, l.fetch_timeout);
        l.retry_max = std::min(l.retry_max, l.fetch_timeout);
    }
    if (auto n = env_number("VK_NPM_IDLE_MS"); n && *n > 0) l.idle = std::chrono::milliseconds(*n);
    return l;
}

std::vector<std::string> NpmLimits::npm_args() const {
    // npm reads these options in milliseconds, which is what count() yields here. The idle limit
    // is not among them: npm is not told of it.
    return {"--fetch-retries=" + std::to_string(fetch_retries),
            "--fetch-retry-mintimeout=" + std::to_string(retry_min.count()),
            "--fetch-retry-maxtimeout=" + std::to_string(retry_max.count()),
            "--fetch-timeout=" + std::to_string(fetch_timeout.count())};
}

// Whole seconds get the seconds wording, anything else the milliseconds one, so no fraction is
// lost: 60000 gives secs 60, 1500 gives ms 1500.
NpmIdleCause npm_idle_cause(std::chrono::milliseconds idle) {
    const auto n = idle.count();
    const bool whole = n % 1000 == 0;
    const texts::Key key = whole ? texts::Key("install.npm_idle_secs") : texts::Key("install.npm_idle_ms");
    const json values = whole ? json{{"secs", n / 1000}} : json{{"ms", n}};
    NpmIdleCause cause{texts::format(key, values), values};
    cause.line["error"] = cause.text;
    cause.line["error_key"] = key.name();
    return cause;
}

NpmLine classify_npm_line(std::string_view line, NpmRequestLine* request) {
    using vk::text::starts_with;
    if (starts_with(line, "npm error") || starts_with(line, "npm ERR!")) return NpmLine::Error;
    // "npm http cache <name>@<tarball url> 0ms (cache hit)": a tarball taken from npm's cache.
    constexpr std::string_view cached = "npm http cache ";
    if (starts_with(line, cached)) {
        const std::string_view rest = line.substr(cached.size());
        // The search starts at 1 to step over the "@" that opens a scoped name: in "@s/x@<url>" it
        // finds the second one. Requiring at < end keeps the match inside the first word; without
        // a match the line is still a Request, but url stays empty.
        const auto at = rest.find('@', 1);
        const auto end = rest.find(' ');
        if (request && at != std::string_view::npos && at < end) {
            request->url = std::string(rest.substr(at + 1, end == std::string_view::npos ? end : end - at - 1));
            request->tarball = true;
        }
        return NpmLine::Request;
    }
    constexpr std::string_view fetch = "npm http fetch ";
    if (!starts_with(line, fetch)) return NpmLine::Other;
    std::vector<std::string> words;
    for (std::string_view rest = line.substr(fetch.size()); !rest.empty();) {
        const auto start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const auto stop = std::min(rest.find(' '), rest.size());
        words.emplace_back(rest.substr(0, stop));
        rest.remove_prefix(stop);
    }
    // METHOD STATUS URL TIME (cache …) once answered; METHOD URL attempt N failed with … while retrying.
    if (words.size() >= 3 && words[2] == "attempt") return NpmLine::Retry;
    if (words.size() < 3) return NpmLine::Other;
    const std::string& status = words[1];
    const bool answered = status.size() == 3 && (status[0] == '2' || status == "304");
    // An answer such as 404 ends here with url left empty, so on_line takes it as movement but
    // counts no package or tarball.
    if (!answered) return NpmLine::Request;
    if (request) {
        request->url = words[2];
        // Only the tarball test drops the query, so "x-1.tgz?a=1" is recognised; the stored url
        // keeps it, and addresses that differ in their query count separately.
        const auto q = request->url.find('?');
        const std::string bare = request->url.substr(0, q);
        request->tarball = vk::text::ends_with(bare, ".tgz") || bare.find("/-/") != std::string::npos;
    }
    return NpmLine::Request;
}

NpmActivity::NpmActivity(stdfs::path node_modules, std::chrono::milliseconds idle)
    : node_modules_(std::move(node_modules)),
      idle_(idle),
      last_move_(clock::now()),
      last_look_(clock::now()),
      last_tree_change_(clock::now()) {}

// Callers must hold mu_, as on_line and look_at_tree do.
void NpmActivity::moved() { last_move_ = clock::now(); }

bool NpmActivity::on_line(std::string_view line) {
    NpmRequestLine req;
    const auto kind = classify_npm_line(line, &req);
    std::lock_guard lk(mu_);
    // Leaves before moved(), so an npm that does nothing but retry still runs into the idle limit.
    if (kind == NpmLine::Retry) return false;
    moved();
    if (kind != NpmLine::Request) return true;
    if (!req.url.empty()) {
        if (req.tarball) {
            add_once(arrived_, req.url);
            last_ = package_of_tarball(req.url);
        } else {
            add_once(looked_up_, req.url);
        }
    }
    return false;
}

std::uint32_t NpmActivity::packuments() const {
    std::lock_guard lk(mu_);
    return static_cast<std::uint32_t>(looked_up_.size());
}

std::uint32_t NpmActivity::tarballs() const {
    std::lock_guard lk(mu_);
    return static_cast<std::uint32_t>(arrived_.size());
}

std::optional<std::string> NpmActivity::last_package() const {
    std::lock_guard lk(mu_);
    return last_;
}

// Must be entered with lk locked and returns with it locked, but releases it in between, so
// callers have to read the shared state afresh afterwards.
void NpmActivity::look_at_tree(std::unique_lock<std::mutex>& lk) {
    const auto now = clock::now();
    // The tree_sum_ test lets the first look through at once; last_look_ starts at construction
    // time and would otherwise hold it back for a second.
    if (tree_sum_ && now - last_look_ < std::chrono::seconds(1)) return;
    last_look_ = now;
    lk.unlock();
    // npm writes each tarball into its folder as the bytes come in, so a slow download
    // that still moves shows as a tree whose files grow.
    std::uintmax_t sum = 0;
    // A node_modules folder that does not exist yet sets ec, the loop is skipped and the sum is 0;
    // its later appearance then shows as a change.
    std::error_code ec;
    for (stdfs::recursive_directory_iterator it(node_modules_, stdfs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        // One per entry makes new folders and empty files count too: a folder holding one 100-byte
        // file adds 2 + 100 = 102.
        sum += 1;
        if (it->is_regular_file(e2)) sum += it->file_size(e2);
    }
    lk.lock();
    // The first look only notes the tree: it says nothing of how long the tree has been as it
    // is, so the quiet counts from there. A change after it is movement.
    const bool first = !tree_sum_;
    const bool changed = !first && *tree_sum_ != sum;
    tree_sum_ = sum;
    if (first) last_tree_change_ = now;
    if (changed) {
        last_tree_change_ = now;
        moved();
    }
}

// With a limit of 60 s, a last movement less than 30 s ago answers false without touching the
// disk.
bool NpmActivity::stalled() {
    std::unique_lock lk(mu_);
    // The tree is looked at from half the limit on, at most once a second.
    if (clock::now() - last_move_ < idle_ / 2) return false;
    look_at_tree(lk);
    // The time is compared again because the look, or a line that came in during it, may have
    // renewed last_move_.
    return clock::now() - last_move_ >= idle_;
}

// Looks without waiting for half the idle limit, but shares the once-a-second throttle and the
// stored sum with stalled. Request lines play no part here. Since the first look starts the quiet
// period, a positive quiet cannot be met by that same look.
bool NpmActivity::tree_settled(std::chrono::milliseconds quiet) {
    std::unique_lock lk(mu_);
    look_at_tree(lk);
    return tree_sum_ && clock::now() - last_tree_change_ >= quiet;
}

}  // namespace commands::install
