/*
 * Searches the disk for a Node.js binary and the tool's entry script, and derives from them what
 * is needed to start the tool. The deployed Node.js below the tools folder is preferred, and the
 * one on PATH is the fallback. find_vostrelk_entry joins both searches and gives a result only
 * when each succeeds. The PATH for child processes and the shim folder rest on the same
 * deployed-folder search, so they agree with the entry as long as the disk does not change in
 * between.
 */
#include "commands/vostrelk_sdk/discovery.h"

#include <system_error>

#include "commands/vostrelk_sdk/config.h"
#include "core/fsutil.h"
#include "core/logging.h"
#include "core/paths.h"
#include "core/process.h"
#include "core/text.h"

namespace commands::vostrelk_sdk::discovery {

namespace {

auto logger() { return vk::log::get("vostrelk_app_lib::commands::vostrelk_sdk::discovery"); }

std::string show(const std::optional<stdfs::path>& p) { return p ? p->string() : "<未找到>"; }

}  // namespace

std::optional<stdfs::path> find_deployed_node_dir() {
    auto tools = config::get_tools_dir();
    if (!tools) return std::nullopt;
    std::error_code ec;
    // The error-code form turns an unreadable tools folder into "not found" instead of an
    // exception. Directory order is unspecified, so with several matching folders the result does
    // not depend on their versions.
    stdfs::directory_iterator it(*tools, ec);
    if (!ec) {
        for (; it != stdfs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            const auto& entry = it->path();
            std::string name = vk::text::utf8_lossy(entry.filename().string());
            if (!vk::text::starts_with(name, "node-") || !vk::is_dir(entry)) continue;
            if (!vk::path_exists(entry / "bin" / "node")) continue;
            auto bin = entry / "bin";
            logger()->debug("[discovery] 已部署 Node.js 目录: {}", bin.string());
            return bin;
        }
    }
    logger()->trace("[discovery] 未找到已部署的 Node.js (tools_dir={})", tools->string());
    return std::nullopt;
}

std::optional<stdfs::path> find_node_on_path() {
    // The same lookup a child's bare "node" gets, so what is reported is what would run.
    if (auto node = vk::proc::which("node", vk::proc::effective_path())) return stdfs::path(*node);
    return std::nullopt;
}

// The order of the checks is the order of preference, and the first existing file wins. The last
// location does not need a tools folder, so a global npm installation is found even when nothing
// was deployed.
std::optional<stdfs::path> find_vostrelk_mjs() {
    if (auto tools = config::get_tools_dir()) {
        auto standalone = *tools / "vostrelk" / "package" / "vostrelk.mjs";
        if (vk::path_exists(standalone)) {
            logger()->debug("[discovery] 找到独立部署的 vostrelk.mjs: {}", standalone.string());
            return standalone;
        }
        logger()->trace("[discovery] 独立部署路径不存在: {}", standalone.string());
        auto npm_layout = *tools / "vostrelk" / "node_modules" / "vostrelk" / "vostrelk.mjs";
        if (vk::path_exists(npm_layout)) {
            logger()->debug("[discovery] 找到标准 npm 布局的 vostrelk.mjs: {}", npm_layout.string());
            return npm_layout;
        }
    }
    if (auto bin = find_deployed_node_dir()) {
        auto p = *bin / "node_modules" / "vostrelk" / "vostrelk.mjs";
        if (vk::path_exists(p)) return p;
    }
    if (auto home = vk::fs::home_only()) {
        auto p = stdfs::path(*home) / ".npm-global" / "lib" / "node_modules" / "vostrelk" / "vostrelk.mjs";
        if (vk::path_exists(p)) return p;
    }
    return std::nullopt;
}

std::optional<Entry> find_vostrelk_entry() {
    std::optional<stdfs::path> node;
    // The binary is checked once more because the folder may have changed since the search; if it
    // is gone, PATH is tried.
    if (auto bin = find_deployed_node_dir(); bin && vk::path_exists(*bin / "node")) {
        node = *bin / "node";
        logger()->debug("[discovery] 使用已部署的 node: {}", node->string());
    } else if ((node = find_node_on_path())) {
        logger()->debug("[discovery] 使用系统 PATH 中的 node: {}", node->string());
    } else {
        logger()->warn("[discovery] 未找到任何可用的 node 可执行文件");
    }
    // Searched even when no node was found, so that the warning below can show the state of both
    // parts.
    auto mjs = find_vostrelk_mjs();
    if (node && mjs) return Entry{*node, *mjs};
    logger()->warn("[discovery] vostrelk 入口不完整: node={}, mjs={}", show(node), show(mjs));
    return std::nullopt;
}

std::string build_env_path() {
    std::string path = vk::proc::effective_path();
    // The deployed folder goes in front so that a bare "node" in a child resolves there first:
    // "/t/node-x/bin" and "/usr/bin" give "/t/node-x/bin:/usr/bin".
    if (auto bin = find_deployed_node_dir()) return vk::text::utf8_lossy(bin->string()) + ":" + path;
    return path;
}

std::optional<std::pair<stdfs::path, bool>> resolve_shim_dir() {
    if (auto bin = find_deployed_node_dir()) return std::pair{*bin, true};
    if (auto tools = config::get_tools_dir(); tools && tools->has_parent_path())
        return std::pair{tools->parent_path() / "bin", false};
    return std::nullopt;
}

}  // namespace commands::vostrelk_sdk::discovery
