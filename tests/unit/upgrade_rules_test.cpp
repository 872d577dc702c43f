// The pure rules of the upgrades: manifest reading, semantic versions, the installed-version
// scans, the update error codes, the version commands and the update-information cipher.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "commands/cli_upgrade/manifest.h"
#include "commands/cli_upgrade/semver.h"
#include "commands/cli_upgrade/versions.h"
#include "commands/update_error.h"
#include "commands/upgrade/upgrade.h"
#include "commands/vinfo/vinfo.h"
#include "test_home.h"

namespace stdfs = std::filesystem;
namespace cu = commands::cli_upgrade;
namespace ue = commands::update_error;

namespace {

// Checks the upgrade rules mostly as tables of input and expected result: manifest text to
// components or an error with its position, version text to an order, file names to versions. The
// tests that scan tools folders or make the download folder work on real files, each in a private
// home applied to the process before the first call. Two different version comparisons are
// covered, the strict SemVer one and the lenient compare_versions, and they disagree on input such
// as a leading "v", so their expectations must not be mixed.
const std::string kPrefix = "manifest 解析失败: ";

TEST(ManifestReader, ReadsComponentsAndSkipsUnknownKeys) {
    // Unknown keys (schema, notes, extra) are skipped whatever their type, null stands for an
    // absent optional, and white space after the closing brace is accepted.
    auto m = cu::parse_manifest(R"({"schema":2,"cdn_base_url":"https://c/","updated_at":null,
      "node":{"version":" 22.14.0 ","notes":[1],"packages":{"darwin-x64":{"url":"a","size":1,"sha256":"x"},
        "darwin-x64":{"url":"b","size":0,"sha256":"y","extra":{}}}},"vostrelk_with_deps":null}  )");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->cdn_base_url, "https://c/");
    EXPECT_FALSE(m->updated_at);
    EXPECT_FALSE(m->vostrelk_with_deps);
    ASSERT_TRUE(m->node);
    // The version text is kept as written, spaces included; the parser does not trim it.
    EXPECT_EQ(m->node->version, " 22.14.0 ");
    const auto* p = cu::platform_package(*m->node);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->url, "b");  // the later twin wins
    EXPECT_EQ(cu::package_address(*m, *p), "https://c//b");
}

// Repeated keys are treated by place: a repeated platform inside packages replaces the earlier
// one, as the test above shows, while a repeated field of the manifest itself is an error.
TEST(ManifestReader, Failures) {
    // The whole message is compared, position included. Columns count from 1 and point at the last
    // character read: in {} the closing brace is column 2, and the repeated cdn_base_url ends with
    // its quote at column 34.
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"{}", "missing field `cdn_base_url` at line 1 column 2"},
        {"{\n \"cdn_base_url\": \"x\",\n \"node\": {\"version\": \"1\"}}",
         "missing field `packages` at line 3 column 25"},
        {R"({"cdn_base_url":"x","cdn_base_url":"y"})", "duplicate field `cdn_base_url` at line 1 column 34"},
        {R"({"cdn_base_url":5})", "invalid type: integer `5`, expected a string at line 1 column 17"},
        {R"({"cdn_base_url":"x","node":"y"})",
         "invalid type: string \"y\", expected struct ComponentManifest at line 1 column 30"},
        {R"({"cdn_base_url":"x","node":{"version":"1","packages":null}})",
         "invalid type: null, expected a map at line 1 column 57"},
    };
    for (const auto& c : cases) {
        auto m = cu::parse_manifest(c.text);
        ASSERT_FALSE(m) << c.text;
        EXPECT_EQ(m.error(), c.message) << c.text;
    }
    // For these only the presence of a position is checked, not the wording. A size must be a
    // whole JSON number that fits 64 unsigned bits: text, 1024.0, -1 and 18446744073709551616 (one
    // past the maximum) all fail. Text after the document, an array and empty input fail as well.
    for (
        const char* bad :
        {R"({"cdn_base_url":"x","node":{"version":"1","packages":{"darwin-x64":{"url":"a","size":"1024","sha256":"s"}}}})",
         R"({"cdn_base_url":"x","node":{"version":"1","packages":{"darwin-x64":{"url":"a","size":1024.0,"sha256":"s"}}}})",
         R"({"cdn_base_url":"x","node":{"version":"1","packages":{"darwin-x64":{"url":"a","size":-1,"sha256":"s"}}}})",
         R"({"cdn_base_url":"x","node":{"version":"1","packages":{"darwin-x64":{"url":"a","size":18446744073709551616,"sha256":"s"}}}})",
         R"({"cdn_base_url":"x"} x)", "[]", ""}) {
        auto m = cu::parse_manifest(bad);
        ASSERT_FALSE(m) << bad;
        EXPECT_NE(m.error().find(" at line "), std::string::npos) << m.error();
    }
    // parse_manifest returns the bare message; the prefix is added by manifest_error.
    EXPECT_EQ(cu::manifest_error("m"), kPrefix + "m");
}

