// The skills registry client against the fake registry: text helpers, strict records,
// retries, the listing with its fallback, details, readmes and the zip install route.
#include <gtest/gtest.h>

#include <fstream>

#include "commands/pelvask/provider.h"
#include "skills_registry.h"
#include "test_home.h"

namespace provider = commands::pelvask::provider;
namespace stdfs = std::filesystem;
using testing_support::json_reply;
using testing_support::PeerReply;
using testing_support::SkillsRegistry;
using testing_support::TempHome;

namespace {

// A provider on the fake registry that retries without real waiting.
provider::OfficialProvider on(const SkillsRegistry& reg, const std::string& base_suffix = "") {
    // All four addresses point at the fake registry, so none of the routes leaves the machine.
    // `base_suffix` lets a test spoil the end of the API base.
    provider::Settings s;
    s.api_base = reg.api_base() + base_suffix;
    s.query_endpoint = reg.query_url();
    s.download_endpoint = reg.download_url();
    s.site_origin = reg.site_origin();
    s.retry_base = std::chrono::milliseconds(1);
    return provider::OfficialProvider(s.api_base, s);
}

std::vector<std::string> targets(const SkillsRegistry& reg) {
    std::vector<std::string> out;
    // The target is kept as it was sent, still percent-encoded, so the tests can compare the exact
    // escaping.
    for (const auto& r : reg.requests()) out.push_back(r.method + " " + r.target);
    return out;
}

TEST(PelvaskText, EncodeUriComponent) {
    const std::vector<std::pair<std::string, std::string>> cases = {{"a-b_c.d~e", "a-b_c.d~e"},
                                                                    {" ", "%20"},
                                                                    {"a/b", "a%2Fb"},
                                                                    {"é", "%C3%A9"},
                                                                    {"技能", "%E6%8A%80%E8%83%BD"},
                                                                    {"a+b&c=d?", "a%2Bb%26c%3Dd%3F"},
                                                                    {"", ""}};
    // Escaping works on UTF-8 bytes, not characters: `é` is the two bytes C3 A9 and becomes
    // `%C3%A9`. A slash is escaped as well, so a value cannot add a path segment.
    for (const auto& [in, want] : cases) EXPECT_EQ(provider::encode_uri_component(in), want) << in;
}

// The block is removed only when a closing `---` line is found; otherwise the text comes back
// untouched, leading spaces included. Text after the dashes on either marker line goes with the
// block, and so do the blank lines that follow it.
TEST(PelvaskText, StripYamlFrontmatter) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"---\nname: x\n---\n\n# Title\nbody\n", "# Title\nbody\n"},
        {"  \n---\nname: x\n---", ""},
        {"---\nname: x\n--- trailing\n\n\nrest", "rest"},
        {"---\r\nname: x\r\n---\r\nrest", "rest"},
        {"  # No front matter\n", "  # No front matter\n"},
        {"  ---\nname: x\nno closing line\n", "  ---\nname: x\nno closing line\n"},
        {"---name: inline\n---\nrest", "rest"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(provider::strip_yaml_frontmatter(in), want) << in;
}

// Only a whole number of seconds counts, with an optional plus sign. A date, a negative number or
// one too large for 64 bits gives nothing, which leaves the caller to its own delay.
TEST(PelvaskText, RetryAfterAndCounts) {
    EXPECT_EQ(provider::retry_after_seconds("5"), 5u);
    EXPECT_EQ(provider::retry_after_seconds("+7"), 7u);
    EXPECT_EQ(provider::retry_after_seconds("Wed, 21 Oct 2015 07:28:00 GMT"), std::nullopt);
    EXPECT_EQ(provider::retry_after_seconds(""), std::nullopt);
    EXPECT_EQ(provider::retry_after_seconds("-1"), std::nullopt);
    EXPECT_EQ(provider::retry_after_seconds("99999999999999999999999"), std::nullopt);
    // Fractions are cut off, not rounded, and values outside the range stop at its ends: -3
    // becomes 0, and 1e20 becomes the largest 64-bit number.
    EXPECT_EQ(provider::saturating_u64(1234.9), 1234u);
    EXPECT_EQ(provider::saturating_u64(-3), 0u);
    EXPECT_EQ(provider::saturating_u64(1e20), 18446744073709551615u);
}

