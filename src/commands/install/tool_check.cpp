/*
 * Runs a program with "--version" and accepts it only if the answer fits. tool_answers and
 * node_answers each build a process spec with a time limit, answer_of turns the outcome into
 * trimmed output or an error message, and names_version compares that output with the expected
 * version. For Node.js the output must also have the strict form checked by node_version_form.
 */
#include "commands/install/tool_check.h"

#include <cctype>
#include <chrono>

#include "commands/cli_upgrade/versions.h"
#include "commands/vostrelk_sdk/discovery.h"
#include "commands/vostrelk_sdk/runner.h"
#include "core/process.h"
#include "core/text.h"

namespace commands::install {

namespace runner = commands::vostrelk_sdk::runner;

namespace {

constexpr auto kToolLimit = std::chrono::seconds(30);
constexpr auto kNodeLimit = std::chrono::seconds(15);

// Trimming before the cut keeps leading blank lines from giving an empty result: "\nError: x\nat
// y" yields "Error: x".
std::string first_line(std::string_view text) {
    std::string s(vk::text::trim_unicode(text));
    if (auto nl = s.find('\n'); nl != std::string::npos) s.resize(nl);
    return s;
}

// The answer of a finished version query, or why there is none. `who` names the program.
vk::result<std::string> answer_of(const vk::result<vk::proc::Output>& r, const std::string& who) {
    // who is trimmed here because node_answers passes it with a trailing space, wanted before the
    // words of the later messages but not before this bracket.
    if (!r) return vk::fail("无法运行" + std::string(vk::text::trim(who)) + "（" + r.error() + "）");
    if (r->timed_out) return vk::fail(who + "查询版本号超时");
    // A missing exit code counts as failure and is shown as "?". Standard output is used only
    // after exit code 0.
    if (!r->code || *r->code != 0) {
        const std::string err = first_line(vk::text::utf8_lossy(r->err));
        return vk::fail(who + "运行失败（退出码 " + (r->code ? std::to_string(*r->code) : std::string("?")) +
                        (err.empty() ? "" : "：" + err) + "）");
    }
    return std::string(vk::text::trim_unicode(vk::text::utf8_lossy(r->out)));
}

// "v22.14.0": a "v" and three dot-separated numbers, nothing else.
bool node_version_form(std::string_view s) {
    // Six characters is the shortest valid form, "v1.2.3". The digit flag rejects "v1..2" at its
    // second dot and "v1.2." at the end; "v22.14.0-rc" fails on the "-".
    if (s.size() < 6 || s[0] != 'v') return false;
    int dots = 0;
    bool digit = false;
    for (char c : s.substr(1)) {
        if (c == '.') {
            if (!digit) return false;
            ++dots;
            digit = false;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            digit = true;
        } else {
            return false;
        }
    }
    return dots == 2 && digit;
}

}  // namespace

// Only the last line counts, so "notice\nv22.14.0" names "22.14.0". The comparison is exact:
// "2026.2.10" does not name "2026.2.1", and an empty answer names nothing.
bool names_version(std::string_view answer, std::string_view version) {
    auto word = vk::text::trim_unicode(answer);
    if (auto nl = word.find_last_of('\n'); nl != std::string_view::npos)
        word = vk::text::trim_unicode(word.substr(nl + 1));
    if (auto sp = word.find_last_of(" \t"); sp != std::string_view::npos) word = word.substr(sp + 1);
    if (!word.empty() && (word[0] == 'v' || word[0] == 'V')) word.remove_prefix(1);
    if (!version.empty() && (version[0] == 'v' || version[0] == 'V')) version.remove_prefix(1);
    return !word.empty() && word == version;
}

vk::status tool_answers(const stdfs::path& node, const stdfs::path& entry, const std::string& version) {
    auto spec = runner::build_command(runner::kToolName, {"--version"});
    // Replaces the argument list from build_command while keeping the rest of its spec, so the
    // given node runs the given entry. The order matters: kNodeFlag before the script is for node,
    // "--version" after it goes to the script.
    spec.argv = {node.string(), runner::kNodeFlag, entry.string(), "--version"};
    spec.timeout = kToolLimit;
    auto out = answer_of(vk::proc::run(spec), "新版本");
    if (!out) return vk::fail(out.error());
    if (!names_version(*out, version))
        return vk::fail("新版本报告的版本号为「" + runner::display_cut(*out) + "」，应为 " + version);
    return {};
}

vk::status node_answers(const stdfs::path& exe, const std::optional<std::string>& version) {
    vk::proc::Spec spec;
    spec.argv = {exe.string(), "--version"};
    spec.timeout = kNodeLimit;
    auto out = answer_of(vk::proc::run(spec), "新的 Node.js ");
    if (!out) return vk::fail(out.error());
    // Both tests are needed when a version is given: names_version alone would accept "notice
    // v22.14.0" for its last word, or "22.14.0" without the "v", while the form check covers the
    // whole answer.
    const bool right = version ? names_version(*out, *version) && node_version_form(*out) : node_version_form(*out);
    if (!right)
        return vk::fail("Node.js 报告的版本号为「" + runner::display_cut(*out) + "」" +
                        (version ? "，应为 v" + *version : std::string("，不是有效的版本号")));
    return {};
}

std::optional<stdfs::path> node_for_tools(const stdfs::path& tools) {
    // The PATH search runs only when tools has no Node.js of its own, so a private copy takes
    // precedence over the system's.
    if (auto own = commands::cli_upgrade::find_existing_node(tools)) return stdfs::path(*own);
    return commands::vostrelk_sdk::discovery::find_node_on_path();
}

}  // namespace commands::install
