/*
 * Works out the channel id by listing candidate files in a fixed order and taking the first that
 * parses. A missing, unreadable or invalid file is passed over, so a bad file early in the list
 * does not block a good one after it.
 */
#include "commands/channel/channel.h"

#include "core/fsutil.h"
#include "core/logging.h"
#include "core/text.h"

namespace commands::channel {

namespace stdfs = std::filesystem;

namespace {
auto logger() { return vk::log::get("vostrelk_app_lib::commands::channel"); }

std::optional<stdfs::path> executable_dir() {
    std::error_code ec;
    auto exe = stdfs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return std::nullopt;
    return exe.parent_path();
}
}  // namespace

// Surrounding whitespace is trimmed first, so a number followed by a line break is accepted. 0 and
// 65536 fall outside the range and give nothing, just like a file that cannot be read.
std::optional<std::int32_t> parse_channel_file(const stdfs::path& p) {
    auto text = vk::fs::read_file(p);
    if (!text || !vk::text::is_valid_utf8(*text)) return std::nullopt;
    auto t = vk::text::trim_unicode(*text);
    auto v = vk::text::parse_decimal<std::int32_t>(t);
    if (!v || *v < 1 || *v > 65535) return std::nullopt;
    return v;
}

std::vector<stdfs::path> channel_candidates() {
    std::vector<stdfs::path> out{kSystemChannelFile};
    if (auto home = vk::fs::home_only(); home && vk::text::is_valid_utf8(*home))
        out.push_back(stdfs::path(*home) / ".vostrelk" / "channel");
    if (auto dir = executable_dir()) {
        out.push_back(*dir / "../Resources/channel.conf");
        out.push_back(*dir / "channel.conf");
    }
    return out;
}

std::int32_t union_id_from(const std::vector<stdfs::path>& candidates) {
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (auto id = parse_channel_file(candidates[i])) {
            // Index 0 is the system-wide file only for lists built by channel_candidates, which
            // puts it first.
            if (i == 0) logger()->debug("[channel] 从系统级渠道文件读取 union_id={}", *id);
            return *id;
        }
    }
    logger()->debug("[channel] 使用生产默认 union_id={}", kDefaultUnionId);
    return kDefaultUnionId;
}

std::int32_t get_union_id() { return union_id_from(channel_candidates()); }

}  // namespace commands::channel
