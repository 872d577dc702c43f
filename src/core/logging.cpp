#include "core/logging.h"

#include <spdlog/details/file_helper.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "core/secrets.h"
#include "core/text.h"

namespace vk::log {

namespace stdfs = std::filesystem;

namespace {

// Moves a full file aside under a date-stamped name and keeps only the newest rotated files.
class DatedRotatingSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    DatedRotatingSink(stdfs::path file, std::size_t max_bytes, int kept)
        : file_(std::move(file)), max_(max_bytes), kept_(kept) {
        std::error_code ec;
        stdfs::create_directories(file_.parent_path(), ec);
        helper_.open(file_.string(), false);
        size_ = helper_.size();
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t buf;
        formatter_->format(msg, buf);
        if (size_ > 0 && size_ + buf.size() > max_) rotate();
        helper_.write(buf);
        size_ += buf.size();
    }
    void flush_() override { helper_.flush(); }

private:
    void rotate() {
        helper_.close();
        std::time_t t = std::time(nullptr);
        std::tm tm{};
        localtime_r(&t, &tm);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &tm);
        stdfs::path target = file_;
        target += std::string(".") + stamp;
        std::error_code ec;
        for (int n = 1; stdfs::exists(target, ec); ++n) {
            target = file_;
            target += std::string(".") + stamp + "." + std::to_string(n);
        }
        stdfs::rename(file_, target, ec);
        prune();
        helper_.open(file_.string(), true);
        size_ = 0;
    }

    void prune() {
        // The stamp sorts by time; equal stamps carry a growing counter after it.
        struct Rotated {
            std::string stamp;
            long counter;
            stdfs::path path;
        };
        std::vector<Rotated> rotated;
        std::error_code ec;
        const std::string prefix = file_.filename().string() + ".";
        for (const auto& e : stdfs::directory_iterator(file_.parent_path(), ec)) {
            auto name = e.path().filename().string();
            if (name.rfind(prefix, 0) != 0) continue;
            std::string rest = name.substr(prefix.size());
            long counter = rest.size() > 20 ? std::strtol(rest.c_str() + 20, nullptr, 10) : 0;
            rotated.push_back({rest.substr(0, 19), counter, e.path()});
        }
        std::sort(rotated.begin(), rotated.end(), [](const Rotated& a, const Rotated& b) {
            return std::tie(a.stamp, a.counter) < std::tie(b.stamp, b.counter);
        });
        const std::size_t kept = static_cast<std::size_t>(std::max(kept_, 0));
        // One pass: erasing from the front one by one made a crowded folder quadratic.
        for (std::size_t i = 0; i + kept < rotated.size(); ++i) stdfs::remove(rotated[i].path, ec);
    }

    stdfs::path file_;
    std::size_t max_;
    int kept_;
    std::size_t size_ = 0;
    spdlog::details::file_helper helper_;
};

// Before any target sees a record, the fan-out masks every known secret in it (a tool or a peer
// may echo a key in a text its logging caller never thought to check) and then bounds it: a
// tool's whole output in one line would push every earlier record out of the rotation and reach
// the page's console whole. Masking comes first, so a cut never leaves half a secret behind.
class GuardedFan final : public spdlog::sinks::dist_sink<std::mutex> {
protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        std::string_view text(msg.payload.data(), msg.payload.size());
        auto m = vk::secrets::masked(text);
        if (m) text = *m;
        if (!m && text.size() <= kMaxRecordBytes) return dist_sink::sink_it_(msg);
        const std::string kept =
            text.size() <= kMaxRecordBytes ? std::string(text) : text::keep_ends(text, kMaxRecordBytes);
        spdlog::details::log_msg copy = msg;
        copy.payload = kept;
        dist_sink::sink_it_(copy);
    }
};

// Every logger writes to one fan-out sink; changing the targets changes that sink only, which
// locks itself, so loggers in use on other threads never see their sink list change.
struct Registry {
    std::mutex mu;
    std::shared_ptr<GuardedFan> fan = std::make_shared<GuardedFan>();
    std::vector<spdlog::sink_ptr> base;   // the targets of init()
    std::vector<spdlog::sink_ptr> extra;  // added by add_sink()
    std::unordered_map<std::string, std::shared_ptr<spdlog::logger>> loggers;

    void refresh_locked() {
        std::vector<spdlog::sink_ptr> all = base;
        all.insert(all.end(), extra.begin(), extra.end());
        fan->set_sinks(std::move(all));
    }
};

Registry& reg() {
    static Registry* r = new Registry();
    return *r;
}

constexpr const char* kPattern = "[%Y-%m-%d][%H:%M:%S][%n][%^%l%$] %v";

}  // namespace

spdlog::level::level_enum level_for(std::string_view target) {
    static constexpr std::string_view quiet[] = {"http", "curl", "gtk", "gdk", "webkit", "glib"};
    for (auto q : quiet)
        if (target.rfind(q, 0) == 0) return spdlog::level::warn;
    return spdlog::level::info;
}

spdlog::sink_ptr make_rotating_file_sink(const stdfs::path& file, std::size_t max_bytes, int kept) {
    auto s = std::make_shared<DatedRotatingSink>(file, max_bytes, kept);
    s->set_formatter(std::make_unique<spdlog::pattern_formatter>(kPattern, spdlog::pattern_time_type::local));
    return s;
}

void init(const Config& cfg) {
    auto& r = reg();
    std::lock_guard lk(r.mu);
    r.base.clear();
    if (cfg.to_stdout) {
        auto out = std::make_shared<spdlog::sinks::stdout_sink_mt>();
        out->set_formatter(std::make_unique<spdlog::pattern_formatter>(kPattern, spdlog::pattern_time_type::local));
        r.base.push_back(out);
    }
    // A log folder that cannot be made (a file at the data folder's path, no permission) leaves the
    // log without its file: the start goes on to say what stands in its way, instead of aborting.
    std::string no_file;
    if (!cfg.log_dir.empty()) {
        try {
            r.base.push_back(make_rotating_file_sink(cfg.log_dir / "logs", kMaxFileBytes, kKeptRotated));
        } catch (const spdlog::spdlog_ex& e) {
            no_file = e.what();
        }
    }
    r.refresh_locked();
    if (!no_file.empty()) std::fprintf(stderr, "no log file: %s\n", no_file.c_str());
}

std::shared_ptr<spdlog::logger> get(std::string_view target) {
    auto& r = reg();
    std::lock_guard lk(r.mu);
    auto it = r.loggers.find(std::string(target));
    if (it != r.loggers.end()) return it->second;
    auto l = std::make_shared<spdlog::logger>(std::string(target), r.fan);
    l->set_level(level_for(target));
    l->flush_on(spdlog::level::info);
    r.loggers.emplace(std::string(target), l);
    return l;
}

void add_sink(spdlog::sink_ptr sink) {
    auto& r = reg();
    std::lock_guard lk(r.mu);
    r.extra.push_back(std::move(sink));
    r.refresh_locked();
}

void remove_sink(const spdlog::sink_ptr& sink) {
    auto& r = reg();
    std::lock_guard lk(r.mu);
    r.extra.erase(std::remove(r.extra.begin(), r.extra.end(), sink), r.extra.end());
    r.refresh_locked();
}

}  // namespace vk::log