TEST(PelvaskRecords, SearchResponseIsStrictAndWrittenWithEveryKey) {
    // Strict does not mean closed: the unknown keys `tags` and `extra` are accepted and then
    // dropped from the output.
    auto ok = provider::decode_search_response(
        R"({"results":[{"slug":"a","score":3,"downloadCount":0,"tags":["x"]}],"nextCursor":null,"extra":1})");
    ASSERT_TRUE(ok) << ok.error();
    // Absent optional fields are written as null, and the score 3 comes out as 3.0 because it is
    // held as a floating-point number. The comparison is on text, so the order of the keys counts
    // too.
    EXPECT_EQ(ok->to_json().dump(),
              R"({"results":[{"slug":"a","displayName":null,"summary":null,"version":null,"score":3.0,)"
              R"("updatedAt":null,"downloadCount":0,"author":null}],"nextCursor":null})");
    // Counts must be whole and non-negative here, so 12.5 is refused, while the listing route cuts
    // 1234.9 down to 1234.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {R"({"results":[{"slug":"a"},{"displayName":"b"}]})", "missing field `slug` at `results[1]`"},
        {R"({"results":[{"slug":"a","downloadCount":12.5}]})", "expected u64"},
        {R"({"results":[{"slug":"a","downloadCount":-1}]})", "expected u64"},
        {R"({"results":[{"slug":"a","downloadCount":"12"}]})", "expected u64"},
        {R"({"results":[{"slug":"a","slug":"b"}]})", "duplicate field `slug`"},
        {R"({"nextCursor":"c"})", "missing field `results`"},
        {R"([])", "expected struct SearchResponse"},
    };
    for (const auto& [body, want] : bad) {
        auto r = provider::decode_search_response(body);
        ASSERT_FALSE(r) << body;
        // Looks for the cause anywhere in the message, so text around it may vary.
        EXPECT_NE(r.error().find(want), std::string::npos) << body << " -> " << r.error();
    }
}

TEST(PelvaskRecords, ListingResponseAndBrowseOptions) {
    // A detail answer may be empty, but a listing value needs both `hasMore` and `page`; each of
    // the next two bodies lacks one of them.
    EXPECT_TRUE(provider::decode_detail_response("{}"));
    EXPECT_FALSE(provider::decode_query_response(R"({"status":"success","value":{"page":[]}})"));
    EXPECT_FALSE(provider::decode_query_response(R"({"status":"success","value":{"hasMore":false}})"));
    auto other =
        provider::decode_query_response(R"({"status":"success","value":{"hasMore":true,"page":[],"cursor":"x"}})");
    ASSERT_TRUE(other);
    // The key `cursor` is not the one that is read, so no next cursor is set even though `hasMore`
    // is true.
    EXPECT_EQ(other->value->next_cursor, std::nullopt);

    auto stars = provider::BrowseOptions::from_json(json::parse(R"({"sort":"stars"})"));
    ASSERT_TRUE(stars);
    EXPECT_EQ(stars->sort, provider::SortField::stars);
    // Flags that are left out count as false. An explicit null is not the same as leaving one out
    // and is refused below.
    EXPECT_FALSE(stars->highlighted_only);
    EXPECT_FALSE(stars->non_suspicious_only);
    auto name = provider::BrowseOptions::from_json(json::parse(R"({"sort":"name"})"));
    ASSERT_FALSE(name);
    EXPECT_EQ(name.error(), "unknown variant `name`, expected one of `downloads`, `stars`, `updatedAt`");
    EXPECT_FALSE(provider::BrowseOptions::from_json(json::parse(R"({"highlightedOnly":null})")));

    // The body is compared as text, which fixes the order of the keys. The slash in the cursor
    // stays as it is, because this is JSON and not a URL.
    EXPECT_EQ(
        provider::listing_request(5, *stars, std::string("a/b")).to_json().dump(),
        R"({"path":"skills:listPublicPageV4","format":"convex_encoded_json","args":[{"cursor":"a/b","dir":"desc",)"
        R"("highlightedOnly":false,"nonSuspiciousOnly":false,"numItems":5,"sort":"stars"}]})");
}

