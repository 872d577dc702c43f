/*
 * Installs a skill through the command-line tool first and falls back to a zip download when that
 * fails. The returned text names the way that worked, "cli" or "download"; if both fail, the error
 * carries both reasons.
 */
#include "commands/pelvask/pelvask.h"

#include <exception>

#include "commands/vostrelk_sdk/skills.h"
#include "core/logging.h"
#include "core/runtime.h"

namespace commands::pelvask {

namespace {
auto logger() { return vk::log::get("vostrelk_app_lib::commands::pelvask"); }
}  // namespace

// Built on the first call and shared from then on, so later changes to the environment have no
// effect.
const provider::OfficialProvider& PROVIDER() {
    static const provider::OfficialProvider p = [] {
        auto s = provider::settings_from_env();
        // Copied out first: as arguments of one call, reading s.api_base and moving s would have
        // no fixed order.
        std::string base = s.api_base;
        return provider::OfficialProvider(base, std::move(s));
    }();
    return p;
}

vk::result<std::string> install_skill(const std::string& slug) {
    vk::result<std::string> cli = vk::fail(std::string());
    try {
        // The caller blocks here until the worker ends. An exception from it returns at once,
        // without trying the zip.
        cli = vk::Runtime::instance().spawn_blocking([slug] { return vostrelk_sdk::skills::install(slug); }).get();
    } catch (const std::exception& e) {
        return vk::fail("CLI 执行线程异常: " + std::string(e.what()));
    } catch (...) {
        return vk::fail(std::string("CLI 执行线程异常: unknown error"));
    }
    // The tool's exit is not the proof: the skill counts as installed once its folder holds SKILL.md.
    if (cli && !vostrelk_sdk::skills::is_installed(slug))
        cli = vk::fail("skills install 已返回成功，但未找到技能文件 SKILL.md");
    if (cli) {
        logger()->info("[Pelvask] Skill '{}' 通过 CLI 安装成功", slug);
        return std::string("cli");
    }
    logger()->warn("[Pelvask] CLI 安装失败: {}，尝试 zip 下载降级", cli.error());
    auto path = PROVIDER().download_and_install(slug);
    if (!path) return vk::fail("CLI 安装失败: " + cli.error() + "；zip 下载安装也失败: " + path.error());
    logger()->info("[Pelvask] Skill '{}' 通过 zip 下载安装成功: {}", slug, *path);
    return std::string("download");
}

bool is_skill_installed(const std::string& slug) { return vostrelk_sdk::skills::is_installed(slug); }

}  // namespace commands::pelvask
