/*
 * Compares a release manifest with the versions deployed on this machine and lists what needs an
 * update. check_cli_update parses the manifest, detects the installed versions and judges node and
 * vostrelk separately with is_remote_newer. A listed component carries the address, size and
 * checksum of this platform's package, and its size is added to the download total. The two differ
 * when no package fits: node is left out, while vostrelk is still listed.
 */
#include "commands/cli_upgrade/check.h"

#include "commands/cli_upgrade/manifest.h"
#include "commands/cli_upgrade/versions.h"
#include "core/address_mask.h"
#include "core/logging.h"

namespace commands::cli_upgrade {

namespace {
auto logger() { return vk::log::get("vostrelk_app_lib::commands::cli_upgrade"); }

// Serves the log line only: a component absent from the manifest gives nothing instead of being
// dereferenced.
std::optional<std::string> version_of(const std::optional<ComponentManifest>& c) {
    if (!c) return std::nullopt;
    return c->version;
}
}  // namespace

json ComponentUpdate::to_json() const {
    // current_version is written as null when no installed version was found, so the key is
    // present either way.
    return {{"name", name},
            {"current_version", current_version ? json(*current_version) : nullptr},
            {"target_version", target_version},
            {"download_url", download_url},
            {"size", size},
            {"sha256", sha256}};
}

json UpdateCheckResult::to_json() const {
    // Created as an array explicitly, so that no updates serialise as [] and not as null.
    auto list = json::array();
    for (const auto& c : components) list.push_back(c.to_json());
    return {{"has_update", has_update}, {"components", list}, {"total_download_size", total_download_size}};
}

vk::result<UpdateCheckResult> check_cli_update(const std::string& manifest_json) {
    logger()->info("[cli-upgrade] check_cli_update 开始，manifest_json 长度={}", manifest_json.size());
    auto parsed = parse_manifest(manifest_json);
    // The only way the check fails. A component or package missing from a valid manifest just
    // shortens or thins out the list.
    if (!parsed) {
        logger()->error("[cli-upgrade] manifest 解析失败: {}", parsed.error());
        return vk::fail(manifest_error(parsed.error()));
    }
    const Manifest& m = *parsed;
    logger()->info("[cli-upgrade] manifest 解析成功: cdn_base_url={}, updated_at={}, node={}, vostrelk_with_deps={}",
                   vk::mask_addresses(m.cdn_base_url), debug_opt(m.updated_at), debug_opt(version_of(m.node)),
                   debug_opt(version_of(m.vostrelk_with_deps)));
    // deps is only logged; the vostrelk version alone decides about the whole vostrelk_with_deps
    // bundle.
    auto installed = detect_installed_versions_from_deployment();
    logger()->info("[cli-upgrade] 本地已安装版本: node={}, vostrelk={}, deps={}", debug_opt(installed.node),
                   debug_opt(installed.vostrelk), debug_opt(installed.deps));
    logger()->info("[cli-upgrade] 平台 key: platform={}", kPlatformKey);
    UpdateCheckResult out;

    if (!m.node) {
        logger()->info("[cli-upgrade] manifest 中无 node 组件");
    } else {
        bool needs = is_remote_newer(installed.node, offered_version(m.node));
        logger()->info("[cli-upgrade] node 版本比对: local={}, remote={}, needs_update={}", debug_opt(installed.node),
                       m.node->version, needs);
        if (needs) {
            if (const auto* p = platform_package(*m.node)) {
                auto url = package_address(m, *p);
                logger()->info("[cli-upgrade] node 需要更新: url={}, size={}, sha256={}", vk::mask_addresses(url),
                               p->size, p->sha256);
                out.total_download_size += p->size;
                out.components.push_back({"node", installed.node, m.node->version, url, p->size, p->sha256});
            } else {
                // Nothing is added to the list here, so a newer node without a fitting package
                // does not set has_update by itself.
                logger()->warn("[cli-upgrade] node manifest 中无 platform_key={} 的包", kPlatformKey);
            }
        }
    }

    if (!m.vostrelk_with_deps) {
        logger()->info("[cli-upgrade] manifest 中无 vostrelk_with_deps 组件");
    } else {
        const auto& c = *m.vostrelk_with_deps;
        bool needs = is_remote_newer(installed.vostrelk, offered_version(m.vostrelk_with_deps));
        logger()->info("[cli-upgrade] vostrelk_with_deps 版本比对: local_vostrelk={}, remote={}, needs_update={}",
                       debug_opt(installed.vostrelk), c.version, needs);
        if (needs) {
            // Starts with no address and size 0, which stay when no package fits. With a node
            // package of 30 bytes and no vostrelk package, both are listed and the total is 30.
            ComponentUpdate u{"vostrelk", installed.vostrelk, c.version, "", 0, ""};
            if (const auto* p = platform_package(c)) {
                u.download_url = package_address(m, *p);
                u.size = p->size;
                u.sha256 = p->sha256;
            } else {
                logger()->warn(
                    "[cli-upgrade] vostrelk_with_deps 中无 platform_key={} 的快照包（仍标记 vostrelk "
                    "需更新，下载交后端）",
                    kPlatformKey);
            }
            out.total_download_size += u.size;
            out.components.push_back(std::move(u));
        }
    }
    // Derived from the finished list, so the flag and the components cannot disagree.
    out.has_update = !out.components.empty();
    std::string names;
    for (const auto& c : out.components) names += (names.empty() ? "" : ",") + c.name;
    logger()->info("[cli-upgrade] check_cli_update 完成: has_update={}, components={}, total_size={}", out.has_update,
                   names, out.total_download_size);
    return out;
}

}  // namespace commands::cli_upgrade