TEST(PelvaskProvider, SearchAddressesPagingAndErrors) {
    SkillsRegistry reg;
    // A single scripted reply answers all three searches that follow; the fake registry repeats
    // the last one of its list.
    reg.search({json_reply(R"({"results":[{"slug":"cat"}],"nextCursor":"n2"})")});
    // The slashes at the end of the base must be dropped, or the targets below would start with
    // `/api/v1///`.
    auto p = on(reg, "///");
    // The query is sent with its spaces, as `%20cat%20`, and a missing limit becomes 24.
    auto r = p.search(" cat ", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->next_cursor, "n2");
    // Limits of 0 and 1000 go out as given: the client neither treats 0 as missing nor caps a
    // large value.
    ASSERT_TRUE(p.search("x", 0, std::string("a/b"), std::nullopt));
    ASSERT_TRUE(p.search("x", 1000, std::nullopt, std::nullopt));
    EXPECT_EQ(targets(reg), (std::vector<std::string>{"GET /api/v1/search?q=%20cat%20&limit=24",
                                                      "GET /api/v1/search?q=x&limit=0&cursor=a%2Fb",
                                                      "GET /api/v1/search?q=x&limit=1000"}));
    const auto head = reg.requests().front();
    EXPECT_EQ(head.header("User-Agent"), "VostrelkTool/1.0");

    reg.search({json_reply(R"({"results":[{"nope":1}]})")});
    auto bad = p.search("x", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(bad);
    // `rfind` with position 0 is a test for the prefix; what follows is the decoder's own message.
    EXPECT_EQ(bad.error().rfind("解析搜索结果失败: ", 0), 0u) << bad.error();
}

TEST(PelvaskProvider, RetriesOnlyWhatMayPass) {
    SkillsRegistry reg;
    auto p = on(reg);
    struct Case {
        std::vector<PeerReply> replies;
        // Counts the first attempt too, so 4 means one request and three retries.
        std::size_t requests;
        std::string error;  // empty: success
    };
    PeerReply later = json_reply("{}", 429);
    later.headers = {{"Retry-After", "0"}};
    PeerReply dated = json_reply("{}", 429);
    // A date cannot be read as seconds, so the client falls back to its own delay, here based on 1
    // ms, and the retry still happens.
    dated.headers = {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}};
    // 503, 500, 429 and even 302 are tried again, while 404 ends the search at once. When the
    // attempts run out, the error names the last status.
    const std::vector<Case> cases = {
        {{json_reply("", 503)}, 4, "搜索请求返回 HTTP 503 Service Unavailable"},
        {{json_reply("", 404)}, 1, "搜索请求返回 HTTP 404 Not Found"},
        {{later, json_reply(R"({"results":[]})")}, 2, ""},
        {{dated, json_reply("", 500), json_reply(R"({"results":[]})")}, 3, ""},
        {{json_reply("", 302), json_reply(R"({"results":[]})")}, 2, ""},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string path = "/api/v1/search";
        reg.search(cases[i].replies);
        // The fake registry keeps its log across the cases, so each case compares the count before
        // and after its own search.
        const auto before = reg.requests(path).size();
        auto r = p.search("q" + std::to_string(i), std::nullopt, std::nullopt, std::nullopt);
        EXPECT_EQ(reg.requests(path).size() - before, cases[i].requests) << i;
        if (cases[i].error.empty()) {
            EXPECT_TRUE(r) << i << ": " << r.error();
        } else {
            ASSERT_FALSE(r) << i;
            EXPECT_EQ(r.error(), cases[i].error);
        }
    }
    // A refused connection gives no status to report, so the message takes the transport prefix
    // instead of an HTTP line.
    provider::OfficialProvider refused("http://127.0.0.1:" + std::to_string(testing_support::closed_port()));
    auto r = refused.search("x", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind("请求失败: ", 0), 0u) << r.error();
}

