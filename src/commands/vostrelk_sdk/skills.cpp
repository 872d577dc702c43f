/*
 * Finds the skills folder from the configuration, installs a skill through the runner and tests
 * whether one is there. Installing and testing both begin with slug_problem, so a slug cannot lead
 * out of the folder. The test goes through resolve_skills_dir and may therefore create the folder
 * as a side effect.
 */
#include "commands/vostrelk_sdk/skills.h"

#include <system_error>

#include "commands/vostrelk_sdk/config.h"
#include "commands/vostrelk_sdk/runner.h"
#include "core/fsutil.h"

namespace commands::vostrelk_sdk::skills {

namespace stdfs = std::filesystem;

std::string slug_problem(const std::string& slug) {
    if (slug.empty()) return "无效的 skill 标识: 为空";
    if (slug == "." || slug == "..") return "无效的 skill 标识: " + slug;
    if (slug.find('/') != std::string::npos || slug.find('\0') != std::string::npos)
        return "无效的 skill 标识: 不能包含路径分隔符";
    return {};
}

vk::result<stdfs::path> resolve_skills_dir() {
    stdfs::path workspace;
    auto read = config::read_vostrelk_json_shared();
    // Points into the document that `read` holds, as `ws` does later, so `read` must stay alive
    // until the workspace is copied out.
    const sorted_json* doc = read ? read->get() : nullptr;
    const sorted_json* ws = nullptr;
    // A level that is absent or of another type leaves `ws` null and selects the default folder;
    // it is not an error.
    if (doc && doc->is_object()) {
        auto a = doc->find("agents");
        if (a != doc->end() && a->is_object()) {
            auto d = a->find("defaults");
            if (d != a->end() && d->is_object()) {
                auto w = d->find("workspace");
                if (w != d->end() && w->is_string()) ws = &*w;
            }
        }
    }
    if (ws) {
        workspace = ws->get<std::string>();
    } else {
        auto dir = config::vostrelk_dir();
        if (!dir) return vk::fail(dir.error());
        workspace = *dir / "workspace";
    }
    stdfs::path skills = workspace / "skills";
    if (auto r = vk::fs::create_dirs(skills); !r) return vk::fail("创建 skills 目录失败: " + r.error());
    return skills;
}

vk::result<std::string> install(const std::string& slug) {
    if (auto p = slug_problem(slug); !p.empty()) return vk::fail(p);
    // The tool would read a leading "-" as one of its own options.
    if (slug.front() == '-') return vk::fail("无效的 skill 标识: 不能以 \"-\" 开头");
    return runner::run_cmd({"skills", "install", slug}, {.timeout = kInstallTimeout});
}

bool is_installed(const std::string& slug) {
    if (!slug_problem(slug).empty()) return false;
    auto dir = resolve_skills_dir();
    if (!dir) return false;
    std::error_code ec;
    // The link itself is examined, not its target, so a dangling SKILL.md link still counts as
    // installed.
    auto st = stdfs::symlink_status(*dir / slug / "SKILL.md", ec);
    return !ec && stdfs::exists(st);
}

}  // namespace commands::vostrelk_sdk::skills
