/*
 * Writes a script into a new private folder and ties that folder's life to a move-only object. A
 * non-empty path_ means ownership: moving or keep() empties it, and the destructor removes the
 * folder of whatever is left. Kept folders are found again by the sweep through the shape of their
 * names.
 */
#include "core/private_script.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "core/fsutil.h"

namespace vk {

namespace {
// mkdtemp needs the six X at the end and replaces them in place; the sweep relies on the length
// staying the same.
constexpr std::string_view kTemplateTail = "-XXXXXX";
}

result<PrivateScript> PrivateScript::write(std::string_view prefix, const std::string& name, const std::string& content,
                                           unsigned mode) {
    std::error_code ec;
    auto tmp = stdfs::temp_directory_path(ec);
    if (ec) return fail(ec.message());
    std::string templ = (tmp / (std::string(prefix) + std::string(kTemplateTail))).string();
    if (!::mkdtemp(templ.data())) return fail(fs::errno_text(errno));
    // Takes ownership before the write, so a failed write removes the folder on return. `name`
    // must be a single component, because removal takes the script's parent folder.
    PrivateScript script(stdfs::path(templ) / name);
    // The folder is ours alone, so the temporary file of the atomic write is safe in it.
    if (auto st = fs::write_atomic(script.path_, content, {.mode = mode, .force_mode = true}); !st)
        return fail(st.error());
    return script;
}

// A moved-from path has no guaranteed value, so it is cleared to keep the source's destructor off
// the folder.
PrivateScript::PrivateScript(PrivateScript&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }

PrivateScript& PrivateScript::operator=(PrivateScript&& o) noexcept {
    if (this != &o) {
        remove();
        path_ = std::move(o.path_);
        o.path_.clear();
    }
    return *this;
}

PrivateScript::~PrivateScript() { remove(); }

stdfs::path PrivateScript::keep() && {
    stdfs::path p = std::move(path_);
    path_.clear();
    return p;
}

void PrivateScript::remove() {
    if (path_.empty()) return;
    std::error_code ec;
    stdfs::remove_all(path_.parent_path(), ec);
    path_.clear();
}

void sweep_private_scripts(std::string_view prefix, std::chrono::seconds age) {
    std::error_code ec;
    auto tmp = stdfs::temp_directory_path(ec);
    if (ec) return;
    const std::string head = std::string(prefix) + "-";
    // The prefix "run" wants 3 + 7 = 10 characters, so "run-old-abcdef" is passed over.
    const std::size_t want = prefix.size() + kTemplateTail.size();
    const std::time_t cutoff = std::time(nullptr) - static_cast<std::time_t>(age.count());
    for (stdfs::directory_iterator it(tmp, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() != want || name.compare(0, head.size(), head) != 0) continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (st.st_uid != ::geteuid() || st.st_mtime > cutoff) continue;
        // Kept apart from ec, so a folder that cannot be removed does not end the loop.
        std::error_code rm;
        stdfs::remove_all(it->path(), rm);
    }
}

}  // namespace vk