TEST(PelvaskProvider, ARegistryOffTheNetworkIsATransportFailureUntilItIsBack) {
    SkillsRegistry reg;
    auto p = on(reg);
    reg.search({json_reply(R"({"results":[]})")});
    reg.peer().set_offline(true);
    // A search and the listing of an empty query alike (its REST fallback cannot be reached either).
    for (const char* query : {"x", ""}) {
        auto down = p.search(query, std::nullopt, std::nullopt, std::nullopt);
        ASSERT_FALSE(down) << query;
        EXPECT_EQ(down.error().rfind("请求失败: ", 0), 0u) << down.error();
    }
    // The failed attempts did not reach the registry's log, which is why the single search after
    // the return counts as exactly one request.
    EXPECT_TRUE(reg.requests().empty());
    reg.peer().set_offline(false);
    EXPECT_TRUE(p.search("x", std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(reg.requests("/api/v1/search").size(), 1u);
}

TEST(PelvaskProvider, BrowseListsThePageAndFallsBackToRest) {
    SkillsRegistry reg;
    auto p = on(reg);
    // The second entry has no `skill` and is left out instead of failing the page. The author is
    // the owner's display name, `D`, with the handle as fallback, `h2`. Fractional numbers are
    // cut, so 1700.5 gives 1700.
    const std::string page = R"([
      {"skill":{"slug":"a","displayName":"A","summary":"s","updatedAt":1700.5,"stats":{"downloads":1234.9,"stars":3}},
       "latestVersion":{"version":"1.0.0","license":"MIT"},"owner":{"handle":"h","displayName":"D"}},
      {"latestVersion":{"version":"2"}},
      {"skill":{"slug":"b"},"owner":{"handle":"h2"}}])";
    // The replies are used in order. The first says that no more pages follow, so its cursor must
    // not reach the caller; the second says that more follow, and its cursor `c2` does.
    reg.listing({json_reply(testing_support::listing_body(page, false, "ignored")),
                 json_reply(testing_support::listing_body("[]", true, "c2"))});
    // A query of spaces counts as empty and goes to the listing. The limit 7 becomes `numItems`,
    // and the cursor is passed on in the body.
    auto r = p.search("   ", 7, std::string("a/b"), provider::BrowseOptions{.sort = provider::SortField::updated_at});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(
        r->to_json().dump(),
        R"({"results":[{"slug":"a","displayName":"A","summary":"s","version":"1.0.0","score":null,)"
        R"("updatedAt":1700,"downloadCount":1234,"author":"D"},{"slug":"b","displayName":null,"summary":null,)"
        R"("version":null,"score":null,"updatedAt":null,"downloadCount":null,"author":"h2"}],"nextCursor":null})");
    const auto sent = reg.requests("/api/query").at(0);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.body,
              R"({"path":"skills:listPublicPageV4","format":"convex_encoded_json","args":[{"cursor":"a/b",)"
              R"("dir":"desc","highlightedOnly":false,"nonSuspiciousOnly":false,"numItems":7,"sort":"updatedAt"}]})");
    EXPECT_EQ(sent.header("Convex-Client"), "npm-1.34.1");
    // The listing presents itself as a browser, with matching origin and language headers, whereas
    // the REST search sends the tool's own User-Agent.
    EXPECT_EQ(sent.header("User-Agent"), provider::kBrowserUserAgent);
    EXPECT_EQ(sent.header("Origin"), reg.site_origin());
    EXPECT_EQ(sent.header("Referer"), reg.site_origin() + "/");
    EXPECT_EQ(sent.header("Accept-Language"), "zh-CN,zh;q=0.9,en-US;q=0.8,en;q=0.7");
    EXPECT_EQ(sent.header("DNT"), "1");
    EXPECT_EQ(p.search("", std::nullopt, std::nullopt, std::nullopt)->next_cursor, "c2");

    // A failed listing goes to the REST search for "search"; when that fails too, the registry could not be
    // read and the search says so (an empty page would read as a registry without skills).
    reg.listing({json_reply(R"({"status":"error"})")});
    reg.search({json_reply("", 500)});
    auto failed = p.search("", 9, std::string("cur"), std::nullopt);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "搜索请求返回 HTTP 500 Internal Server Error");
    // Four requests are the first attempt and three retries of the 500; the searches that the
    // listing answered made none.
    EXPECT_EQ(reg.requests("/api/v1/search").size(), 4u);
    // The limit is carried over to the fallback but the cursor `cur` is not, since it belongs to
    // the listing.
    EXPECT_EQ(reg.requests("/api/v1/search").back().target, "/api/v1/search?q=search&limit=9");
    reg.search({json_reply(R"({"results":[{"slug":"fallback"}]})")});
    // A missing value, text that is not JSON and a null value each count as a failed listing, even
    // where the status says success.
    for (const char* listing : {R"({"status":"success"})", "not json", R"({"status":"success","value":null})"}) {
        reg.listing({json_reply(listing)});
        auto fb = p.search("", std::nullopt, std::nullopt, std::nullopt);
        ASSERT_TRUE(fb && fb->results.size() == 1) << listing;
        EXPECT_EQ(fb->results[0].slug, "fallback");
    }
}