// The manifest comes from the update service: one nested far past any real one is an error, never
// the end of the process (a million levels overflowed the stack), wherever the nesting stands.
TEST(ManifestReader, NestingFarPastAnyManifestIsAnError) {
    for (std::size_t depth : {1000u, 10000u, 100000u, 1000000u}) {
        // The brackets are balanced, so depth is the only thing wrong with the value.
        const std::string deep = std::string(depth, '[') + std::string(depth, ']');
        // The nesting stands as the whole document, under an unknown key at the top and under one
        // inside a component, because skipping an unknown value must obey the depth limit as well.
        for (const std::string& text :
             {deep, R"({"cdn_base_url":"x","notes":)" + deep + "}",
              R"({"cdn_base_url":"x","node":{"version":"1","packages":{},"x":)" + deep + "}}"}) {
            SCOPED_TRACE(depth);
            auto m = cu::parse_manifest(text);
            ASSERT_FALSE(m);
            EXPECT_NE(m.error().find("nested deeper"), std::string::npos) << m.error();
        }
    }
}

TEST(SemVer, ParseAndOrder) {
    // "0a" may start with a zero because it is not purely numeric, and build parts such as 007 may
    // too. 18446744073709551615 is the largest number that fits 64 bits.
    for (const char* ok :
         {"0.0.0", "1.2.3", "1.2.3-alpha.1", "1.2.3-0a.x-y", "1.2.3+build.007", "18446744073709551615.0.0"})
        EXPECT_TRUE(cu::SemVer::parse(ok)) << ok;
    // Parsing is strict: no "v", no missing or fourth number, no surrounding spaces, no empty
    // identifier and no leading zero in a number, also not in a numeric pre-release part. A number
    // one past the 64-bit maximum is refused instead of wrapping.
    for (const char* bad : {"v1.2.3", "22.14", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b", " 1.2.3",
                            "1.2.3 ", "1.2.3+", "18446744073709551616.0.0", "1.2.3-a_b", ""})
        EXPECT_FALSE(cu::SemVer::parse(bad)) << bad;
    // Strictly ascending, so comparing neighbours is enough. Numeric parts compare as numbers
    // (beta.2 before beta.11), rank below words (alpha.1 before alpha.beta), and a pre-release
    // comes before its release.
    const char* ordered[] = {
        "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
        "1.0.0",       "1.0.1",         "1.10.0",           "2.0.0"};
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i)
        EXPECT_LT(cu::compare(*cu::SemVer::parse(ordered[i]), *cu::SemVer::parse(ordered[i + 1])), 0) << ordered[i];
    // Build metadata takes part in this comparison, although semantic versioning leaves it out of
    // precedence.
    EXPECT_NE(cu::compare(*cu::SemVer::parse("1.0.0+a"), *cu::SemVer::parse("1.0.0+b")), 0);
}

