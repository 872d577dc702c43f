/*
 * Adds a folder to the user's PATH by appending an export line to the shell start-up file.
 * ensure_path_env checks and normalises the folder, then ensure_path_unix reads the file, stops if
 * the folder is already named there, and otherwise writes the old text plus the block. Only after
 * that write succeeds is the process's own PATH changed.
 */
#include "commands/install/path_env.h"

#include <system_error>

#include "commands/events.h"
#include "commands/install/npm.h"
#include "core/fsutil.h"
#include "core/process.h"
#include "core/text.h"

namespace commands::install {

namespace stdfs = std::filesystem;

// Inside double quotes the shell still interprets these four characters: unescaped, the "$b" in
// "/opt/a$b" would be expanded as a variable.
std::string escape_double_quoted(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '"' || c == '$' || c == '`') out += '\\';
        out += c;
    }
    return out;
}

std::string rc_file_name() {
    const char* shell = std::getenv("SHELL");
    return shell && std::string_view(shell).find("zsh") != std::string_view::npos ? ".zshrc" : ".bashrc";
}

std::string export_line(const std::string& dir) { return "export PATH=\"" + escape_double_quoted(dir) + ":$PATH\""; }

bool line_names_dir(std::string_view line, const std::string& dir) {
    // The whole line is compared first because the split below would break up a folder name that
    // itself contains ":", "=" or a quote.
    if (vk::text::trim(line) == export_line(dir)) return true;
    const std::string esc = escape_double_quoted(dir);
    std::size_t start = 0;
    // The line `export PATH="/opt/a:$PATH"` splits into "export PATH", "", "/opt/a", "$PATH" and
    // "", and the third piece matches. The last piece sets start to size + 1, which ends the loop.
    while (start <= line.size()) {
        auto end = line.find_first_of(":\"'=", start);
        if (end == std::string_view::npos) end = line.size();
        auto piece = vk::text::trim(line.substr(start, end - start));
        if (!piece.empty() && (piece == dir || piece == esc)) return true;
        start = end + 1;
    }
    return false;
}

bool text_names_dir(std::string_view text, const std::string& dir) {
    for (const auto& l : vk::text::split_lines(text))
        if (line_names_dir(l, dir)) return true;
    return false;
}

vk::status write_rc_file(const stdfs::path& rc, const std::string& content) {
    return vk::fs::write_atomic(rc, content, {.mode = 0644, .through_links = true});
}

vk::result<bool> ensure_path_env(desktop::AppHandle& app, const std::string& dir) {
    std::error_code ec;
    if (!stdfs::is_directory(dir, ec)) return vk::fail("Directory not found: " + dir);
    std::string norm = dir;
    // Resolving links makes two routes to one folder produce the same line, so the duplicate check
    // recognises it. If that fails, dir is used as given.
    auto canon = stdfs::canonical(dir, ec);
    if (!ec) norm = vk::text::utf8_lossy(canon.string());
    while (vk::text::starts_with(norm, "\\\\?\\")) norm.erase(0, 4);
    return ensure_path_unix(app, norm);
}

vk::result<bool> ensure_path_unix(desktop::AppHandle& app, const std::string& dir) {
    auto home = vk::fs::home_only();
    if (!home) return vk::fail("Failed to get HOME directory");
    const std::string name = rc_file_name();
    const stdfs::path rc = stdfs::path(*home) / name;
    // Stays empty when the file is missing, so the block then becomes its whole content. Other
    // read errors must stop the call, or the write would replace existing text with the block
    // alone.
    std::string old;
    auto text = vk::fs::read_file(rc);
    if (text) {
        if (!vk::text::is_valid_utf8(*text))
            return vk::fail("Failed to read " + name + ": stream did not contain valid UTF-8");
        old = *text;
        if (text_names_dir(old, dir)) {
            emit_i18n_log(app, "install.path_already_exists", json{{"dir", dir}});
            // This return also skips the override of the process's own PATH.
            return false;
        }
    } else if (!text.error().missing) {
        return vk::fail("Failed to read " + name + ": " + text.error().message);
    }
    // The leading newline keeps the marker off the last line of a file that does not end in one.
    const std::string block = "\n" + std::string(kPathMarker) + "\n" + export_line(dir) + "\n";
    if (auto st = write_rc_file(rc, old + block); !st) return vk::fail("Failed to write: " + st.error());

    vk::proc::prepend_path_override(dir);
    emit_i18n_log(app, "install.path_added_unix", json{{"dir", dir}, {"profile", name}});
    return true;
}

}  // namespace commands::install