TEST(PelvaskProvider, DetailAndReadme) {
    SkillsRegistry reg;
    auto p = on(reg);
    // The counts are clamped rather than refused: -3 downloads become 0, and 1e20 stars become the
    // largest 64-bit number.
    reg.detail(
        "a b",
        {json_reply(R"({"skill":{"slug":"a b","stats":{"downloads":-3,"stars":1e20}},"owner":{"handle":"h"}})")});
    auto d = p.get_detail("a b");
    ASSERT_TRUE(d) << d.error();
    // The slug is escaped in the request but stands unescaped in `pelvaskUrl`, so the two forms
    // must not be mixed up.
    EXPECT_EQ(d->to_json().dump(), R"({"slug":"a b","displayName":null,"summary":null,"author":"h","license":null,)"
                                   R"("downloadCount":0,"stars":18446744073709551615,"version":null,"pelvaskUrl":")" +
                                       reg.site_origin() + R"(/skills/a b"})");
    EXPECT_EQ(reg.requests().back().target, "/api/v1/skills/a%20b");
    // An answer without a skill still gives a detail: the slug comes from the argument and the
    // other fields are null.
    reg.detail("none", {json_reply("{}")});
    EXPECT_EQ(p.get_detail("none")->to_json().dump(),
              R"({"slug":"none","displayName":null,"summary":null,"author":null,"license":null,"downloadCount":null,)"
              R"("stars":null,"version":null,"pelvaskUrl":")" +
                  reg.site_origin() + R"(/skills/none"})");
    EXPECT_EQ(p.get_detail("missing").error(), "获取详情返回 HTTP 404 Not Found");
    // Leaving out `skill` is allowed, but a skill that is present must have its slug.
    reg.detail("bad", {json_reply(R"({"skill":{"displayName":"x"}})")});
    EXPECT_EQ(p.get_detail("bad").error().rfind("解析详情失败: ", 0), 0u);

    // The readme goes through the front matter step, so the caller gets the text from the title
    // on.
    reg.file("a", {json_reply("---\nname: a\n---\n\n# A\n")});
    EXPECT_EQ(p.get_readme("a").value_or(""), "# A\n");
    EXPECT_EQ(reg.requests().back().target, "/api/v1/skills/a/file?path=SKILL.md");
    reg.file("b", {json_reply("", 500)});
    EXPECT_EQ(p.get_readme("b").error(), "获取 SKILL.md 返回 HTTP 500 Internal Server Error");
    // These bytes are not valid UTF-8. The request itself succeeds, and the failure is reported as
    // one of reading the answer.
    reg.file("c", {json_reply("\xff\xfe")});
    EXPECT_EQ(p.get_readme("c").error().rfind("读取响应失败: ", 0), 0u);
}