TEST(VersionRules, RemoteNewerAndBigJump) {
    using O = std::optional<std::string>;
    // With nothing installed the remote is newer. If both sides parse, the version order decides.
    // If one does not, a difference in the text is enough: "v1.2.3" against "1.2.3" is newer,
    // "abc" against "abc" is not.
    struct R {
        O local;
        const char* remote;
        bool newer;
    } rn[] = {{std::nullopt, "1.0.0", true},    {"1.2.3", "1.2.3", false},       {"1.2.3", "1.2.4", true},
              {"1.2.4", "1.2.3", false},        {"v1.2.3", "1.2.3", true},       {"abc", "abc", false},
              {"1.2.3", "1.2.3-beta.1", false}, {"1.2.3-beta.1", "1.2.3", true}, {"1.2.3", " 1.2.3", true}};
    for (const auto& c : rn) EXPECT_EQ(cu::is_remote_newer(c.local, c.remote), c.newer) << c.remote;
    // A jump is big when major or minor differs, in either direction, so 22.14.0 to 21.14.0
    // counts. Patch, pre-release and build do not matter. A current version that is absent or does
    // not parse, such as "22.14", counts as big.
    struct J {
        O cur;
        const char* target;
        bool big;
    } bj[] = {{"22.14.0", "22.14.9", false}, {"22.14.0", "22.15.0", true}, {"22.14.0", "21.14.0", true},
              {std::nullopt, "1.0.0", true}, {"22.14", "22.14.1", true},   {"1.2.3-a", "1.2.9+b", false}};
    for (const auto& c : bj) EXPECT_EQ(cu::is_big_version_jump(c.cur, c.target), c.big) << c.target;
}

TEST(VersionRules, ArchiveNames) {
    // Only the last path element is read; the version is what stands between "node-v" and the next
    // hyphen.
    EXPECT_EQ(cu::extract_node_version_from_archive("/x/node-v22.14.0-darwin-x64.tar.gz"), "22.14.0");
    // The same cut drops a pre-release: "22.14.0-rc.1-darwin-x64" yields 22.14.0.
    EXPECT_EQ(cu::extract_node_version_from_archive("node-v22.14.0-rc.1-darwin-x64.tar.gz"), "22.14.0");
    // Without a hyphen after the version there is no result, and unlike the folder scan below this
    // reading refuses the leading zero in 01.2.3.
    for (const char* none : {"node-v22.14.0.tar.gz", "node-22.14.0-darwin-x64.tar.gz", "/", "a/..", "node-v01.2.3-x"})
        EXPECT_FALSE(cu::extract_node_version_from_archive(none)) << none;
}

// A private home with an empty tools folder at the place where deployment detection looks. As
// tools is initialised from h, h must be declared first.
struct ToolsDir {
    testing_support::TempHome h;
    stdfs::path tools = h.home() / "revirizirer" / "tools";
    ToolsDir() {
        h.apply_to_process();
        stdfs::create_directories(tools);
    }
    // With with_bin false the bin folder exists but holds no node file, which makes a folder that
    // looks installed and is not.
    void node(const std::string& name, bool with_bin = true) const {
        stdfs::create_directories(tools / name / "bin");
        if (with_bin) std::ofstream(tools / name / "bin" / "node") << "";
    }
    void file(const std::string& rel, const std::string& text) const {
        stdfs::create_directories((tools / rel).parent_path());
        std::ofstream(tools / rel) << text;
    }
};

TEST(InstalledVersions, NodeScans) {
    ToolsDir t;
    EXPECT_FALSE(cu::detect_node_version_from_tools_dir(t.tools));
    t.node("node-v22.14.0");  // no suffix: a candidate without version for find_existing_node only
    EXPECT_FALSE(cu::detect_node_version_from_tools_dir(t.tools));
    EXPECT_EQ(cu::find_existing_node(t.tools), (t.tools / "node-v22.14.0/bin/node").string());
    t.node("node-v01.0.0-darwin-x64");  // no valid version, but the only qualifying one
    EXPECT_EQ(cu::detect_node_version_from_tools_dir(t.tools), "01.0.0");
    t.node("node-v20.18.1-darwin-x64");
    t.node("node-v22.14.0-darwin-x64");
    t.node("node-v99.0.0-darwin-x64", false);  // no bin/node
    // The highest version wins over 20.18.1 and the invalid 01.0.0; 99.0.0 would be higher but has
    // no node file.
    EXPECT_EQ(cu::detect_node_version_from_tools_dir(t.tools), "22.14.0");
    // The folder with the platform suffix is chosen although node-v22.14.0 from the first step is
    // still there.
    EXPECT_EQ(cu::find_existing_node(t.tools), (t.tools / "node-v22.14.0-darwin-x64/bin/node").string());
    EXPECT_FALSE(cu::find_existing_node(t.tools / "missing"));
}

