/*
 * Fetches an install script over HTTPS, stores it in a private temporary file, runs it and passes
 * its output to the front end. run_install_script chooses by script type: "sh" leaves the download
 * to curl, "ps1" goes through fetch_https, which follows redirects itself. Both take their origin
 * from install_script_base and leave the finished process in one variable, so output and exit code
 * are handled once, after the branches. A failure before the script runs returns at once, without
 * the failed event.
 */
#include "commands/cli/install_script.h"

#include <cstdlib>

#include "commands/cli/tool_output.h"
#include "commands/events.h"
#include "commands/install/npm.h"
#include "commands/network/transfer.h"
#include "commands/vostrelk_sdk/runner.h"
#include "core/address_mask.h"
#include "core/private_script.h"
#include "core/process.h"
#include "core/text.h"

namespace commands::cli {

namespace {

namespace stdfs = std::filesystem;

// Limits the download: curl gets it as --max-time 120, while fetch_https applies it to each
// request, so a chain of redirects may take longer in total.
constexpr auto kScriptTimeLimit = std::chrono::seconds(120);
// Each run gets its own private folder, removed when the run is over.
constexpr const char* kScriptFolder = "vostrelk-install";

void send_lines(desktop::AppHandle& app, const std::string& bytes) {
    for (const auto& l : vk::text::split_lines(vk::text::utf8_lossy(bytes)))
        if (!vk::text::trim(l).empty()) emit_tool_output(app, l);
}

// GET over HTTPS only: each redirect is followed by hand and must stay on https.
vk::result<std::string> fetch_https(const std::string& url) {
    std::string cur = url;
    // Hop 0 is the first request, so ten redirects can be followed; an eleventh ends the loop and
    // fails.
    for (int hop = 0; hop <= 10; ++hop) {
        // Checked at the top of the loop, so it covers the first address and each redirect target
        // alike. A Location must therefore be a full address.
        if (!vk::text::starts_with(vk::text::to_lower_ascii(cur), "https://"))
            return vk::fail(std::string("下载安装脚本失败: refusing a non-https address"));
        auto spec = commands::network::spec_for({.url = cur, .redirects = {.follow = false}});
        spec.shown_url = vk::mask_addresses(cur);
        spec.connect_timeout = std::chrono::seconds(15);
        spec.total_timeout = kScriptTimeLimit;
        // Lets a 3xx or a 404 arrive as a response, so that the code below can read its Location
        // or report its status line.
        spec.any_status = true;
        auto got = commands::network::transfer_to_memory(spec);
        if (!got) return vk::fail("下载安装脚本失败: " + got.error().cause);
        const auto& r = got->response;
        if (r.status >= 300 && r.status < 400) {
            auto loc = r.header("Location");
            if (!loc) return vk::fail("下载安装脚本失败: HTTP " + r.status_line());
            cur = *loc;
            continue;
        }
        if (!r.is_success()) return vk::fail("下载安装脚本失败: HTTP " + r.status_line());
        if (!vk::text::is_valid_utf8(r.body)) return vk::fail(std::string("读取安装脚本内容失败: invalid UTF-8"));
        return r.body;
    }
    return vk::fail(std::string("下载安装脚本失败: too many redirects"));
}

}  // namespace

std::string install_script_base() {
    // A variable set to empty counts as unset. The value is joined directly with "/install.sh", so
    // it is given without a trailing slash; both branches refuse a base that is not https.
    if (const char* b = std::getenv("VOSTRELK_INSTALL_SCRIPT_BASE"); b && *b) return b;
    return "https://get.vostrelk.ai";
}

vk::result<bool> run_install_script(desktop::AppHandle& app, const std::string& script_type,
                                    const std::vector<std::string>& flags) {
    emit_i18n_log(app, "cli.install_script_running", json{{"scriptType", script_type}});
    // Starts as a failure only to have a value; each supported branch replaces it, and an unknown
    // type returns before it is read.
    vk::result<vk::proc::Output> ran = vk::fail(std::string());
    if (script_type == "sh") {
        vk::proc::Spec dl;
        // https only, redirects included, and a time limit: the script is run as it arrives.
        dl.argv = {"curl",
                   "-fsSL",
                   "--proto",
                   "=https",
                   "--proto-redir",
                   "=https",
                   "--max-time",
                   std::to_string(kScriptTimeLimit.count()),
                   install_script_base() + "/install.sh"};
        auto got = vk::proc::run(dl);
        if (!got) return vk::fail("curl failed: " + got.error());
        // With -f an HTTP status of 400 or above makes curl exit with an error, so an error page
        // ends here and is not run as a script.
        if (!got->success()) return vk::fail(std::string("Failed to download install script"));
        // Owns the file on disk, so it must stay in scope until the run below has ended.
        auto script = vk::PrivateScript::write(kScriptFolder, "vostrelk_install.sh", got->out, 0700);
        if (!script) return vk::fail("Failed to write temp script: " + script.error());
        vk::proc::Spec run;
        run.argv = {"bash", script->path().string()};
        run.argv.insert(run.argv.end(), flags.begin(), flags.end());
        ran = vk::proc::run(run);
        if (!ran) return vk::fail("bash execution failed: " + ran.error());
    } else if (script_type == "ps1") {
        emit_i18n_log(app, "cli.install_script_downloading");
        auto text = fetch_https(install_script_base() + "/install.ps1");
        if (!text) return vk::fail(text.error());
        auto script = vk::PrivateScript::write(kScriptFolder, "vostrelk_install.ps1", *text, 0700);
        if (!script) return vk::fail("写入临时脚本失败: " + script.error());
        const char* root = std::getenv("SystemRoot");
        // The full path avoids a search of PATH for another powershell.exe.
        stdfs::path ps =
            stdfs::path(root ? root : "C:\\Windows") / "System32" / "WindowsPowerShell" / "v1.0" / "powershell.exe";
        vk::proc::Spec run;
        // -File comes after the other PowerShell options because everything behind the script path
        // goes to the script as its arguments.
        run.argv = {ps.string(), "-ExecutionPolicy", "Bypass", "-File", script->path().string()};
        run.argv.insert(run.argv.end(), flags.begin(), flags.end());
        ran = vk::proc::run(run);
        if (!ran) return vk::fail("PowerShell execution failed: " + ran.error());
    } else {
        return vk::fail("Unsupported script type: " + script_type);
    }
    // Sent for failed runs too. All of stdout goes before stderr, so their original interleaving
    // is not kept.
    send_lines(app, ran->out);
    send_lines(app, ran->err);
    if (ran->success()) {
        emit_i18n_log(app, "cli.install_script_success");
        return true;
    }
    const std::string error =
        commands::vostrelk_sdk::runner::strip_ansi(vk::text::trim(vk::text::utf8_lossy(ran->err)));
    emit_i18n_log(app, "cli.install_script_failed", json{{"error", error}});
    return vk::fail("Install script failed: " + error);
}

}  // namespace commands::cli