// ---- the zip route -------------------------------------------------------------

struct InstallWorld {
    // The order of the members matters: `p` is built from `reg`, and `skills` from `home`, so both
    // sources must be declared first.
    TempHome home;
    SkillsRegistry reg;
    provider::OfficialProvider p = on(reg);
    stdfs::path skills = home.home() / ".vostrelk/workspace/skills";
    // The provider gets no home path in its settings, so the process itself has to be pointed at
    // the temporary home before an install runs.
    InstallWorld() { home.apply_to_process(); }
    // Lists what an unfinished install could leave behind: hidden entries and `pelvask_skill_`
    // names, both in the temporary folder and beside the installed skills. Either folder may not
    // exist yet, and iterating a missing one would throw.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        for (const auto& dir : {home.root() / "tmp", skills})
            if (stdfs::exists(dir))
                for (const auto& e : stdfs::directory_iterator(dir))
                    if (e.path().filename().string().front() == '.' ||
                        e.path().filename().string().rfind("pelvask_skill_", 0) == 0)
                        out.push_back(e.path().filename().string());
        return out;
    }
};

std::string slurp(const stdfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A file that cannot be opened reads as an empty string, so comparing with expected text also
    // proves that the file is there.
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(PelvaskInstall, ReplacesTheSkillFolderWhole) {
    InstallWorld w;
    stdfs::create_directories(w.skills / "my skill");
    // The new archive has no such file, so its absence afterwards shows that the folder was
    // replaced and not merged.
    std::ofstream(w.skills / "my skill/stale.txt") << "old";
    w.reg.download({PeerReply{.body = testing_support::skill_zip({{"SKILL.md", "# S"}, {"lib/run.sh", "x"}})}});
    auto r = w.p.download_and_install("my skill");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, (w.skills / "my skill").string());
    EXPECT_EQ(slurp(w.skills / "my skill/SKILL.md"), "# S");
    EXPECT_EQ(slurp(w.skills / "my skill/lib/run.sh"), "x");
    EXPECT_FALSE(stdfs::exists(w.skills / "my skill/stale.txt"));
    EXPECT_TRUE(w.leftovers().empty());
    const auto sent = w.reg.requests("/api/v1/download").at(0);
    // The slug is escaped in the query, while the folder on disk keeps its space.
    EXPECT_EQ(sent.target, "/api/v1/download?slug=my%20skill");
    EXPECT_EQ(sent.header("User-Agent"), provider::kBrowserUserAgent);
    EXPECT_EQ(sent.header("Referer"), w.reg.site_origin() + "/");
    // The download shares the browser headers of the listing, but not the client header that
    // belongs to the query endpoint.
    EXPECT_FALSE(sent.has_header("Convex-Client"));
}