TEST(InstalledVersions, ToolAndDeps) {
    {
        testing_support::TempHome h;
        h.apply_to_process();
        auto v = cu::detect_installed_versions_from_deployment();
        // A home without any deployment gives three absent values, not an error.
        EXPECT_FALSE(v.node || v.vostrelk || v.deps);
    }
    ToolsDir t;
    t.node("node-v22.14.0-darwin-x64");
    // The version must be text. This number makes the scan go on to the old package/ layout
    // written next.
    t.file("vostrelk/node_modules/vostrelk/package.json", R"({"version": 5})");
    t.file("vostrelk/package/package.json", R"({"version": "1.0.0"})");
    // The dependency folder alone is not proof of installed dependencies; .package-lock.json has
    // to be in it.
    stdfs::create_directories(t.tools / "vostrelk/package/node_modules");
    auto v = cu::detect_installed_versions_from_deployment();
    EXPECT_EQ(v.node, "22.14.0");
    EXPECT_EQ(v.vostrelk, "1.0.0");  // a number in the standard layout is passed over
    EXPECT_FALSE(v.deps);            // no lock file
    t.file("vostrelk/package/node_modules/.package-lock.json", "{}");
    t.file("vostrelk/node_modules/vostrelk/package.json", R"({"version": "2.0.0"})");
    v = cu::detect_installed_versions_from_deployment();
    EXPECT_EQ(v.vostrelk, "2.0.0");
    // The dependencies have no version of their own here: once the lock file exists they report
    // the tool's, so 2.0.0 from the standard layout applies although the lock file lies under
    // package/.
    EXPECT_EQ(v.deps, "2.0.0");
    EXPECT_EQ(cu::detect_standard_layout_vostrelk_version(t.tools), "2.0.0");
    // Quotes inside the value are escaped. This is the form in which the migration messages show
    // the local version.
    EXPECT_EQ(cu::debug_opt(std::string("a\"b")), "Some(\"a\\\"b\")");
    EXPECT_EQ(cu::debug_opt(std::nullopt), "None");
}

// A hash mismatch drops both of its details from the JSON text, while an install failure carries
// its message after a colon, and the colon stays even when the message is empty.
TEST(UpdateErrorCodes, SerialiseToCodeTextOnly) {
    EXPECT_EQ(ue::UpdateError({ue::Code::hash_mismatch, "abc", "def"}).to_json(), "HASH_MISMATCH");
    EXPECT_EQ(ue::install_failed("TCC_PROTECTED").to_json(), "INSTALL_FAILED:TCC_PROTECTED");
    EXPECT_EQ(ue::install_failed("").to_json(), "INSTALL_FAILED:");
    const char* all[] = {"NETWORK",          "IO_ERROR",        "AES_ENCRYPT",
                         "AES_DECRYPT",      "HASH_MISMATCH",   "INSTALLER_NOT_FOUND",
                         "USER_CANCELLED",   "INSTALL_FAILED:", "VINFO_NOT_CONFIGURED",
                         "INVALID_RESPONSE", "JSON_ERROR",      "OTHER"};
    // The index is cast to the enum, so this list must follow the order of the enumerators. Entry
    // 7 gets an empty detail because its code text would otherwise include the word "detail".
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(ue::make(static_cast<ue::Code>(i), i == 7 ? "" : "detail").code_text(), all[i]);
}

