/*
 * Unpacks a tar or zip archive into an existing folder, holding entry names and link targets to
 * that folder and the output to the configured limits. extract_file() resolves the destination and
 * picks the path: a zip is first scanned for its declared sizes, then rewound and read directly,
 * while a tar is decompressed by InflateAhead on a second thread and parsed from its blocks.
 * Extractor then takes the entries in archive order and writes files as they come. Folder modes
 * and times, zip file modes and a last look at the links wait for finish(). Failures travel back
 * as Error values that carry a stage.
 */
#include "core/extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "core/fsutil.h"
#include "core/handle.h"
#include "core/logging.h"
#include "core/text.h"

namespace vk::extract {

namespace {

namespace stdfs = std::filesystem;

auto logger() { return vk::log::get("vostrelk_app_lib::extract"); }

using ArchivePtr = vk::unique_handle<archive, archive_read_free>;

unexpected<Error> bad(Stage s, std::string msg) { return fail(Error{s, std::move(msg)}); }
unexpected<Error> bad_extract(std::string msg) { return bad(Stage::extract, std::move(msg)); }

// libarchive may have no message set and then returns null, which must not reach std::string.
std::string archive_text(archive* a) {
    const char* s = archive_error_string(a);
    return s ? s : "unknown archive error";
}

// Compares whole components of paths that are already resolved: with root "/a/b", "/a/b/c" is
// inside but "/a/bc" is not, because the character after the prefix has to be a slash. The root
// itself counts as inside.
bool within(const std::string& p, const std::string& root) {
    if (p == root) return true;
    if (root == "/") return !p.empty() && p.front() == '/';
    return p.size() > root.size() && p.compare(0, root.size(), root) == 0 && p[root.size()] == '/';
}

// The path has to exist. On failure errno still holds the reason, which extract_file() puts into
// its message.
std::optional<std::string> real_path(const std::string& p) {
    char buf[PATH_MAX];
    if (!::realpath(p.c_str(), buf)) return std::nullopt;
    return std::string(buf);
}

// Keeps empty components: "a//b" gives "a", "", "b", and an empty string gives one empty
// component. Callers drop the empty ones themselves.
std::vector<std::string> split(std::string_view s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= s.size()) {
        auto end = s.find('/', start);
        if (end == std::string_view::npos) end = s.size();
        out.emplace_back(s.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Joins the first n components into the key form used by skipped_links_, so "a", "b", "c" with n =
// 2 gives "a/b".
std::string join(const std::vector<std::string>& c, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n && i < c.size(); ++i) {
        if (i) out += '/';
        out += c[i];
    }
    return out;
}

// The true marks a limit rather than a broken entry; run_entries() stops on it even when
// keep_going is set.
unexpected<Error> bound_reached(std::string msg) { return fail(Error{Stage::extract, std::move(msg), true}); }

// Whether `total` bytes unpacked from an archive file of `archive_bytes` pass the ratio bound.
bool over_ratio(const Limits& limits, std::uint64_t archive_bytes, std::uint64_t total) {
    // A ratio of 0 turns the bound off, and totals up to ratio_from pass whatever the ratio. With
    // ratio 100, ratio_from 50000 and a 1000-byte archive, 100000 bytes still pass and 100001 do
    // not.
    if (!limits.max_ratio || total <= limits.ratio_from) return false;
    // If the product would not fit in 64 bits, no total can be above it, so the answer is known
    // without multiplying.
    if (archive_bytes > UINT64_MAX / limits.max_ratio) return false;
    return total > archive_bytes * limits.max_ratio;
}

// Bytes an unprivileged writer may still put on the file system of `dir`.
std::optional<std::uint64_t> free_space(const std::string& dir) {
    struct statvfs v {};
    // Without an answer from the file system the callers leave out the free-space test instead of
    // failing.
    if (::statvfs(dir.c_str(), &v) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(v.f_bavail) * static_cast<std::uint64_t>(v.f_frsize);
}

// A missing or negative size counts as 0. write_file() makes up for that by testing the limits
// again once the data runs past the declared size.
std::uint64_t declared_size(archive_entry* e) {
    if (!archive_entry_size_is_set(e) || archive_entry_size(e) < 0) return 0;
    return static_cast<std::uint64_t>(archive_entry_size(e));
}

// skip leaves the entry out and counts it as skipped; invalid makes the entry fail.
enum class NameVerdict { ok, skip, invalid };

// Tar: leading "/" and "." dropped, any ".." skips the entry, nothing left skips it.
// Zip: must be relative and may not climb above the root; "." and inner ".." fold away.
NameVerdict normalise(std::string_view name, Format f, std::vector<std::string>& out) {
    // On ok, out holds at least one component, which entry() and note_top() rely on. For example
    // "a/./b/../c" becomes "a", "c" in a zip, while a tar entry of that name is skipped.
    out.clear();
    if (name.find('\0') != std::string_view::npos) return f == Format::zip ? NameVerdict::invalid : NameVerdict::skip;
    if (f == Format::zip && !name.empty() && (name.front() == '/' || name.front() == '\\')) return NameVerdict::invalid;
    for (auto& c : split(name)) {
        if (c.empty() || c == ".") continue;
        if (c == "..") {
            if (f == Format::tar) return NameVerdict::skip;
            // In "a/../../b" the first ".." removes "a" and the second finds nothing left to
            // remove, so the name would climb above the root.
            if (out.empty()) return NameVerdict::invalid;
            out.pop_back();
            continue;
        }
        out.push_back(c);
    }
    if (out.empty()) return NameVerdict::skip;
    return NameVerdict::ok;
}

// Where a link's target resolves to, following links that already exist on the way and
// reading the rest lexically. Nothing when a link on the way cannot be resolved.
std::optional<std::string> resolve_target(const std::string& link_parent, const std::string& target) {
    // An absolute target is followed from the real "/", not from the extraction root, so it passes
    // within() only if it names a place under the root's own path.
    stdfs::path cur = (!target.empty() && target.front() == '/') ? stdfs::path("/") : stdfs::path(link_parent);
    int hops = 0;
    for (auto& c : split(target)) {
        if (c.empty() || c == ".") continue;
        if (c == "..") {
            // Taking the parent textually is correct here because links met on the way were
            // replaced by their real paths, so cur matches the folder the kernel would be in. This
            // needs link_parent to be resolved already.
            cur = cur.parent_path();
            continue;
        }
        cur /= c;
        struct stat st {};
        if (::lstat(cur.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            // Bounds the number of link components followed in one target; past 40 the target
            // counts as unresolvable, and callers treat that like one leading outside.
            if (++hops > 40) return std::nullopt;
            auto r = real_path(cur.string());
            if (!r) return std::nullopt;
            cur = *r;
        }
    }
    return cur.lexically_normal().string();
}

// A compressed tar stream inflated on a thread of its own, a few blocks ahead of the
// extractor, so that decompression and writing the files overlap. The extractor's archive
// reads the plain tar bytes through read().
class InflateAhead {
public:
    InflateAhead(int fd, Compression c) : fd_(fd), raw_(archive_read_new()) {
        if (!raw_) return;
        switch (c) {
            case Compression::any:
                archive_read_support_filter_all(raw_.get());
                break;
            case Compression::gzip:
                archive_read_support_filter_gzip(raw_.get());
                break;
            case Compression::zstd:
                archive_read_support_filter_zstd(raw_.get());
                break;
        }
        // The raw format presents the decompressed stream as a single entry of plain bytes. That
        // is why start() reads one header and loop() then reads only data.
        archive_read_support_format_raw(raw_.get());
    }
    ~InflateAhead() {
        {
            // stop_ changes under the mutex so that loop() cannot miss it between testing its
            // condition and going to sleep. A block being decompressed is still finished before
            // the join returns.
            std::lock_guard lk(mu_);
            stop_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    InflateAhead(const InflateAhead&) = delete;
    InflateAhead& operator=(const InflateAhead&) = delete;

    // Error: why the compressed stream cannot be read.
    result<void, Error> start() {
        // The constructor cannot return an error, so a failed allocation is reported here.
        if (!raw_) return bad(Stage::open, "out of memory");
        if (archive_read_open_fd(raw_.get(), fd_, 64 * 1024) != ARCHIVE_OK)
            return bad_extract(archive_text(raw_.get()));
        // Stored before the thread starts, so check_filter() can read it later without a lock.
        filter_code_ = archive_filter_code(raw_.get(), 0);
        archive_entry* e = nullptr;
        int r = archive_read_next_header(raw_.get(), &e);
        if (r == ARCHIVE_EOF) {
            // An empty stream needs no thread: with eof_ set and nothing queued, read() returns
            // end of data at once.
            eof_ = true;
            return {};
        }
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return bad_extract(archive_text(raw_.get()));
        // Started last, because from here on raw_ belongs to loop() until the destructor has
        // joined the thread.
        thread_ = std::thread([this] { loop(); });
        return {};
    }
    int filter_code() const { return filter_code_; }
    // Compressed bytes read so far (a few blocks ahead of the extractor).
    std::uint64_t consumed() const { return consumed_.load(); }

    // libarchive's read callback for the tar parser; self is the object passed to
    // archive_read_open(). It blocks until a block, the end or an error is there.
    static la_ssize_t read(archive* a, void* self, const void** out) {
        auto* me = static_cast<InflateAhead*>(self);
        std::unique_lock lk(me->mu_);
        me->cv_.wait(lk, [&] { return !me->ready_.empty() || me->eof_ || me->error_; });
        // Queued blocks go out before an error or the end is looked at, so the parser still gets
        // the data decompressed ahead of a failure.
        if (!me->ready_.empty()) {
            // libarchive uses the returned buffer until its next call, so the block moves into
            // current_ and stays alive after leaving the queue.
            me->current_ = std::move(me->ready_.front());
            me->ready_.pop_front();
            // Wakes loop() if it was waiting for a free place in the queue.
            me->cv_.notify_all();
            *out = me->current_.data();
            return static_cast<la_ssize_t>(me->current_.size());
        }
        if (me->error_) {
            archive_set_error(a, EIO, "%s", me->error_->c_str());
            return -1;
        }
        // Zero bytes tells libarchive that the stream has ended.
        return 0;
    }

private:
    static constexpr std::size_t kBlock = std::size_t{1} << 20;
    // With four blocks of 1 MiB queued, one held by the parser and one being filled, about 6 MiB
    // of decompressed data is in memory at most.
    static constexpr std::size_t kDepth = 4;

    void loop() {
        for (;;) {
            std::string block(kBlock, '\0');
            // Runs without the lock, so the extractor can take queued blocks while the next one is
            // decompressed.
            la_ssize_t n = archive_read_data(raw_.get(), block.data(), block.size());
            // Filter -1 stands for the bytes taken from the file itself, before decompression; a
            // negative answer is stored as 0.
            consumed_.store(static_cast<std::uint64_t>(std::max<la_int64_t>(archive_filter_bytes(raw_.get(), -1), 0)));
            std::unique_lock lk(mu_);
            if (n < 0) {
                error_ = archive_text(raw_.get());
            } else if (n == 0) {
                eof_ = true;
            } else {
                block.resize(static_cast<std::size_t>(n));
                // Waits here while the queue is full, which keeps a slow disk from letting
                // decompressed data pile up. The destructor ends the wait through stop_.
                cv_.wait(lk, [&] { return stop_ || ready_.size() < kDepth; });
                if (stop_) return;
                ready_.push_back(std::move(block));
            }
            cv_.notify_all();
            if (error_ || eof_ || stop_) return;
        }
    }

    // Borrowed: the caller has to keep the descriptor open until this object is destroyed.
    int fd_;
    ArchivePtr raw_;
    int filter_code_ = 0;
    // Atomic because report() reads it on the extracting thread without taking mu_.
    std::atomic<std::uint64_t> consumed_{0};
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::string> ready_;
    std::string current_;  // the block libarchive is reading; owned by the extracting thread
    // Once the thread runs, these flags, ready_ and error_ are touched only under mu_.
    bool eof_ = false, stop_ = false;
    std::optional<std::string> error_;
    std::thread thread_;
};

// Does the unpacking of one archive: run() walks the entries once and collects the summary, the
// postponed modes and the links made. It keeps a reference to the options, so they must outlive
// it.
class Extractor {
public:
    Extractor(const stdfs::path& dest_real, const Options& opts, std::uint64_t archive_bytes,
              const InflateAhead* ahead = nullptr)
        : root_(dest_real.string()), opts_(opts), archive_bytes_(archive_bytes), ahead_(ahead) {
        if (opts.shown_dest.empty()) {
            shown_ = root_;
        } else {
            // Used only for the text of error messages; the checks themselves work on root_. A
            // path that cannot be resolved is shown as given.
            shown_ = real_path(opts.shown_dest.string()).value_or(opts.shown_dest.string());
        }
    }

    result<Summary, Error> run(archive* a) {
        auto r = run_entries(a);
        // A failure can come after a link was made that a later entry turned outward.
        if (!r) drop_links_leading_out();
        return r;
    }

    void report(archive* a, EntryReport::Outcome o, std::string path, std::uint64_t size, std::string error) {
        if (!opts_.on_entry) return;
        // For a tar, the archive here sees bytes that are already decompressed, so the position in
        // the compressed file has to come from InflateAhead.
        la_int64_t consumed = ahead_ ? static_cast<la_int64_t>(ahead_->consumed()) : archive_filter_bytes(a, -1);
        opts_.on_entry(EntryReport{o, std::move(path), size, std::move(error),
                                   consumed > 0 ? static_cast<std::uint64_t>(consumed) : 0});
    }

private:
    result<Summary, Error> run_entries(archive* a) {
        archive_entry* e = nullptr;
        bool first = true;
        for (;;) {
            if (cancelled()) return bad_extract("cancelled");
            int r = archive_read_next_header(a, &e);
            if (first) {
                first = false;
                // Tested before the header's own status, so a wrong compression type is named as
                // such instead of showing up as a tar parsing error.
                if (auto st = check_filter(a); !st) return fail(st.error());
                // Trouble with the very first header ends the run even under keep_going, and for a
                // zip it is reported as a failure to read the index.
                if (r != ARCHIVE_OK && r != ARCHIVE_EOF && r != ARCHIVE_WARN)
                    return bad(opts_.format == Format::zip ? Stage::index : Stage::extract, archive_text(a));
            }
            if (r == ARCHIVE_EOF) break;
            if (r == ARCHIVE_WARN)
                logger()->warn("[extract] {}", archive_text(a));
            else if (r != ARCHIVE_OK) {
                // With keep_going, a later unreadable header ends the loop but not the run: what
                // was unpacked so far still goes through finish() and comes back as a result.
                if (!opts_.keep_going) return bad_extract(archive_text(a));
                report(a, EntryReport::Outcome::read_error, "", 0, archive_text(a));
                break;
            }
            // Counts each header read, including entries skipped later. With a limit of 3, the
            // fourth header stops the run.
            if (opts_.limits.max_entries && ++entries_ > opts_.limits.max_entries)
                return bound_reached(too_many_text(opts_.limits.max_entries));
            // Without a place callback the names are used as they are, the first failed entry ends
            // the run, and single entries are not reported.
            if (!opts_.place) {
                if (auto st = entry(a, e, archive_entry_pathname(e)); !st) return fail(st.error());
                continue;
            }
            const char* raw = archive_entry_pathname(e);
            // Reports carry the name from the archive, not the one chosen by place.
            std::string raw_text = text::utf8_lossy(raw ? raw : "");
            auto placed = opts_.place(raw ? std::string_view(raw) : std::string_view());
            // An entry that place turns down counts as skipped and gets no report.
            if (!placed) {
                ++summary_.skipped;
                continue;
            }
            // entry() returns success both for an unpacked and for a skipped entry; a change in
            // this count is what tells them apart for the report.
            const std::size_t skipped_before = summary_.skipped;
            const auto size = archive_entry_size_is_set(e) ? static_cast<std::uint64_t>(archive_entry_size(e)) : 0;
            auto st = entry(a, e, placed->c_str());
            if (!st) {
                // keep_going covers faults of single entries only. A reached limit or a cancel
                // still ends the run, and a cancel is recognised by its message, so the text
                // "cancelled" must stay the same wherever it is produced or compared.
                if (!opts_.keep_going || st.error().bound || st.error().message == "cancelled") return fail(st.error());
                report(a, EntryReport::Outcome::failed, raw_text, size, st.error().message);
            } else {
                report(a,
                       summary_.skipped > skipped_before ? EntryReport::Outcome::declined
                                                         : EntryReport::Outcome::extracted,
                       raw_text, size, "");
            }
        }
        return finish();
    }

    bool cancelled() const { return opts_.cancel && opts_.cancel(); }

    result<void, Error> check_filter(archive* a) {
        if (opts_.format != Format::tar) return {};
        // Needed because the raw format accepts plain bytes too: data that is not gzip opens
        // without an error and differs only in its filter code.
        int code = ahead_ ? ahead_->filter_code() : archive_filter_code(a, 0);
        if (opts_.compression == Compression::gzip && code != ARCHIVE_FILTER_GZIP)
            return bad_extract("invalid gzip header");
        if (opts_.compression == Compression::zstd && code != ARCHIVE_FILTER_ZSTD)
            return bad_extract("invalid zstd frame");
        return {};
    }

    std::string outside() const { return outside_text(shown_); }

    // Before a file's data is written: its declared size must fit the byte bound and the
    // free space left.
    result<void, Error> room_for(std::uint64_t size) {
        // Written as a subtraction so the sum cannot overflow; the first test keeps the
        // subtraction from going below zero. With a limit of 100 and 70 bytes already written, a
        // file of 40 fails because 70 is more than 60.
        if (opts_.limits.max_bytes && (size > opts_.limits.max_bytes || bytes_ > opts_.limits.max_bytes - size))
            return bound_reached(too_large_text(opts_.limits.max_bytes));
        if (size > 0) {
            auto free = free_space(root_);
            if (free && size > *free) return bound_reached(no_space_text(size, *free));
        }
        // The sum is capped at UINT64_MAX instead of wrapping round to a small number that would
        // pass.
        if (over_ratio(opts_.limits, archive_bytes_, size > UINT64_MAX - bytes_ ? UINT64_MAX : bytes_ + size))
            return bound_reached(too_expanded_text(opts_.limits.max_ratio));
        return {};
    }

    // Creates the folders of the first n components one by one, refusing any step that
    // resolves outside the root, and returns the resolved folder.
    result<std::string, Error> parent_dir(const std::vector<std::string>& comps, std::size_t n) {
        std::string cur = root_;
        for (std::size_t i = 0; i < n; ++i) {
            // If the link "lib" was skipped, "lib/a.so" must fail here; otherwise a real folder
            // "lib" would be made and filled in its place.
            if (skipped_links_.count(join(comps, i + 1))) return bad_extract(outside());
            std::string next = cur + "/" + comps[i];
            struct stat st {};
            if (::lstat(next.c_str(), &st) != 0) {
                if (errno != ENOENT) return bad_extract(fs::errno_text(errno));
                // EEXIST is accepted because the folder may have appeared since the first lstat;
                // the second lstat then decides on what really stands there.
                if (::mkdir(next.c_str(), 0755) != 0 && errno != EEXIST) return bad_extract(fs::errno_text(errno));
                if (::lstat(next.c_str(), &st) != 0) return bad_extract(fs::errno_text(errno));
            }
            if (S_ISLNK(st.st_mode)) {
                auto r = real_path(next);
                if (!r || !within(*r, root_)) return bad_extract(outside());
                if (::stat(r->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return bad_extract(fs::errno_text(ENOTDIR));
                // Going on from the real path keeps links out of cur, so the returned folder can
                // be used directly by entry() and resolve_target().
                next = *r;
            } else if (!S_ISDIR(st.st_mode)) {
                return bad_extract(fs::errno_text(ENOTDIR));
            }
            cur = next;
        }
        return cur;
    }

    // Makes room for a new file or link: whatever stands there (but a folder) goes.
    result<void, Error> clear_slot(const std::string& p) {
        struct stat st {};
        // A failed lstat is taken as an empty slot; if something else is wrong, the create that
        // follows reports it.
        if (::lstat(p.c_str(), &st) != 0) return {};
        if (S_ISDIR(st.st_mode)) return bad_extract(p + ": " + fs::errno_text(EISDIR));
        // Removes the name only. A link's target, or another hard link to the same file, keeps its
        // content, which writing into the old file would change.
        if (::unlink(p.c_str()) != 0) return bad_extract(p + ": " + fs::errno_text(errno));
        return {};
    }

    // Records the first path component once, in order of appearance. comps must not be empty,
    // which an ok from normalise() ensures.
    void note_top(const std::vector<std::string>& comps) {
        if (std::find(summary_.top_level.begin(), summary_.top_level.end(), comps[0]) == summary_.top_level.end())
            summary_.top_level.push_back(comps[0]);
    }

    // Unpacks one entry: check the name, map a hard link's source, create the parent folders, then
    // act by type. Skipped entries return success and raise summary_.skipped, which run_entries()
    // depends on.
    result<void, Error> entry(archive* a, archive_entry* e, const char* raw) {
        std::string name = raw ? raw : "";
        std::vector<std::string> comps;
        switch (normalise(name, opts_.format, comps)) {
            case NameVerdict::invalid:
                return bad_extract("invalid Zip archive: Invalid file path");
            case NameVerdict::skip:
                logger()->warn("[extract] skipped entry {}", text::utf8_lossy(name));
                ++summary_.skipped;
                return {};
            case NameVerdict::ok:
                break;
        }
        // Nobody but the owner may write what we unpack, whatever the archive says.
        const mode_t perm = archive_entry_perm(e) & 0755;
        const char* hard = archive_entry_hardlink(e);
        // A hard link names its source by archive path: it lands where `place` puts that path.
        std::optional<std::string> hard_placed;
        if (hard && opts_.place) {
            hard_placed = opts_.place(hard);
            if (!hard_placed) {
                logger()->warn("[extract] skipped link to an entry not unpacked {}", text::utf8_lossy(name));
                ++summary_.skipped;
                return {};
            }
            // hard now points into hard_placed, which is declared outside this block so that the
            // text lives until the link is made.
            hard = hard_placed->c_str();
        }
        const auto type = archive_entry_filetype(e);

        // A hard link is let through whatever its type field says, since its source decides what
        // it is.
        if (!hard && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
            logger()->warn("[extract] skipped special file {}", text::utf8_lossy(name));
            ++summary_.skipped;
            return {};
        }

        auto parent = parent_dir(comps, comps.size() - 1);
        if (!parent) return fail(parent.error());
        const std::string path = *parent + "/" + comps.back();

        if (!hard && type == AE_IFDIR) {
            // Running parent_dir() over the full name creates the folder, or accepts one that
            // exists. It gets a working mode now; the archive's mode and time are kept for
            // finish(), so content can still be written into it.
            auto d = parent_dir(comps, comps.size());
            if (!d) return fail(d.error());
            dirs_.push_back({*d, perm, archive_entry_mtime(e), archive_entry_mtime_is_set(e) != 0});
            note_top(comps);
            ++summary_.extracted;
            return {};
        }

        if (hard) {
            std::vector<std::string> src;
            // The source follows the tar rules in either format, so a ".." in it is refused.
            // Unlike an entry name, a bad source is an error and not a skip.
            if (normalise(hard, Format::tar, src) != NameVerdict::ok) return bad_extract(outside());
            auto sp = parent_dir(src, src.size() - 1);
            if (!sp) return fail(sp.error());
            std::string source = *sp + "/" + src.back();
            struct stat st {};
            if (::lstat(source.c_str(), &st) != 0)
                return bad_extract(text::utf8_lossy(hard) + ": " + fs::errno_text(errno));
            // lstat does not follow links, so a symbolic link as the source is refused along with
            // folders and devices.
            if (!S_ISREG(st.st_mode)) return bad_extract(outside());
            // An entry linked to itself, such as "a" to "./a", has to stop here: clear_slot()
            // would delete the very file to be linked.
            if (source == path) return {};
            if (auto c = clear_slot(path); !c) return c;
            if (::link(source.c_str(), path.c_str()) != 0) return bad_extract(path + ": " + fs::errno_text(errno));
        } else if (type == AE_IFLNK) {
            const char* t = archive_entry_symlink(e);
            std::string target = t ? t : "";
            if (opts_.format == Format::zip && !text::is_valid_utf8(target))
                return bad_extract("invalid Zip archive: symlink target is not UTF-8");
            // Judged from the parent's resolved folder, the place from which the kernel will read
            // a relative target.
            auto lands = resolve_target(*parent, target);
            if (!lands || !within(*lands, root_)) {
                if (opts_.format == Format::zip) return bad_extract(outside());
                logger()->warn("[extract] skipped link {} -> {}", text::utf8_lossy(name), text::utf8_lossy(target));
                // Remembered by its archive name, so parent_dir() refuses later entries that would
                // lie below the link.
                skipped_links_.insert(join(comps, comps.size()));
                ++summary_.skipped;
                return {};
            }
            if (auto c = clear_slot(path); !c) return c;
            // The target is written as the archive has it, not in its resolved form, so relative
            // links stay relative.
            if (::symlink(target.c_str(), path.c_str()) != 0) return bad_extract(path + ": " + fs::errno_text(errno));
            links_.push_back(path);
        } else {
            // Comes before clear_slot(), so a file refused for its size leaves the one already
            // standing there untouched.
            if (auto room = room_for(declared_size(e)); !room) return room;
            if (auto c = clear_slot(path); !c) return c;
            if (auto w = write_file(a, e, path, perm); !w) {
                // A cancel leaves no cut-off file that could pass for a complete one.
                if (w.error().message == "cancelled") ::unlink(path.c_str());
                return w;
            }
        }
        note_top(comps);
        ++summary_.extracted;
        return {};
    }

    result<void, Error> write_file(archive* a, archive_entry* e, const std::string& path, mode_t perm) {
        // clear_slot() has just emptied the name. O_EXCL and O_NOFOLLOW make the open fail if
        // something has taken it again, and 0600 keeps other users out until the final mode is
        // set.
        unique_fd f{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
        if (!f) return bad_extract(path + ": " + fs::errno_text(errno));
        const void* buf = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        la_int64_t end = 0;
        const std::uint64_t declared = declared_size(e);
        for (;;) {
            if (cancelled()) return bad_extract("cancelled");
            int r = archive_read_data_block(a, &buf, &size, &offset);
            if (r == ARCHIVE_EOF) break;
            if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return bad_extract(archive_text(a));
            // Data beyond the declared size counts as well.
            const auto upto = static_cast<std::uint64_t>(offset) + size;
            if ((opts_.limits.max_bytes || opts_.limits.max_ratio) && upto > declared) {
                if (auto room = room_for(upto); !room) return room;
            }
            const char* p = static_cast<const char*>(buf);
            std::size_t done = 0;
            while (done < size) {
                // Blocks carry their own offsets, so a gap between them is left as a hole that
                // reads as zeros. The loop goes on after a short write, at the offset moved by
                // done.
                ssize_t n = ::pwrite(f.get(), p + done, size - done, offset + static_cast<la_int64_t>(done));
                if (n < 0) {
                    if (errno == EINTR) continue;
                    return bad_extract(path + ": " + fs::errno_text(errno));
                }
                done += static_cast<std::size_t>(n);
            }
            end = std::max<la_int64_t>(end, offset + static_cast<la_int64_t>(size));
        }
        // Restores a hole at the end of a file: if the data stops at byte 1000 and the declared
        // size is 4096, the file grows to 4096 with zeros.
        if (archive_entry_size_is_set(e) && archive_entry_size(e) > end) {
            if (::ftruncate(f.get(), archive_entry_size(e)) != 0)
                return bad_extract(path + ": " + fs::errno_text(errno));
        }
        // Added only once the file is complete. Until then room_for() is given the file's whole
        // extent rather than an increment, so its bytes are not counted twice in the total.
        bytes_ += std::max(declared, static_cast<std::uint64_t>(end));
        if (opts_.format == Format::zip) {
            modes_.push_back({path, perm});
        } else {
            // Sets the mode exactly, without the umask that applies at creation. The time comes
            // after the last write, which would otherwise move it; a failure to set it is ignored.
            if (::fchmod(f.get(), perm) != 0) return bad_extract(path + ": " + fs::errno_text(errno));
            if (opts_.apply_mtimes && archive_entry_mtime_is_set(e)) {
                timespec ts[2] = {{0, UTIME_OMIT}, {archive_entry_mtime(e), archive_entry_mtime_nsec(e)}};
                (void)::futimens(f.get(), ts);
            }
        }
        return {};
    }

    result<Summary, Error> finish() {
        // Folders last, deepest first, so a read-only folder never blocks its own content
        // and writing the content does not move the folder's time again.
        std::stable_sort(dirs_.begin(), dirs_.end(),
                         [](const Dir& x, const Dir& y) { return x.path.size() > y.path.size(); });
        // A folder's path is longer than its parent's, so sorting by length is enough to put
        // children first. The sort is stable, so for a folder listed twice the later entry's mode
        // wins.
        for (const auto& d : dirs_) {
            if (::chmod(d.path.c_str(), d.mode) != 0) return bad_extract(d.path + ": " + fs::errno_text(errno));
            if (opts_.format == Format::tar && opts_.apply_mtimes && d.has_time) {
                timespec ts[2] = {{0, UTIME_OMIT}, {d.mtime, 0}};
                (void)::utimensat(AT_FDCWD, d.path.c_str(), ts, AT_SYMLINK_NOFOLLOW);
            }
        }
        for (const auto& m : modes_)
            if (::chmod(m.path.c_str(), m.mode) != 0) return bad_extract(m.path + ": " + fs::errno_text(errno));
        // Done after the last entry, when the final layout is known; run() covers the runs that
        // fail earlier.
        drop_links_leading_out();
        return summary_;
    }

    // A later entry can change where an earlier link leads (a folder replaced by a link):
    // look at every link once more and take away any that now leads outside.
    void drop_links_leading_out() {
        for (const auto& l : links_) {
            char buf[PATH_MAX];
            ssize_t n = ::readlink(l.c_str(), buf, sizeof buf - 1);
            // The name may since have been replaced by a plain file or removed, and then there is
            // no link to judge.
            if (n < 0) continue;
            // readlink() adds no terminating zero, so the length has to come from n.
            std::string target(buf, static_cast<std::size_t>(n));
            // Resolved afresh, because a component of the parent may now lead somewhere else than
            // when the link was made.
            auto parent = real_path(stdfs::path(l).parent_path().string());
            auto lands = parent ? resolve_target(*parent, target) : std::nullopt;
            if (!lands || !within(*lands, root_)) {
                logger()->warn("[extract] removed link leading outside: {}", text::utf8_lossy(l));
                ::unlink(l.c_str());
            }
        }
        links_.clear();
    }

    // A folder's postponed settings. path is the resolved one from parent_dir(), and mtime counts
    // only if has_time is set.
    struct Dir {
        std::string path;
        mode_t mode;
        time_t mtime;
        bool has_time;
    };
    // The postponed mode of a file from a zip; tar files get theirs in write_file().
    struct Mode {
        std::string path;
        mode_t mode;
    };

    // The real path of the destination, against which within() compares.
    std::string root_;
    std::string shown_;
    const Options& opts_;
    std::uint64_t archive_bytes_;
    std::uint64_t entries_ = 0;
    // Size of the files finished so far, with holes counted in full.
    std::uint64_t bytes_ = 0;
    // Null for a zip, which is read without a second thread.
    const InflateAhead* ahead_;
    Summary summary_;
    std::vector<Dir> dirs_;
    std::vector<Mode> modes_;
    std::vector<std::string> links_;
    // Holds archive names as join() builds them, not paths on disk.
    std::set<std::string> skipped_links_;
};

}  // namespace

std::string outside_text(const std::filesystem::path& dest_resolved) {
    return "trying to unpack outside of destination path: " + dest_resolved.string();
}

// These texts serve both the zip check up front and the extractor, so a limit reads the same
// wherever it is reached.
std::string too_large_text(std::uint64_t max_bytes) { return fmt::format("解压后的内容超过上限 ({} 字节)", max_bytes); }
std::string too_expanded_text(std::uint64_t max_ratio) {
    return fmt::format("解压后的内容超过压缩包大小的 {} 倍", max_ratio);
}
std::string too_many_text(std::uint64_t max_entries) {
    return fmt::format("压缩包条目数超过上限 ({} 个)", max_entries);
}
std::string no_space_text(std::uint64_t needed, std::uint64_t available) {
    return fmt::format("磁盘空间不足: 需要 {} 字节，可用 {} 字节", needed, available);
}

// Reads environment variables named after the prefix: for "X" these are X_MAX_BYTES,
// X_MAX_ENTRIES, X_MAX_RATIO and X_RATIO_FROM_BYTES. One that is unset, empty or not a number
// leaves the fallback value in place.
Limits limits_from_settings(std::string_view name, Limits fallback) {
    auto read = [&](const char* suffix, std::uint64_t& out) {
        const std::string key = std::string(name) + suffix;
        const char* v = std::getenv(key.c_str());
        if (!v || !*v) return;
        std::string_view t(v);
        std::uint64_t n = 0;
        for (char c : t) {
            // Only digits pass, so signs and spaces are refused. The size test comes before the
            // multiplication, so n * 10 + 9 still fits in 64 bits.
            if (c < '0' || c > '9' || n > (UINT64_MAX - 9) / 10) {
                logger()->warn("[extract] ignoring {}={}: not a count", key, t);
                return;
            }
            n = n * 10 + static_cast<std::uint64_t>(c - '0');
        }
        // Assigned only after the whole text has been read, so a bad value changes nothing. A 0 is
        // accepted and switches a maximum off.
        out = n;
    };
    read("_MAX_BYTES", fallback.max_bytes);
    read("_MAX_ENTRIES", fallback.max_entries);
    read("_MAX_RATIO", fallback.max_ratio);
    read("_RATIO_FROM_BYTES", fallback.ratio_from);
    return fallback;
}

namespace {

// Zip holds every entry's size in its central directory: the declared total is checked
// against the bounds and the free space before anything is written. An archive that cannot
// be read here is left to the extraction, which reports it in its own terms.
result<void, Error> check_zip_declared(int fd, const std::string& dest_real, const Limits& limits,
                                       std::uint64_t archive_bytes) {
    ArchivePtr a(archive_read_new());
    if (!a) return {};
    archive_read_support_format_zip_seekable(a.get());
    if (archive_read_open_fd(a.get(), fd, 64 * 1024) != ARCHIVE_OK) return {};
    std::uint64_t total = 0, entries = 0;
    archive_entry* e = nullptr;
    while (archive_read_next_header(a.get(), &e) == ARCHIVE_OK) {
        // Entries that place would turn down count here too, since the callback is not asked in
        // this pass.
        if (limits.max_entries && ++entries > limits.max_entries)
            return bound_reached(too_many_text(limits.max_entries));
        const auto size = declared_size(e);
        // Capped at the maximum, so huge declared sizes cannot wrap round to a small total.
        total = size > UINT64_MAX - total ? UINT64_MAX : total + size;
        if (limits.max_bytes && total > limits.max_bytes) return bound_reached(too_large_text(limits.max_bytes));
        if (over_ratio(limits, archive_bytes, total)) return bound_reached(too_expanded_text(limits.max_ratio));
        if (archive_read_data_skip(a.get()) != ARCHIVE_OK) return {};
    }
    if (auto free = free_space(dest_real); free && total > *free) return bound_reached(no_space_text(total, *free));
    return {};
}

}  // namespace

result<Summary, Error> extract_file(const std::filesystem::path& archive_path, const std::filesystem::path& dest,
                                    const Options& opts) {
    unique_fd f{::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (!f) return bad(Stage::open, fs::errno_text(errno));
    // The destination must exist already; its real path becomes the root for the checks that
    // follow.
    auto dest_real = real_path(dest.string());
    if (!dest_real) return bad_extract(dest.string() + ": " + fs::errno_text(errno));
    struct stat info {};
    if (::fstat(f.get(), &info) != 0) return bad(Stage::open, fs::errno_text(errno));
    const auto archive_bytes = static_cast<std::uint64_t>(info.st_size);

    if (opts.format == Format::zip) {
        if (auto ok = check_zip_declared(f.get(), *dest_real, opts.limits, archive_bytes); !ok) return fail(ok.error());
        // The check above read through the same descriptor and moved its position, so the
        // extraction has to start from the beginning again.
        if (::lseek(f.get(), 0, SEEK_SET) != 0) return bad(Stage::open, fs::errno_text(errno));
    }

    ArchivePtr a(archive_read_new());
    if (!a) return bad(Stage::open, "out of memory");
    if (opts.format == Format::zip) {
        archive_read_support_format_zip_seekable(a.get());
        if (archive_read_open_fd(a.get(), f.get(), 64 * 1024) != ARCHIVE_OK)
            return bad(Stage::index, archive_text(a.get()));
        Extractor x(*dest_real, opts, archive_bytes);
        return x.run(a.get());
    }
    // Declared after f and a, so it is destroyed before them: its thread has ended by the time the
    // descriptor is closed.
    InflateAhead ahead(f.get(), opts.compression);
    if (auto st = ahead.start(); !st) return fail(st.error());
    // No filter is enabled on this archive, because InflateAhead::read() hands it tar bytes that
    // are already decompressed.
    archive_read_support_format_tar(a.get());
    if (archive_read_open(a.get(), &ahead, nullptr, &InflateAhead::read, nullptr) != ARCHIVE_OK)
        return bad_extract(archive_text(a.get()));
    Extractor x(*dest_real, opts, archive_bytes, &ahead);
    return x.run(a.get());
}

}  // namespace vk::extract
