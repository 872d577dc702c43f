// The update check of the tool, the update-information request and the installer
// download through ipc-runner, against the fake tool layout and the fake HTTP peer.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <set>

#include "archive_builder.h"
#include "commands/vinfo/vinfo.h"
#include "fake_tool.h"
#include "network_ipc.h"

using namespace network_ipc;
namespace stdfs = std::filesystem;

namespace {

// Serves both as the secret the commands get through their environment and as the key the tests
// encipher and decipher with, so the two sides can't drift apart. It is 16 characters long;
// ErrorCodes shows that a nine-character secret is answered VINFO_NOT_CONFIGURED.
const std::string kKey = "TestKey-0123456!";

// The calls one after the other: answers then come in call order.
std::vector<json> in_turn(std::vector<json> calls) {
    // Puts a wait step after each call, the last one included: two calls become four steps, call,
    // wait, call, wait. Tests that pick answers by index depend on this, because without the waits
    // answers could arrive in the order the calls finish.
    std::vector<json> out;
    for (auto& c : calls) {
        out.push_back(std::move(c));
        out.push_back({{"wait", true}});
    }
    return out;
}

// The base address ends in a slash on purpose, and the expected download addresses carry a double
// slash because the command joins with one more. Sizes are fixed at 100 for Node.js and 7 for the
// tool, which gives the total of 107 when both are offered.
std::string manifest(const std::string& node_v, const std::string& tool_v, bool tool_pkg = true) {
    json m{{"cdn_base_url", "https://cdn.test/base/"}, {"updated_at", "2026-01-01"}};
    m["node"] = {{"version", node_v},
                 {"packages", {{"darwin-x64", {{"url", "node.tar.gz"}, {"size", 100}, {"sha256", "aa"}}}}}};
    m["vostrelk_with_deps"] = {{"version", tool_v}, {"packages", json::object()}};
    // With tool_pkg false the packages object stays empty, so the version is still announced but
    // there is no address, size or hash to go with it.
    if (tool_pkg)
        m["vostrelk_with_deps"]["packages"]["darwin-x64"] = {{"url", "t.tar.zst"}, {"size", 7}, {"sha256", "bb"}};
    return m.dump();
}

TEST(CheckCliUpdateIpc, ComparesDeploymentWithManifest) {
    TempHome h;
    testing_support::FakeTool(h).deploy();  // node 22.14.0, tool 2026.1.15
    // The second argument of answer() below is the position in this list, so a call added in the
    // middle shifts the checks after it.
    auto r = run_ipc(h, in_turn({call("check_cli_update", {{"manifestJson", manifest("22.14.0", "2026.1.15")}}),
                                 call("check_cli_update", {{"manifestJson", manifest("22.16.0", "2026.2.1")}}),
                                 call("check_cli_update", {{"manifestJson", manifest("22.12.0", "2026.2.1", false)}}),
                                 call("check_cli_update", {{"manifestJson", "{}"}}),
                                 // Blanks around the versions, as the upgrade reads them: nothing is offered again.
                                 call("check_cli_update", {{"manifestJson", manifest(" 22.14.0 ", "\t2026.1.15 ")}})}));
    // Answers are compared as dumped text, which fixes the order of the keys as well as their
    // values. A field added to the answer or moved within it fails here.
    EXPECT_EQ(r.answer("check_cli_update", 0)["ok"].dump(),
              R"({"has_update":false,"components":[],"total_download_size":0})");
    EXPECT_EQ(
        r.answer("check_cli_update", 1)["ok"].dump(),
        R"({"has_update":true,"components":[{"name":"node","current_version":"22.14.0","target_version":"22.16.0",)"
        R"("download_url":"https://cdn.test/base//node.tar.gz","size":100,"sha256":"aa"},{"name":"vostrelk",)"
        R"("current_version":"2026.1.15","target_version":"2026.2.1","download_url":"https://cdn.test/base//t.tar.zst",)"
        R"("size":7,"sha256":"bb"}],"total_download_size":107})");
    // No downgrade of Node.js; the tool is listed even without a package.
    EXPECT_EQ(r.answer("check_cli_update", 2)["ok"].dump(),
              R"({"has_update":true,"components":[{"name":"vostrelk","current_version":"2026.1.15",)"
              R"("target_version":"2026.2.1","download_url":"","size":0,"sha256":""}],"total_download_size":0})");
    // An empty object is valid JSON, so the complaint is about the first required field and points
    // at the closing brace, column 2.
    EXPECT_EQ(r.answer("check_cli_update", 3)["err"],
              "manifest 解析失败: missing field `cdn_base_url` at line 1 column 2");
    EXPECT_EQ(r.answer("check_cli_update", 4)["ok"].dump(),
              R"({"has_update":false,"components":[],"total_download_size":0})");
}

// No tool is deployed into this home, so nothing can be compared: both components are offered
// whatever version the manifest names, and the current version is null rather than an empty
// string.
TEST(CheckCliUpdateIpc, NoDeploymentListsEverything) {
    TempHome h;
    auto r = run_ipc(h, {call("check_cli_update", {{"manifestJson", manifest("22.14.0", "1.0.0")}})});
    auto c = r.answer("check_cli_update")["ok"]["components"];
    ASSERT_EQ(c.size(), 2u);
    EXPECT_TRUE(c[0]["current_version"].is_null());
    EXPECT_EQ(c[1]["name"], "vostrelk");
}

// One private home and one fake peer for each instance, wired together through environment
// variables that the runner gets from the home. A test sets the reply first, then runs the command
// on h, then inspects what the peer received.
struct Vinfo {
    TempHome h;
    HttpPeer peer;
    Vinfo() {
        h.vars["VOSTRELK_VINFO_URL"] = peer.url("/api/vinfo");
        h.vars["VOSTRELK_VINFO_SECRET"] = kKey;
    }
    // Enciphers the plaintext with the shared key, so a case can be written as readable JSON. The
    // default suffix puts a line break after the enciphered text, which the command has to
    // tolerate for the good replies to pass.
    void reply(const std::string& plaintext, int status = 200, const std::string& suffix = "\n") {
        peer.route("/api/vinfo",
                   PeerReply{.status = status, .body = commands::vinfo::aes_ecb_encrypt(plaintext, kKey) + suffix});
    }
    // Only the field "a" can be changed by the caller; it is taken as json so that a test can pass
    // a value the command must reject, such as -1.
    static json args(json a = 701) {
        return {{"s", "vostrelktool-mac-x64"}, {"v", "1.5.2"}, {"a", a}, {"u", 3}, {"p", "pc"}, {"lang", "zh-CN"}};
    }
};

TEST(VinfoIpc, EnciphersTheRequestAndReadsTheReply) {
    Vinfo w;
    // The reply leaves out most fields and adds an unknown one. The answer must fill the gaps with
    // empty strings and zeros and drop "x".
    w.reply(R"({"status":0,"data":{"Version_number":"1.6.0","File_size_int":1024,"md5":"ab","x":1}})");
    auto r = run_ipc(w.h, {call("check_update_vinfo", Vinfo::args())});
    EXPECT_EQ(r.answer("check_update_vinfo")["ok"].dump(),
              R"({"status":0,"data":{"Version_number":"1.6.0","Version_description":"","Pubdate":"","Download_url":"",)"
              R"("Download_silent_url":"","File_size_int":1024,"available":0,"md5":"ab"}})");
    auto reqs = w.peer.requests("/api/vinfo");
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    // Deciphers the body the peer really received, so this checks the wire format: the field order
    // and the numbers staying numbers, not just that something was sent.
    EXPECT_EQ(commands::vinfo::aes_ecb_decrypt(reqs[0].body, kKey).value(),
              R"({"s":"vostrelktool-mac-x64","v":"1.5.2","a":701,"u":3,"p":"pc","lang":"zh-CN"})");
    // Nothing but the message itself: no user agent, content type or accepted types of its own.
    for (const char* name : {"User-Agent", "Content-Type", "Accept"}) EXPECT_FALSE(reqs[0].has_header(name)) << name;
    // The secret must not leak into the runner's diagnostic output.
    EXPECT_EQ(r.stderr_text.find(kKey), std::string::npos);
}

// Each plaintext breaks one rule of the reply: empty text, no status, a size given as a string, an
// explicit null where a missing field would be accepted, and a repeated key. The last case has a
// good body, so only the HTTP status 500 can cause its error.
TEST(VinfoIpc, ErrorCodes) {
    struct Case {
        std::string plaintext;
        int status;
        const char* code;
    } cases[] = {
        {R"({"status":0})", 200, "ok"},
        {"", 200, "JSON_ERROR"},
        {R"({"data":null})", 200, "JSON_ERROR"},
        {R"({"status":0,"data":{"File_size_int":"1024"}})", 200, "JSON_ERROR"},
        {R"({"status":0,"data":{"Pubdate":null}})", 200, "JSON_ERROR"},
        {R"({"status":0,"status":1})", 200, "JSON_ERROR"},
        {R"({"status":0})", 500, "INVALID_RESPONSE"},
    };
    for (const auto& c : cases) {
        // A fresh home and peer for each case, so neither a route nor a recorded request carries
        // over from the case before.
        Vinfo w;
        w.reply(c.plaintext, c.status);
        auto a = run_ipc(w.h, {call("check_update_vinfo", Vinfo::args())}).answer("check_update_vinfo");
        if (std::string(c.code) == "ok") {
            // A reply without "data" is no error; the answer then shows it as null.
            EXPECT_EQ(a["ok"].dump(), R"({"status":0,"data":null})");
        } else {
            EXPECT_EQ(a["err"], c.code) << c.plaintext;
        }
    }
    Vinfo w;
    // Sent without reply(), so the body is not enciphered at all. Text that fails at the base64
    // step is reported under the same code as a failed decryption.
    w.peer.route("/api/vinfo", PeerReply{.body = "not base64!"});
    auto r =
        run_ipc(w.h, in_turn({call("check_update_vinfo", Vinfo::args()), call("check_update_vinfo", Vinfo::args(-1))}));
    EXPECT_EQ(r.answer("check_update_vinfo", 0)["err"], "AES_DECRYPT");
    // The peer still serves the bad body, which would give AES_DECRYPT. Getting an argument error
    // instead shows that -1 is turned down before any reply is deciphered.
    EXPECT_NE(r.answer("check_update_vinfo", 1)["err"].get<std::string>().find("invalid value"), std::string::npos);

    TempHome h;
    h.vars["VOSTRELK_VINFO_URL"] = closed_url("/api/vinfo");
    h.vars["VOSTRELK_VINFO_SECRET"] = kKey;
    // Asks for a direct connection, so that a proxy configured on the test machine can't answer in
    // place of the closed port.
    h.vars["no_proxy"] = "*";
    EXPECT_EQ(run_ipc(h, {call("check_update_vinfo", Vinfo::args())}).answer("check_update_vinfo")["err"], "NETWORK");
    // The address still points at the closed port. The code changes from NETWORK to
    // VINFO_NOT_CONFIGURED, so the secret is checked before a connection is tried.
    h.vars["VOSTRELK_VINFO_SECRET"] = "too-short";
    EXPECT_EQ(run_ipc(h, {call("check_update_vinfo", Vinfo::args())}).answer("check_update_vinfo")["err"],
              "VINFO_NOT_CONFIGURED");
}

// Gives the digest as lower-case hex, 32 characters for the 16 bytes of an MD5. The high half of a
// byte comes first: 0x9a gives index 9 and then index 10, written "9a".
std::string md5_hex(const std::string& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EVP_Digest(data.data(), data.size(), out, &n, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (unsigned i = 0; i < n; ++i) s += {hex[out[i] >> 4], hex[out[i] & 15]};
    return s;
}

json dl(const std::string& url, const std::string& path, const std::string& md5) {
    return call("download_update", {{"url", url}, {"savePath", path}, {"expectedMd5", md5}});
}

std::string upper(std::string s) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char may hold.
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Several downloads run in one process, and a wait after each keeps both the answers and the
// progress events in order. The waits matter for the files too, since three of the downloads write
// to the same path.
TEST(DownloadUpdateIpc, StreamsChecksMd5AndReportsProgress) {
    TempHome h;
    HttpPeer peer;
    const std::uint64_t size = 300 * 1024;
    // 300 KiB in pieces of 16 KiB makes 19 pieces; with 15 ms between them the transfer lasts
    // roughly a quarter of a second, long enough for progress events before the final one.
    peer.route("/app.tar.zst", PeerReply{.generated_size = size, .chunk_bytes = 16 * 1024, .chunk_interval = 15ms});
    peer.route("/chunked", PeerReply{.body = "abc", .chunked = true});
    const auto body = testing_support::pattern_bytes(size);
    // The folders new/dir don't exist yet, so the download has to create them.
    const auto path = (h.home() / "new/dir/app.tar.zst").string();
    const auto p2 = (h.home() / "c.bin").string();
    const json wait{{"wait", true}};
    auto r = run_ipc(
        h, {dl(peer.url("/app.tar.zst"), path, upper(md5_hex(body))), wait,
            dl(peer.url("/chunked"), p2, md5_hex("abc")), wait, dl(peer.url("/chunked"), p2, md5_hex("abc") + " "),
            wait, dl(peer.url("/chunked"), p2, ""), wait, dl(peer.url("/missing"), (h.home() / "none").string(), "x")});
    EXPECT_EQ(r.answer("download_update", 0)["ok"], path);
    EXPECT_EQ(h.read("new/dir/app.tar.zst"), body);
    auto ev = r.events("update-progress");
    ASSERT_GE(ev.size(), 3u);
    // The total is already known in the first event because this reply announces its length. The
    // chunked reply has no length, hence the total of 0 further down.
    EXPECT_EQ(ev[0]["total"], size);
    EXPECT_EQ(ev[0].begin().key(), "downloaded");
    // The first transfer's final event, then the chunked one's with total 0.
    std::vector<json> finals;
    for (const auto& e : ev)
        if (e["percent"] == 100 && e["speed_kbps"] == 0) finals.push_back(e);
    // At least two, not exactly two: the later downloads that fail on the hash also receive their
    // whole body and may add final events of their own.
    ASSERT_GE(finals.size(), 2u);
    EXPECT_EQ(finals[0]["downloaded"], size);
    EXPECT_EQ(finals[1]["total"], 0);
    EXPECT_EQ(r.answer("download_update", 1)["ok"], p2);
    EXPECT_EQ(r.answer("download_update", 2)["err"], "HASH_MISMATCH");
    EXPECT_EQ(r.answer("download_update", 3)["err"], "HASH_MISMATCH");
    // The first download to this path succeeded and left a file there. It must be gone now, so a
    // mismatch does not leave the unverified content behind.
    EXPECT_FALSE(stdfs::exists(p2));
    EXPECT_EQ(r.answer("download_update", 4)["err"], "NETWORK");
    EXPECT_FALSE(stdfs::exists(h.home() / "none"));
}

// Another name planted where the installer goes: the download refuses it and the file it points at
// keeps its content.
TEST(DownloadUpdateIpc, APlantedLinkIsNotFollowed) {
    TempHome h;
    HttpPeer peer;
    peer.route("/app.zip", PeerReply{.body = "installer"});
    h.write("victim.txt", "keep me");
    // 28 characters against the nine of the new body. If the file were written over without being
    // cut to length, the tail of the old content would remain and the last check would fail.
    h.write("own.zip", "an older and longer download");
    const auto victim = h.home() / "victim.txt";
    const auto sym = h.home() / "sym.zip", hard = h.home() / "hard.zip";
    stdfs::create_symlink(victim, sym);
    // A hard link is an ordinary file to any test for symbolic links; only its link count tells
    // that another name shares the content. Both kinds are therefore tried.
    stdfs::create_hard_link(victim, hard);
    auto r = run_ipc(h, {dl(peer.url("/app.zip"), sym.string(), md5_hex("installer")),
                         {{"wait", true}},
                         dl(peer.url("/app.zip"), hard.string(), md5_hex("installer")),
                         {{"wait", true}},
                         dl(peer.url("/app.zip"), (h.home() / "own.zip").string(), md5_hex("installer"))});
    EXPECT_EQ(r.answer("download_update", 0)["err"], "IO_ERROR");
    EXPECT_EQ(r.answer("download_update", 1)["err"], "IO_ERROR");
    EXPECT_EQ(h.read("victim.txt"), "keep me");
    // The refused link is left in place, neither removed nor replaced by a regular file.
    EXPECT_TRUE(stdfs::is_symlink(sym));
    // An earlier download of our own is simply written over.
    EXPECT_EQ(r.answer("download_update", 2)["ok"], (h.home() / "own.zip").string());
    EXPECT_EQ(h.read("own.zip"), "installer");
}

TEST(DownloadUpdateIpc, CancelDeletesTheFile) {
    TempHome h;
    HttpPeer peer;
    // 1 MiB in pieces of 4096 bytes makes 256 pieces, about five seconds at 20 ms each, so the
    // second cancel arrives while the body is still coming.
    peer.route("/slow", PeerReply{.generated_size = 1 << 20, .chunk_bytes = 4096, .chunk_interval = 20ms});
    const auto path = (h.home() / "slow.bin").string();
    auto r = run_ipc(h, {call("cancel_download"),
                         dl(peer.url("/slow"), path, "x"),
                         {{"sleep", 300}},
                         call("cancel_download"),
                         {{"wait", true}}});
    EXPECT_EQ(r.answer("download_update")["err"], "USER_CANCELLED");
    EXPECT_FALSE(stdfs::exists(path));
}

// A cancel reaches a download whose peer has gone silent, and the download started right after
// it neither takes the cancel back nor is cancelled by it.
TEST(DownloadUpdateIpc, ACancelEndsASilentDownloadAndSparesTheNextOne) {
    TempHome h;
    HttpPeer peer;
    // 64 KiB arrive and then nothing more. A cancel noticed only when the next data comes in would
    // not be seen here.
    peer.route("/stall", PeerReply{.generated_size = 1 << 20, .stall_after = 64 * 1024});
    peer.route("/app.zip", PeerReply{.body = "installer"});
    const auto silent = (h.home() / "silent.bin").string(), next = (h.home() / "next.zip").string();
    // There is deliberately no wait between the cancel and the next download, so the second one
    // can start while the first is still being wound up.
    auto r = run_ipc(h, {dl(peer.url("/stall"), silent, "x"),
                         {{"sleep", 300}},
                         call("cancel_download"),
                         dl(peer.url("/app.zip"), next, md5_hex("installer")),
                         {{"wait", true}}});
    // Answers come in the order the downloads end, whichever that is.
    std::multiset<std::string> answers;
    // Each answer is tagged with "ok" or "err" and put in a multiset, which compares the pair
    // without regard to order yet still notices the same answer given twice.
    for (int i = 0; i < 2; ++i) {
        auto a = r.answer("download_update", i);
        answers.insert(a.contains("ok") ? "ok " + a["ok"].get<std::string>() : "err " + a["err"].get<std::string>());
    }
    EXPECT_EQ(answers, (std::multiset<std::string>{"err USER_CANCELLED", "ok " + next}));
    EXPECT_FALSE(stdfs::exists(silent));
    EXPECT_EQ(h.read("next.zip"), "installer");
}

// Both downloaders go through one transfer loop: a peer that goes silent mid-body ends the
// download at the idle limit with the file gone, and while nothing arrives the speed shown
// falls to 0 instead of standing at its last figure.
TEST(DownloadUpdateIpc, SilentPeerEndsAtTheIdleLimitInEitherDownloader) {
    struct Case {
        const char* name;
        std::string command, event, speed_key, error;
    };
    const std::vector<Case> cases{
        {"the application's update", "download_update", "update-progress", "speed_kbps", "NETWORK"},
        {"a deploy download", "download_to_file", "deploy:progress", "speed_kbps",
         "3500 毫秒内未收到任何数据，下载已中止"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome h;
        // The limit shows up again as the number in the expected message of the second case, so
        // change both together. It must also leave time for an event with speed 0 before the
        // download ends.
        h.vars["VK_DOWNLOAD_IDLE_MS"] = "3500";
        HttpPeer peer;
        peer.route(
            "/stall",
            PeerReply{
                .generated_size = 1'000'000, .chunk_bytes = 16 * 1024, .chunk_interval = 40ms, .stall_after = 390'000});
        const auto path = (h.home() / "dl" / "silent.bin").string();
        // The two commands name the target differently and only one takes a hash; the rest of the
        // case is the same for both.
        const json args = c.command == "download_update"
                              ? json{{"url", peer.url("/stall")}, {"savePath", path}, {"expectedMd5", "x"}}
                              : json{{"url", peer.url("/stall")}, {"destPath", path}, {"step", 2}};
        auto r = run_ipc(h, {call(c.command, args)});
        EXPECT_EQ(r.answer(c.command)["err"], c.error) << r.answer(c.command).dump();
        // The folder may be missing or empty, but no partial file may stay in it under any name.
        EXPECT_TRUE(!stdfs::exists(h.home() / "dl") || stdfs::is_empty(h.home() / "dl"));
        const auto ev = r.events(c.event);
        ASSERT_FALSE(ev.empty());
        // A zero counts only after some speed above zero: 0, 0 sets neither flag, while 0, 400, 0
        // sets both. Events sent before the first data can't pass for the fall.
        bool moving = false, fell_to_zero = false;
        for (const auto& e : ev) {
            if (e[c.speed_key].get<double>() > 0)
                moving = true;
            else if (moving)
                fell_to_zero = true;
        }
        EXPECT_TRUE(moving);
        EXPECT_TRUE(fell_to_zero) << testing::PrintToString(ev);
        EXPECT_GT(ev.back()["percent"].get<double>(), 0) << "the silence is shown where the transfer stood";
        EXPECT_LT(ev.back()["percent"].get<double>(), 100);
    }
}

// The running application inside a bundle: a copy of the runner is its executable.
TEST(InstallUpdateIpc, SwapsTheBundleAndLeavesNoOldCopyBehind) {
    TempHome h;
    const auto bundle = h.home() / "Applications" / "Vostrelk.app";
    const auto exe = bundle / "Contents" / "MacOS" / "vostrelk-app";
    stdfs::create_directories(exe.parent_path());
    std::error_code linked;
    // Hard linking saves copying the binary but fails across file systems; the error is caught in
    // a code so that the copy below can take over.
    stdfs::create_hard_link(VK_IPC_RUNNER, exe, linked);  // the swap only moves and unlinks names
    if (linked) stdfs::copy_file(VK_IPC_RUNNER, exe);
    // From here on run_ipc starts the executable inside the bundle, which is how the command finds
    // the bundle it has to replace.
    h.runner = exe.string();
    // Signed by one team, as the stand-in code-signing tool reads it.
    h.write(bundle / "Contents/_CodeSignature/CodeResources", "<plist/>");
    h.write(bundle / "Contents/_CodeSignature/team", "R1V0XEN123");
    const auto installer = h.root() / "update.tar.zst";
    // Builds the update at the same path each time, signed by the given team. Its bundle is called
    // X.app, so the checks also show that the installed bundle keeps the name it had, not the one
    // in the archive.
    auto make_installer = [&](const std::string& team) {
        testing_support::ArchiveBuilder b(testing_support::ArchiveBuilder::Kind::tar_zst);
        b.dir("X.app")
            .file("X.app/Contents/MacOS/vostrelk-app", "new", 0755)
            .file("X.app/Contents/Info.plist", "<plist/>");
        b.file("X.app/Contents/_CodeSignature/CodeResources", "<plist/>")
            .file("X.app/Contents/_CodeSignature/team", team);
        b.write(installer);
    };
    auto left = [&](const stdfs::path& dir) {
        std::vector<std::string> names;
        for (const auto& e : stdfs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        return names;
    };

    // Another team's bundle is refused and the running one stays.
    make_installer("OTHERTEAM9");
    auto refused = run_ipc(h, {call("install_update", {{"filePath", installer.string()}})});
    EXPECT_EQ(refused.answer("install_update")["err"], "INSTALL_FAILED:TEAM_MISMATCH");
    // A refused installer is kept, whereas a successful install below removes it.
    EXPECT_TRUE(stdfs::exists(installer));
    EXPECT_EQ(left(bundle.parent_path()), std::vector<std::string>{"Vostrelk.app"});

    make_installer("R1V0XEN123");
    auto r = run_ipc(h, {call("install_update", {{"filePath", installer.string()}})});
    EXPECT_TRUE(r.answer("install_update")["ok"].is_null()) << r.answer("install_update").dump();
    EXPECT_EQ(r.events("update-before-exit").size(), 1u);
    // Read through the old path: the new executable now stands where the running one was started
    // from.
    EXPECT_EQ(h.read(exe), "new");
    EXPECT_FALSE(stdfs::exists(installer));
    // Neither the old bundle nor the unpacking folder stays, beside the bundle or in the temporary folder.
    EXPECT_EQ(left(h.root() / "tmp"), std::vector<std::string>{});
    EXPECT_EQ(left(bundle.parent_path()), std::vector<std::string>{"Vostrelk.app"});
}

}  // namespace