// Versions are split at dots, missing parts count as 0, and so does a part that is not a number
// that fits. "v1.2.3" is read as 0.2.3 and "1.2.3-beta" as 1.2.0, so both come before 1.2.3;
// "1..2" equals 1.0.2.
TEST(VersionCommands, CompareVersions) {
    struct C {
        const char *a, *b;
        int r;
    } cases[] = {{"1.10.0", "1.9.9", 1},
                 {"1.2", "1.2.0", 0},
                 {"2.0", "10.0", -1},
                 {"v1.2.3", "1.2.3", -1},
                 {"1.2.3-beta", "1.2.3", -1},
                 {"1.2.3", "1.2.3.0.0", 0},
                 {" 1.2", "0.9", -1},
                 {"+1", "1", 0},
                 {"", "0", 0},
                 {"18446744073709551616", "0", 0},
                 {"1..2", "1.0.2", 0}};
    for (const auto& c : cases) EXPECT_EQ(commands::upgrade::compare_versions(c.a, c.b), c.r) << c.a << " vs " << c.b;
    EXPECT_EQ(commands::upgrade::get_app_version(), "1.5.2");
    // The same key selects the package in a manifest's packages map.
    EXPECT_EQ(commands::upgrade::get_platform_key(), "darwin-x64");
    EXPECT_EQ(commands::upgrade::progress_percent(29, 100), 28u);  // 29 / 100 * 100 is just below 29
    EXPECT_EQ(commands::upgrade::progress_percent(50, 100), 50u);
    // An unknown total of 0 gives 0 percent instead of a division by zero.
    EXPECT_EQ(commands::upgrade::progress_percent(5, 0), 0u);
}

TEST(VersionCommands, TempDirIsStable) {
    testing_support::TempHome h;
    h.apply_to_process();
    auto a = commands::upgrade::get_temp_dir();
    auto b = commands::upgrade::get_temp_dir();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    EXPECT_TRUE(stdfs::is_directory(*a));
    // The user id in the name keeps the folders of different users apart in a shared temporary
    // folder.
    EXPECT_EQ(stdfs::path(*a).filename(), "vostrelk-update-" + std::to_string(::geteuid()));
    EXPECT_EQ(stdfs::status(*a).permissions() & stdfs::perms::all, stdfs::perms::owner_all);
}

// The temporary folder is shared: a download folder someone else made or can write into is
// neither used nor repaired, and cannot block the update either: a fresh private folder serves.
TEST(VersionCommands, TempDirPassesOverAFolderOthersControl) {
    const std::string name = "vostrelk-update-" + std::to_string(::geteuid());
    // plant puts an obstacle at dir, the path get_temp_dir would normally use; tmp is the folder
    // around it.
    struct Case {
        const char* what;
        std::function<void(const stdfs::path& dir, const stdfs::path& tmp)> plant;
    };
    const std::vector<Case> cases = {
        {"writable by all",
         [](auto& dir, auto&) { stdfs::create_directory(dir), stdfs::permissions(dir, stdfs::perms::all); }},
        {"writable by the group",
         [](auto& dir, auto&) {
             // The mode is set after creation because the umask could take the group's write right
             // away from a new folder.
             stdfs::create_directory(dir), stdfs::permissions(dir, stdfs::perms::owner_all | stdfs::perms::group_all);
         }},
        {"owned by another user",
         [](auto& dir, auto&) { stdfs::create_directory(dir), (void)::chown(dir.c_str(), 4242, 4242); }},
        {"a link to another folder",
         [](auto& dir, auto& tmp) {
             stdfs::create_directory(tmp / "elsewhere"), stdfs::create_directory_symlink(tmp / "elsewhere", dir);
         }},
        {"a file", [](auto& dir, auto&) { std::ofstream(dir) << "x"; }},
    };
    for (const auto& c : cases) {
        // A fresh home for each case, so that one obstacle or its replacement folder cannot
        // influence the next.
        testing_support::TempHome h;
        h.apply_to_process();
        // Read after apply_to_process, so that it is the value get_temp_dir itself will see.
        const stdfs::path tmp = std::getenv("TMPDIR");
        stdfs::create_directories(tmp);
        c.plant(tmp / name, tmp);
        // symlink_status describes the link itself, not its target, so the later comparison
        // notices a link replaced by a folder.
        const auto planted = stdfs::symlink_status(tmp / name);
        auto r = commands::upgrade::get_temp_dir();
        ASSERT_TRUE(r) << c.what << ": " << r.error().detail;
        const stdfs::path got = *r;
        EXPECT_EQ(got.parent_path(), tmp) << c.what;
        // rfind with position 0 is a test for a prefix: the replacement is the usual name, a
        // hyphen and some ending.
        EXPECT_EQ(got.filename().string().rfind(name + "-", 0), 0u) << c.what << ": " << got;
        struct stat st {};
        // lstat does not follow links, so the next check proves a real folder and not a link to
        // one.
        ASSERT_EQ(::lstat(got.c_str(), &st), 0) << c.what;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.what;
        EXPECT_EQ(st.st_uid, ::geteuid()) << c.what;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << c.what;
        // Later calls use the folder made, not a new one each.
        auto again = commands::upgrade::get_temp_dir();
        ASSERT_TRUE(again) << c.what;
        EXPECT_EQ(*again, *r) << c.what;
        // What was planted is left as it was.
        EXPECT_EQ(stdfs::symlink_status(tmp / name).type(), planted.type()) << c.what;
        EXPECT_EQ(stdfs::symlink_status(tmp / name).permissions(), planted.permissions()) << c.what;
        // Only the link case makes this folder; it must stay empty, or something was written
        // through the link.
        EXPECT_TRUE(!stdfs::exists(tmp / "elsewhere") || stdfs::is_empty(tmp / "elsewhere")) << c.what;
    }
}