TEST(PelvaskInstall, DamagedOrHostileArchivesLeaveTheInstalledSkill) {
    InstallWorld w;
    stdfs::create_directories(w.skills / "s");
    // The installed copy must survive each failure below, so an archive may take its place only
    // after it has been read and unpacked completely.
    std::ofstream(w.skills / "s/SKILL.md") << "kept";
    struct Case {
        PeerReply reply;
        std::string prefix;
    };
    // Each stage fails in turn: status, zip format, unpacking and transfer. The third archive has
    // a good `SKILL.md` before the entry that climbs out, and still none of it may be installed.
    // In the last case the peer breaks off after 10 of 64 bytes.
    const std::vector<Case> cases = {
        {PeerReply{.status = 404}, "下载返回 HTTP 404 Not Found"},
        {PeerReply{.body = "not a zip at all"}, "解析 zip 文件失败: "},
        {PeerReply{.body = testing_support::skill_zip({{"SKILL.md", "new"}, {"../escape.txt", "x"}})},
         "解压 zip 失败: "},
        {PeerReply{.body = testing_support::skill_zip({{"/abs.txt", "x"}})}, "解压 zip 失败: "},
        {PeerReply{.body = std::string(64, 'z'), .abort_after = 10}, "读取下载内容失败: "},
    };
    for (const auto& c : cases) {
        w.reg.download({c.reply});
        auto r = w.p.download_and_install("s");
        ASSERT_FALSE(r) << c.prefix;
        EXPECT_EQ(r.error().rfind(c.prefix, 0), 0u) << r.error();
        EXPECT_EQ(slurp(w.skills / "s/SKILL.md"), "kept") << c.prefix;
        EXPECT_TRUE(w.leftovers().empty()) << c.prefix;
    }
    // From a folder inside `skills`, `../escape.txt` would land in `skills` itself; the next check
    // covers one level higher.
    EXPECT_FALSE(stdfs::exists(w.skills / "escape.txt"));
    EXPECT_FALSE(stdfs::exists(w.skills.parent_path() / "escape.txt"));

    provider::Settings small = w.p.settings();
    // Even an empty zip takes 22 bytes, so a limit of 8 is exceeded by any archive. It is reported
    // as a failed read, before the zip is parsed.
    small.max_archive_bytes = 8;
    provider::OfficialProvider capped(small.api_base, small);
    w.reg.download({PeerReply{.body = testing_support::skill_zip({{"SKILL.md", "# S"}})}});
    auto big = capped.download_and_install("s");
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().rfind("读取下载内容失败: ", 0), 0u) << big.error();
}

TEST(PelvaskInstall, SlugsThatAreNoFolderNameAreRefusedBeforeAnything) {
    InstallWorld w;
    // The explicit length 3 keeps the zero byte inside the last slug; built from the literal
    // alone, it would end after `a` and be a valid name.
    for (const std::string& slug : std::vector<std::string>{"", ".", "..", "a/b", "../x", std::string("a\0b", 3)}) {
        auto r = w.p.download_and_install(slug);
        ASSERT_FALSE(r) << slug;
        EXPECT_EQ(r.error().rfind("无效的 skill 标识", 0), 0u) << r.error();
    }
    // The refusal comes before any request and before the skills folder is created, so a bad slug
    // leaves no trace.
    EXPECT_TRUE(w.reg.requests().empty());
    EXPECT_FALSE(stdfs::exists(w.skills));
}

TEST(PelvaskInstall, WorkspaceFromConfigurationAndPlainFileInTheWay) {
    InstallWorld w;
    const auto ws = w.home.root() / "ws";
    // The skills go into a `skills` folder below the configured workspace, not straight into the
    // workspace.
    w.home.write(".vostrelk/vostrelk.json", R"({"agents":{"defaults":{"workspace":")" + ws.string() + R"("}}})");
    w.reg.download({PeerReply{.body = testing_support::skill_zip({{"SKILL.md", "# S"}})}});
    ASSERT_TRUE(w.p.download_and_install("s"));
    EXPECT_TRUE(stdfs::exists(ws / "skills/s/SKILL.md"));
    std::ofstream(ws / "skills/file") << "plain";
    // A plain file under the skill's name is not removed to make room: the install fails at
    // clearing the old folder and the file keeps its content.
    auto r = w.p.download_and_install("file");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind("清理已有 skill 目录失败: ", 0), 0u) << r.error();
    EXPECT_EQ(slurp(ws / "skills/file"), "plain");

    // A workspace that is not a string is ignored, and the default below the home folder is used.
    // The same provider object picks up the change, so the configuration is read at each install
    // and not kept from construction.
    w.home.write(".vostrelk/vostrelk.json", R"({"agents":{"defaults":{"workspace":5}}})");
    ASSERT_TRUE(w.p.download_and_install("s"));
    EXPECT_TRUE(stdfs::exists(w.skills / "s/SKILL.md"));
}

}  // namespace
