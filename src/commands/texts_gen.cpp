// Build tool: turns the front end's master text table (one TypeScript file per key group, each
// exporting one object of texts) into the back end's table, a header of sorted key/text pairs.
// It reads only the shape the table files have (string values, nested groups, comments) and stops
// the build on anything else, so a file it misreads cannot give the back end other texts.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Callers count on this not returning: they carry on as if the check had passed. Status 1 is what
// stops the build.
[[noreturn]] void fail(const fs::path& file, int line, const std::string& what) {
    std::fprintf(stderr, "%s:%d: texts-gen: %s\n", file.string().c_str(), line, what.c_str());
    std::exit(1);
}

// Reads one file from front to back with a single cursor that is never rewound, so a Reader serves
// one read_group call. ident, string and expect start exactly at the cursor, so blanks and
// comments must be skipped before them; expect_word also skips those after its word.
class Reader {
public:
    Reader(fs::path file, std::string text) : file_(std::move(file)), s_(std::move(text)) {}

    // The one object the file exports, flattened into "group.key" (nested groups joined by dots).
    void read_group(const std::string& group, std::map<std::string, std::string>& out) {
        skip_space();
        // An import is passed over up to its next semicolon, so it has to end with one.
        while (starts("import ")) {
            skip_past(';');
            skip_space();
        }
        expect_word("export");
        expect_word("const");
        ident();
        skip_space();
        if (peek() == ':') {
            ++i_;
            skip_space();
            ident();  // the group's type
            skip_space();
        }
        expect('=');
        read_object(group, out);
        skip_space();
        if (starts("satisfies ")) {
            // The length of "satisfies " with its blank.
            i_ += 10;
            skip_space();
            ident();
            skip_space();
        }
        expect(';');
        skip_space();
        // Only blanks and comments may follow the object; a second export stops the build instead
        // of being left out unnoticed.
        if (i_ != s_.size()) fail_here("one exported group expected, found more");
    }

private:
    // Calls itself for nested groups with the longer prefix: in cli.ts, the entry b inside a is
    // stored as "cli.a.b".
    void read_object(const std::string& prefix, std::map<std::string, std::string>& out) {
        skip_space();
        expect('{');
        for (;;) {
            skip_space();
            if (peek() == '}') {
                ++i_;
                return;
            }
            const std::string key = ident();
            skip_space();
            expect(':');
            skip_space();
            const std::string full = prefix + "." + key;
            if (peek() == '{') {
                read_object(full, out);
            } else {
                // emplace leaves an existing entry alone and reports false, so a repeated key
                // stops the build instead of one text quietly winning.
                if (!out.emplace(full, string()).second) fail_here("repeated key " + full);
            }
            skip_space();
            // After a comma the loop looks for '}' first, which allows a trailing comma. Two
            // entries without a comma between them are refused.
            if (peek() == ',') {
                ++i_;
            } else if (peek() != '}') {
                fail_here("',' or '}' expected");
            }
        }
    }

    // Either quote may open the text, and the other kind is then an ordinary character inside it.
    // Template strings in backticks are refused.
    std::string string() {
        const char q = peek();
        if (q != '\'' && q != '"') fail_here("a quoted text expected");
        ++i_;
        std::string out;
        while (i_ < s_.size() && s_[i_] != q) {
            char c = s_[i_++];
            if (c == '\n') fail_here("unterminated text");
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash at the very end of the file leaves the loop here and is reported as
            // unterminated text below.
            if (i_ >= s_.size()) break;
            c = s_[i_++];
            switch (c) {
                case '\\':
                case '\'':
                case '"':
                    out += c;
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                default:
                    fail_here(std::string("unsupported escape \\") + c);
            }
        }
        if (i_ >= s_.size()) fail_here("unterminated text");
        ++i_;
        return out;
    }

    // A quoted key fails here, as a quote cannot be part of a name.
    std::string ident() {
        const std::size_t start = i_;
        while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_')) ++i_;
        if (start == i_) fail_here("a name expected");
        return s_.substr(start, i_ - start);
    }

    // Loops because blanks and comments can follow each other in any order; it ends at the first
    // character that starts neither.
    void skip_space() {
        for (;;) {
            while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
            if (starts("//")) {
                while (i_ < s_.size() && s_[i_] != '\n') ++i_;
            } else if (starts("/*")) {
                const auto end = s_.find("*/", i_ + 2);
                if (end == std::string::npos) fail_here("unterminated comment");
                i_ = end + 2;
            } else {
                return;
            }
        }
    }