TEST(VinfoCipher, RoundTripPaddingAndRejections) {
    namespace vi = commands::vinfo;
    // Sixteen bytes, the key length of AES-128.
    const std::string key = "0123456789abcdef";
    const std::string plain32(32, 'x');
    auto c = vi::aes_ecb_encrypt(plain32, key);
    EXPECT_EQ(c.size(), 64u);  // a full padding block: 48 bytes
    // White space around the Base64 text is removed before decoding.
    EXPECT_EQ(vi::aes_ecb_decrypt(" \n" + c + "\r\n", key).value(), plain32);
    // Empty text survives the round trip, since padding still gives the cipher a block to work on.
    EXPECT_EQ(vi::aes_ecb_decrypt(vi::aes_ecb_encrypt("", key), key).value(), "");
    // Joins code and detail, so that one comparison covers both and a success shows up as "ok".
    auto code = [&](const std::string& text) {
        auto r = vi::aes_ecb_decrypt(text, key);
        return r ? std::string("ok") : r.error().code_text() + "|" + r.error().detail;
    };
    // The 12 bytes of JSON pad to 16, which make 24 Base64 characters ending in "==". Stripped to
    // 22 they are no longer a multiple of 4, so the check below runs.
    std::string unpadded = vi::aes_ecb_encrypt("{\"status\":0}", key);
    while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
    if (unpadded.size() % 4) {
        EXPECT_EQ(code(unpadded).rfind("AES_DECRYPT|Base64 解码失败: ", 0), 0u);
    }
    EXPECT_EQ(code("AAAAAAAAAAAAAAAAAAAAAAAAAAA="), "AES_DECRYPT|密文长度无效（必须为 16 的倍数）");  // 20 bytes
    // Valid Base64 for a single byte: the decoding passes and the block length check refuses it.
    EXPECT_EQ(code("QQ=="), "AES_DECRYPT|密文长度无效（必须为 16 的倍数）");
    // R is 17 (010001) where Q is 16 (010000). Only the top two bits belong to the decoded byte,
    // so the final 1 is left over.
    EXPECT_EQ(code("QR==").rfind("AES_DECRYPT|Base64 解码失败: ", 0), 0u);  // leftover bits set
    EXPECT_EQ(code("QQ=!").rfind("AES_DECRYPT|Base64 解码失败: ", 0), 0u);
    EXPECT_EQ(vi::is_valid_key(key), true);
    EXPECT_EQ(vi::is_valid_key("short"), false);
    // Sixteen bytes long and still refused, so a check of the length alone would not be enough.
    EXPECT_EQ(vi::is_valid_key(std::string(15, 'a') + "\n"), false);
}

}  // namespace
