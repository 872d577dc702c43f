/*
 * Turns paths into bytes and MIME types through an in-memory asset table, and checks what comes
 * back. Fixture compresses its files with brotli, keeps the streams and lists them as entries from
 * which a table is built on request. The parameterised cases ask serve_asset for one path each,
 * against one fixture shared by the whole run; the remaining tests build a small fixture of their
 * own or query the table's get directly. Each table is used while the fixture it came from is
 * still alive, and that order should be kept.
 */
#include "desktop/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The buffer starts at the encoder's worst case plus 64 bytes. BrotliEncoderCompress reads n as
// the capacity and writes the real length back into it, so without the final resize the stream
// would end in NUL padding. The check is EXPECT_TRUE because ASSERT_TRUE needs a function that
// returns void.
std::string brotli(const std::string& in, int quality = 9) {
    std::size_t n = BrotliEncoderMaxCompressedSize(in.size()) + 64;
    std::string out(n, '\0');
    EXPECT_TRUE(BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                                      reinterpret_cast<const uint8_t*>(in.data()), &n,
                                      reinterpret_cast<uint8_t*>(out.data())));
    out.resize(n);
    return out;
}

// Built with their lengths: a literal alone ends at its first NUL, and WebP's size field holds three.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "png body";
// Twelve bytes: the RIFF tag, a four-byte little-endian size and the WEBP tag.
const std::string kWebp = std::string("RIFF\x10\x00\x00\x00WEBP", 12) + "VP8 body";

// A small front end: the table owns its compressed streams.
struct Fixture {
    std::map<std::string, std::string> streams;
    std::vector<desktop::AssetEntry> entries;
    // Values in raw are stored as they stand, which lets a case plant a stream that does not
    // decode.
    explicit Fixture(const std::map<std::string, std::string>& files,
                     const std::map<std::string, std::string>& raw = {}) {
        for (const auto& [k, v] : files) streams[k] = brotli(v);
        for (const auto& [k, v] : raw) streams[k] = v;
        // Entries are listed after both maps are merged, so a path given in both yields one entry
        // holding the raw bytes.
        for (const auto& [k, v] : streams) entries.push_back({k, v});
    }
    desktop::AssetTable table() const { return desktop::AssetTable(entries); }
};

const Fixture& front_end() {
    // The second map bypasses compression: /broken.js is no valid stream, and /cut.css keeps the
    // first 6 bytes of a stream for 5004 bytes of text. /assets/renamed.png holds WebP bytes under
    // a PNG name on purpose.
    static const Fixture f({{"/index.html", "<!doctype html><div id=root></div>"},
                            {"/assets/index-abc.css", "body{}"},
                            {"/assets/index-abc.js", "console.log(1)"},
                            {"/assets/ai-logos/azure-foundry.svg", "<svg/>"},
                            {"/logo.png", kPng},
                            {"/assets/lmstudio.webp", kWebp},
                            {"/assets/renamed.png", kWebp},
                            {"/docs.html", "docs page"},
                            {"/guide/index.html", "guide page"},
                            {"/\xEF\xBF\xBD", "replacement"}},
                           {{"/broken.js", "\x1b\xff\xff\xff garbage"},
                            {"/cut.css", brotli(std::string(5000, 'x') + "tail").substr(0, 6)}});
    return f;
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores.
struct ServeCase {
    const char* name;
    const char* path;
    std::string_view body;  // the images' bytes hold NULs
    const char* mime;
};

class ServeAsset : public ::testing::TestWithParam<ServeCase> {};

TEST_P(ServeAsset, FollowsTheLookupChain) {
    auto c = GetParam();
    auto t = front_end().table();
    auto r = desktop::serve_asset(t, c.path);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->bytes, c.body);
    EXPECT_EQ(r->mime, c.mime);
}

// Must stay equal to the text front_end stores under /index.html, since the fallback cases compare
// against it.
const char* kIndex = "<!doctype html><div id=root></div>";

// The views of kPng and kWebp point into namespace-scope strings that live for the whole run. For
// the escaped paths, %2D decodes to a hyphen, while %FF decodes to a byte that is not valid UTF-8
// and is looked up as U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServeAsset,
    ::testing::Values(ServeCase{"root_empty", "", kIndex, "text/html"},
                      ServeCase{"root_slash", "/", kIndex, "text/html"},
                      ServeCase{"page", "/index.html", kIndex, "text/html"},
                      ServeCase{"style_sheet", "/assets/index-abc.css", "body{}", "text/css"},
                      ServeCase{"script", "/assets/index-abc.js", "console.log(1)", "text/javascript"},
                      ServeCase{"trailing_slash", "/assets/index-abc.css/", "body{}", "text/css"},
                      ServeCase{"route_falls_back_to_the_page", "/dashboard", kIndex, "text/html"},
                      ServeCase{"html_suffix", "/docs", "docs page", "text/html"},
                      ServeCase{"folder_index", "/guide", "guide page", "text/html"},
                      ServeCase{"percent_escaped_hyphen", "/assets/ai-logos/azure%2Dfoundry.svg", "<svg/>",
                                "image/svg+xml"},
                      ServeCase{"png_by_magic", "/logo.png", kPng, "image/png"},
                      ServeCase{"webp_by_magic", "/assets/lmstudio.webp", kWebp, "image/webp"},
                      ServeCase{"magic_outranks_the_extension", "/assets/renamed.png", kWebp, "image/webp"},
                      ServeCase{"invalid_utf8_becomes_replacement", "/%FF", "replacement", "application/octet-stream"},
                      ServeCase{"malformed_stream_counts_as_absent", "/broken.js", kIndex, "text/html"},
                      ServeCase{"truncated_stream_counts_as_absent", "/cut.css", kIndex, "text/html"},
                      ServeCase{"traversal_is_only_a_key", "/../../etc/passwd", kIndex, "text/html"},
                      ServeCase{"keys_are_case_sensitive", "/LOGO.PNG", kIndex, "text/html"},
                      ServeCase{"query_is_not_part_of_the_key", "/logo.png?x=1", kIndex, "text/html"}),
    [](const auto& i) { return std::string(i.param.name); });

// With no /index.html the last fallback is gone too. The message names the path without its
// leading slash.
TEST(ServeAsset, WithoutAnIndexPageAMissingPathIsAnError) {
    Fixture f(std::map<std::string, std::string>{{"/a.js", "x"}});
    auto r = desktop::serve_asset(f.table(), "/nope");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "asset not found: nope");
}

TEST(AssetTable, LargeStoredImageDecodesToItsExactSize) {
    // Noise does not compress: the encoder stores it as uncompressed meta-blocks.
    std::string noise(1'745'068, '\0');
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (auto& ch : noise) ch = static_cast<char>(rng());
    Fixture f(std::map<std::string, std::string>{{"/logo.png", noise}});
    auto bytes = f.table().get("/logo.png");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), 1'745'068u);
    EXPECT_EQ(*bytes, noise);
}

// get has none of serve_asset's fallbacks: a shorter key, a longer one and one without the leading
// slash all miss.
TEST(AssetTable, LookupComparesWholeKeys) {
    auto t = front_end().table();
    EXPECT_TRUE(t.get("/index.html"));
    EXPECT_FALSE(t.get("/index.htm"));
    EXPECT_FALSE(t.get("/index.html2"));
    EXPECT_FALSE(t.get("index.html"));
}

}  // namespace