    void skip_past(char c) {
        const auto at = s_.find(c, i_);
        if (at == std::string::npos) fail_here(std::string("'") + c + "' expected");
        i_ = at + 1;
    }

    void expect_word(const char* w) {
        if (ident() != w) fail_here(std::string("'") + w + "' expected");
        skip_space();
    }
    void expect(char c) {
        if (peek() != c) fail_here(std::string("'") + c + "' expected");
        ++i_;
    }
    // compare cuts its range at the end of the text, so a short remainder simply does not match.
    // It throws if i_ is past the end, so the cursor must never exceed s_.size().
    bool starts(const char* p) const { return s_.compare(i_, std::char_traits<char>::length(p), p) == 0; }
    // At the end of the text this gives '\0', which none of the expected characters equals, so a
    // file cut short ends in an error message and not in a read past the end.
    char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
    [[noreturn]] void fail_here(const std::string& what) const {
        fail(
            file_,
            1 + static_cast<int>(std::count(s_.begin(), s_.begin() + static_cast<long>(std::min(i_, s_.size())), '\n')),
            what);
    }

    fs::path file_;
    std::string s_;
    std::size_t i_ = 0;
};

std::string cpp_string(const std::string& s) {
    std::string out = "\"";
    // Taken as unsigned so that UTF-8 bytes do not count as below 0x20; they are copied as they
    // are.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            // An octal escape ends after three digits, so the padding keeps a following digit
            // apart: a newline before "5" becomes \0125, read back as \012 and then 5. A hex
            // escape would take in the digits after it.
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

// texts-gen <output header> <folder of the master table>
int main(int argc, char** argv) {
    // Wrong usage returns 2, apart from the 1 that a bad table gives.
    if (argc != 3) {
        std::fprintf(stderr, "usage: texts-gen <out.h> <zh-Hans folder>\n");
        return 2;
    }
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(argv[2])) {
        const auto name = e.path().filename().string();
        // The index joins the groups and the first screen picks some of them: neither holds a text.
        if (e.path().extension() != ".ts" || name == "index.ts" || name == "firstScreen.ts") continue;
        files.push_back(e.path());
    }
    // Directory order is unspecified; sorting makes the first error reported the same on each run.
    // The order of the output comes from the map, not from here.
    std::sort(files.begin(), files.end());
    if (files.empty()) fail(argv[2], 0, "no text groups found");

    // Shared by all files. Its sorted keys are what Key::find needs, since that bisects the
    // generated array.
    std::map<std::string, std::string> texts;
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        // A file that cannot be opened reads as empty, and read_group then stops at the missing
        // "export".
        Reader(f, {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()})
            .read_group(f.stem().string(), texts);
    }

    const std::string out_path = argv[1];
    // Written beside the target, so the rename below stays within one folder and the old header
    // remains until the new one is complete.
    const std::string tmp = out_path + ".tmp";
    {
        // The enclosing block closes this stream, and so flushes it, before the file is read back
        // for the comparison.
        std::ofstream o(tmp, std::ios::binary);
        o << "// Generated at build time by texts-gen from ui/src/features/i18n/texts/zh-Hans; edit the texts there.\n"
             "#pragma once\n\n#include <string_view>\n\nnamespace commands::texts::generated {\n\n"
             "struct Entry {\n    std::string_view key;\n    std::string_view text;\n};\n\n"
             "// Sorted by key.\ninline constexpr Entry kEntries[] = {\n";
        for (const auto& [k, v] : texts) o << "    {" << cpp_string(k) << ", " << cpp_string(v) << "},\n";
        o << "};\n\n}  // namespace commands::texts::generated\n";
        if (!o) fail(tmp, 0, "cannot write");
    }
    // An unchanged table keeps its time stamp, so a text edit elsewhere rebuilds nothing here.
    std::ifstream a(tmp, std::ios::binary), b(out_path, std::ios::binary);
    const std::string fresh{std::istreambuf_iterator<char>(a), std::istreambuf_iterator<char>()};
    const std::string old{std::istreambuf_iterator<char>(b), std::istreambuf_iterator<char>()};
    // On a first build the old header cannot be opened and reads as empty, which never equals the
    // fresh text, so the rename takes place.
    if (fresh == old) {
        fs::remove(tmp);
    } else {
        fs::rename(tmp, out_path);
    }
    return 0;
}
