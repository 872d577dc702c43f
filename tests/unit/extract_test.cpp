// The contained extractor against ordinary and hostile tar and zip archives.
#include "core/extract.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "archive_builder.h"
#include "test_home.h"

namespace stdfs = std::filesystem;
using testing_support::ArchiveBuilder;
using vk::extract::Format;

namespace {

// Gives a test its own destination and, beside it, a folder that extraction must not touch; from
// inside dest the latter is "../outside". The home is declared first because members are
// initialised in order and both paths are built from its root.
struct Dirs {
    testing_support::TempHome h;
    stdfs::path dest = h.root() / "dest";
    stdfs::path outside = h.root() / "outside";
    Dirs() {
        stdfs::create_directories(dest);
        stdfs::create_directories(outside);
    }
    stdfs::path archive(const char* name) const { return h.root() / name; }
    // Error texts name the destination with its links resolved, so expected messages are built
    // from this path and not from dest, which may itself be reached through a link.
    std::string real_dest() const { return stdfs::canonical(dest).string(); }
    bool outside_empty() const { return stdfs::is_empty(outside); }
};

// lstat reads a link itself and not its target. The mask keeps the set-user-id, set-group-id and
// sticky bits, so a file left at 04755 would not pass for 0755.
unsigned mode_of(const stdfs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// Opening follows links, so reading a link gives its target's content. A missing file reads as an
// empty string, which is why the expected contents in these tests are not empty.
std::string slurp(const stdfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Extract, TarGzKeepsLayoutModesTimesAndInnerLinks) {
    Dirs d;
    auto a = d.archive("node.tar.gz");
    // bin/ is listed as 0555 before the files inside it; setting that mode at once would keep an
    // ordinary user from writing them. The three plain files carry one special bit each (04000,
    // 02000, 01000), and the checks below expect all three to be gone.
    ArchiveBuilder(ArchiveBuilder::Kind::tar_gz)
        .dir("node-v1/", 0755)
        .dir("node-v1/bin/", 0555)
        .file("node-v1/bin/node", "#!bin", 04755, 1600000000)
        .file("node-v1/lib/x.js", "x", 02644)
        .symlink("node-v1/bin/npm", "../lib/x.js")
        .hardlink("node-v1/lib/y.js", "node-v1/lib/x.js")
        .file("./loose", "l", 01644)
        .write(a);
    auto r = vk::extract::extract_file(a, d.dest, {.compression = vk::extract::Compression::gzip});
    ASSERT_TRUE(r) << r.error().message;
    // Top-level names come in order of first appearance and without repeats: six entries lie at or
    // under node-v1 yet it is listed once, and "./loose" loses its "./".
    EXPECT_EQ(r->top_level, (std::vector<std::string>{"node-v1", "loose"}));
    auto bin = d.dest / "node-v1/bin";
    EXPECT_EQ(mode_of(bin / "node"), 0755u);  // set-user-id dropped
    EXPECT_EQ(mode_of(d.dest / "node-v1/lib/x.js"), 0644u);
    EXPECT_EQ(mode_of(d.dest / "loose"), 0644u);
    EXPECT_EQ(mode_of(bin), 0555u);  // folder mode applied after its content was written
    EXPECT_EQ(stdfs::last_write_time(bin / "node").time_since_epoch().count() != 0, true);
    struct stat st {};
    ::stat((bin / "node").c_str(), &st);
    EXPECT_EQ(st.st_mtime, 1600000000);
    // The target is stored as the archive wrote it, not resolved. Reading through it then goes
    // from bin/ up to lib/x.js, which shows that the link works in place.
    EXPECT_EQ(stdfs::read_symlink(bin / "npm"), "../lib/x.js");
    EXPECT_EQ(slurp(bin / "npm"), "x");
    // A count of 2 means y.js and x.js are one file on disk; a copy would have a count of 1.
    EXPECT_EQ(stdfs::hard_link_count(d.dest / "node-v1/lib/y.js"), 2u);
    // Deleting an entry needs write permission on the folder that holds it, so bin gets its owner
    // bits back before the temporary tree is cleared.
    stdfs::permissions(bin, stdfs::perms::owner_all, stdfs::perm_options::add);
}

TEST(Extract, WritableByOthersInTheArchiveIsOwnerWritableOnly) {
    Dirs d;
    auto a = d.archive("open.tar.gz");
    ArchiveBuilder(ArchiveBuilder::Kind::tar_gz)
        .dir("pkg/", 0777)
        .dir("pkg/shared/", 0775)
        .file("pkg/run.sh", "#!", 0777)
        .file("pkg/data.txt", "d", 0666)
        .file("pkg/shared/group.txt", "g", 0664)
        .file("pkg/readonly.txt", "r", 0444)
        .write(a);
    auto r = vk::extract::extract_file(a, d.dest, {.compression = vk::extract::Compression::gzip});
    ASSERT_TRUE(r) << r.error().message;
    // The write bits of group and others are cleared and the rest is kept: 0777 and 0775 become
    // 0755, 0666 and 0664 become 0644. 0444 has no such bit and stays, so owner write is not added
    // either.
    const std::vector<std::pair<const char*, unsigned>> want = {
        {"pkg", 0755u},          {"pkg/shared", 0755u},           {"pkg/run.sh", 0755u},
        {"pkg/data.txt", 0644u}, {"pkg/shared/group.txt", 0644u}, {"pkg/readonly.txt", 0444u},
    };
    for (const auto& [name, mode] : want) EXPECT_EQ(mode_of(d.dest / name), mode) << name;
}

// Entries a tar archive may carry that must never reach outside: skipped quietly.
TEST(Extract, TarSkipsEscapesLinksOutAndSpecialFiles) {
    Dirs d;
    auto a = d.archive("evil.tar");
    const std::string out = d.outside.string();
    // Seven entries are to be skipped: the two names that climb out, the links up, absl and
    // sneaky, the fifo and the device. "sneaky" starts out inside, but a/.. is the destination
    // again and the last ".." leaves it.
    ArchiveBuilder(ArchiveBuilder::Kind::tar)
        .file("../evil", "e")
        .file("a/../../evil2", "e")
        .file("/abs/file", "inside")
        .symlink("up", "../outside")
        .symlink("absl", out)
        .symlink("sneaky", "a/../..")
        .symlink("fine", "abs/file")
        .fifo("pipe")
        .chardev("null")
        .file("ok", "ok")
        .write(a);
    auto r = vk::extract::extract_file(a, d.dest);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(d.outside_empty());
    EXPECT_FALSE(stdfs::exists(d.h.root() / "evil"));
    // An absolute name is not skipped in a tar: its leading slash is dropped, so /abs/file lands
    // at abs/file under the destination.
    EXPECT_EQ(slurp(d.dest / "abs/file"), "inside");
    // symlink_status looks at the link itself. A plain exists() follows links and would report a
    // dangling one as absent although it had been created.
    for (auto n : {"up", "absl", "sneaky", "pipe", "null"})
        EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(d.dest / n))) << n;
    EXPECT_TRUE(stdfs::is_symlink(d.dest / "fine"));
    EXPECT_EQ(slurp(d.dest / "ok"), "ok");
    EXPECT_EQ(r->skipped, 7u);
}

TEST(Extract, TarFailsForEntriesThroughLinksOrHardLinksOut) {
    struct Case {
        const char* what;
        std::function<void(ArchiveBuilder&, const Dirs&)> build;
    };
    // A link out is merely skipped when it comes alone, but an entry that would be written or
    // linked through one ends the whole extraction. The builders also receive the folders, so a
    // case can plant a link on disk before extraction starts.
    std::vector<Case> cases = {
        {"file beneath a skipped link out",
         [](ArchiveBuilder& b, const Dirs& d) { b.symlink("link", d.outside.string()).file("link/evil", "e"); }},
        {"file beneath a link that already stands in the folder",
         [](ArchiveBuilder& b, const Dirs& d) {
             stdfs::create_directory_symlink(d.outside, d.dest / "pre");
             b.file("pre/evil", "e");
         }},
        {"hard link to a file outside",
         [](ArchiveBuilder& b, const Dirs& d) {
             // The file really exists, so a hard link to it could be made; the failure must come
             // from the containment check and not from a missing target.
             std::ofstream(d.outside / "secret") << "s";
             stdfs::create_directory_symlink(d.outside, d.dest / "pre");
             b.hardlink("h", "pre/secret");
         }},
        {"hard link with ..", [](ArchiveBuilder& b, const Dirs&) { b.hardlink("h", "../outside/secret"); }},
    };
    for (auto& c : cases) {
        Dirs d;
        ArchiveBuilder b(ArchiveBuilder::Kind::tar_gz);
        // Runs before the archive is written because it adds the entries and, in some cases,
        // prepares the disk. The folders are new for each case, so a planted "pre" link does not
        // carry over.
        c.build(b, d);
        b.write(d.archive("x.tar.gz"));
        auto r = vk::extract::extract_file(d.archive("x.tar.gz"), d.dest);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().message, vk::extract::outside_text(d.real_dest())) << c.what;
        EXPECT_EQ(r.error().stage, vk::extract::Stage::extract);
        // Looks for the one forbidden name instead of an empty folder, since the hard link case
        // has put "secret" there itself.
        for (auto& e : stdfs::directory_iterator(d.outside)) EXPECT_NE(e.path().filename(), "evil") << c.what;
        EXPECT_FALSE(stdfs::exists(d.dest / "h")) << c.what;
    }
}

TEST(Extract, ExistingLinkAtAnEntryIsReplacedNotFollowed) {
    Dirs d;
    std::ofstream(d.outside / "victim") << "keep";
    // Opening f for writing would follow this link and overwrite the victim. The link has to be
    // removed first, so that the entry becomes a new regular file and the victim keeps its text.
    stdfs::create_symlink(d.outside / "victim", d.dest / "f");
    ArchiveBuilder(ArchiveBuilder::Kind::tar).file("f", "new").write(d.archive("x.tar"));
    ASSERT_TRUE(vk::extract::extract_file(d.archive("x.tar"), d.dest));
    EXPECT_EQ(slurp(d.outside / "victim"), "keep");
    EXPECT_FALSE(stdfs::is_symlink(d.dest / "f"));
    EXPECT_EQ(slurp(d.dest / "f"), "new");
}

TEST(Extract, ZipAppliesModesAndRefusesUnsafeNames) {
    Dirs d;
    // A name with ".." is accepted as long as it stays inside: pkg/a/../b.txt is written as
    // pkg/b.txt. The set-user-id bit is dropped here as it is for tar.
    ArchiveBuilder(ArchiveBuilder::Kind::zip)
        .dir("pkg/")
        .file("pkg/run.sh", "#!/bin/sh\n", 04755)
        .file("pkg/a/../b.txt", "b")
        .symlink("pkg/link", "run.sh")
        .write(d.archive("ok.zip"));
    auto r = vk::extract::extract_file(d.archive("ok.zip"), d.dest, {.format = Format::zip});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(mode_of(d.dest / "pkg/run.sh"), 0755u);
    EXPECT_EQ(slurp(d.dest / "pkg/b.txt"), "b");
    EXPECT_EQ(stdfs::read_symlink(d.dest / "pkg/link"), "run.sh");

    struct Case {
        const char* name;
        std::function<void(ArchiveBuilder&, const Dirs&)> build;
        std::string error;  // empty: the outside text
    };
    // Zip is stricter than tar: climbing names, absolute names and links out make the extraction
    // fail, where tar skips the entry or drops the leading slash. Bad names give the zip format's
    // own error; the two link cases give the outside text.
    std::vector<Case> bad = {
        {"dotdot", [](ArchiveBuilder& b, const Dirs&) { b.file("../evil", "e"); },
         "invalid Zip archive: Invalid file path"},
        {"inner climb", [](ArchiveBuilder& b, const Dirs&) { b.file("a/../../evil", "e"); },
         "invalid Zip archive: Invalid file path"},
        {"absolute", [](ArchiveBuilder& b, const Dirs&) { b.file("/tmp/evil", "e"); },
         "invalid Zip archive: Invalid file path"},
        {"link out", [](ArchiveBuilder& b, const Dirs& d) { b.symlink("l", d.outside.string()); }, ""},
        {"through a link",
         [](ArchiveBuilder& b, const Dirs& d) {
             stdfs::create_directory_symlink(d.outside, d.dest / "pre");
             b.file("pre/evil", "e");
         },
         ""},
    };
    for (auto& c : bad) {
        Dirs e;
        ArchiveBuilder b(ArchiveBuilder::Kind::zip);
        c.build(b, e);
        b.write(e.archive("bad.zip"));
        auto r2 = vk::extract::extract_file(e.archive("bad.zip"), e.dest, {.format = Format::zip});
        ASSERT_FALSE(r2) << c.name;
        // The outside text contains the destination, which is created anew for each case, so the
        // table leaves it empty and it is built here.
        EXPECT_EQ(r2.error().message, c.error.empty() ? vk::extract::outside_text(e.real_dest()) : c.error) << c.name;
        EXPECT_TRUE(e.outside_empty()) << c.name;
        EXPECT_FALSE(stdfs::exists(e.h.root() / "evil")) << c.name;
    }
}

TEST(Extract, StagesOfFailureAndCompressionChecks) {
    Dirs d;
    auto missing = vk::extract::extract_file(d.archive("none.tar.gz"), d.dest);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().stage, vk::extract::Stage::open);
    EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");

    std::ofstream(d.archive("junk.zip")) << "not a zip at all";
    // The file opens, so the failure belongs to the next stage, reading the zip's index, and not
    // to open.
    auto junk = vk::extract::extract_file(d.archive("junk.zip"), d.dest, {.format = Format::zip});
    ASSERT_FALSE(junk);
    EXPECT_EQ(junk.error().stage, vk::extract::Stage::index);

    ArchiveBuilder(ArchiveBuilder::Kind::tar).file("a", "a").write(d.archive("plain.tar"));
    // A compression named by the caller is binding: a plain tar is not accepted as gzip. The
    // mismatch shows up only once data is read, hence the extract stage.
    auto plain =
        vk::extract::extract_file(d.archive("plain.tar"), d.dest, {.compression = vk::extract::Compression::gzip});
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().stage, vk::extract::Stage::extract);

    ArchiveBuilder(ArchiveBuilder::Kind::tar_zst).file("z/a", "zz").write(d.archive("snap.tar.zst"));
    auto zst =
        vk::extract::extract_file(d.archive("snap.tar.zst"), d.dest, {.compression = vk::extract::Compression::zstd});
    ASSERT_TRUE(zst) << zst.error().message;
    EXPECT_EQ(slurp(d.dest / "z/a"), "zz");

    // Cut in the middle: the gzip stream ends early.
    ArchiveBuilder(ArchiveBuilder::Kind::tar_gz).file("big", std::string(200000, 'x')).write(d.archive("cut.tar.gz"));
    // Half of the compressed bytes are gone, including the end of the stream, so the reader runs
    // out of input before the file is complete.
    stdfs::resize_file(d.archive("cut.tar.gz"), stdfs::file_size(d.archive("cut.tar.gz")) / 2);
    EXPECT_FALSE(vk::extract::extract_file(d.archive("cut.tar.gz"), d.dest));

    // The callback answers false once and true from the second poll on, so the extraction must ask
    // more than once to end with "cancelled".
    int polls = 0;
    auto cancelled =
        vk::extract::extract_file(d.archive("snap.tar.zst"), d.dest, {.cancel = [&] { return ++polls > 1; }});
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().message, "cancelled");
}

// A link made early can lead out once a later entry is in place: it is taken away when the
// extraction fails as well as when it succeeds.
TEST(Extract, LinkThatLeadsOutIsRemovedAfterAFailure) {
    for (auto kind : {ArchiveBuilder::Kind::tar, ArchiveBuilder::Kind::zip}) {
        Dirs d;
        const bool zip = kind == ArchiveBuilder::Kind::zip;
        auto a = d.archive(zip ? "climb.zip" : "climb.tar");
        // When l is made, x does not exist and x/.. reads as the destination itself. Once x points
        // to ".", l resolves to the destination and then its parent, so l/t would be written as t
        // beside dest. A check made only when l is created cannot see this.
        ArchiveBuilder(kind).symlink("l", "x/..").symlink("x", ".").file("l/t", "t").write(a);
        auto r = vk::extract::extract_file(a, d.dest, {.format = zip ? Format::zip : Format::tar});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, vk::extract::outside_text(d.real_dest()));
        EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(d.dest / "l"))) << zip;
        EXPECT_TRUE(stdfs::is_symlink(d.dest / "x"));  // leads to the destination itself
        EXPECT_FALSE(stdfs::exists(d.h.root() / "t"));
    }
}

// A tar header whose size field (base-256) declares `size` bytes, followed by a little data.
std::string tar_declaring(const std::string& name, std::uint64_t size) {
    std::string h(512, '\0');
    // Each replace swaps a range for text of equal length, so the header stays 512 bytes and later
    // offsets hold. The name must fit the 100 bytes before the next field.
    h.replace(0, name.size(), name);
    h.replace(100, 7, "0000644");
    h.replace(108, 7, "0000000");
    h.replace(116, 7, "0000000");
    // The high bit marks the size as binary instead of octal digits. Eleven octal digits end just
    // below 8 GiB, too little for the size used here.
    h[124] = static_cast<char>(0x80);
    // Writes the lowest byte last, at 135, and works back to 128. For 1 << 50 the only set byte is
    // 0x04, at i = 6, which lands at 129.
    for (int i = 0; i < 8; ++i) h[135 - i] = static_cast<char>((size >> (8 * i)) & 0xff);
    h.replace(136, 11, "14000000000");
    h[156] = '0';
    h.replace(257, 6, std::string("ustar\0", 6));
    h.replace(263, 2, "00");
    // The checksum is taken with its own field counted as spaces, so this has to follow every
    // other field and precede the sum.
    h.replace(148, 8, "        ");
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    char chk[8];
    std::snprintf(chk, sizeof chk, "%06o", sum);
    // Puts in six octal digits and a zero byte; the eighth byte keeps its space from the filler.
    h.replace(148, 7, std::string(chk, 6) + '\0');
    // One block of data and the two zero blocks that end a tar follow, far less than the header
    // may declare.
    return h + std::string(512, 'x') + std::string(1024, '\0');
}

TEST(Extract, BoundsOnBytesEntriesAndFreeSpace) {
    using vk::extract::Limits;
    struct Case {
        const char* name;
        ArchiveBuilder::Kind kind;
        Limits limits;
        std::string error;
    };
    // Four MiB of zeros is four times the 1 MiB byte bound and also passes the 1 MiB from which
    // the ratio cases start to apply, yet it compresses to very little. With a and b it makes
    // three entries, one over the bound of 2.
    const std::string zeros(4 << 20, '\0');
    const std::vector<Case> cases = {
        {"tar bytes", ArchiveBuilder::Kind::tar_zst, {.max_bytes = 1 << 20}, vk::extract::too_large_text(1 << 20)},
        {"zip bytes", ArchiveBuilder::Kind::zip, {.max_bytes = 1 << 20}, vk::extract::too_large_text(1 << 20)},
        {"tar entries", ArchiveBuilder::Kind::tar_zst, {.max_entries = 2}, vk::extract::too_many_text(2)},
        {"zip entries", ArchiveBuilder::Kind::zip, {.max_entries = 2}, vk::extract::too_many_text(2)},
        // Far below any byte bound, but a thousand times the archive's own size.
        {"tar ratio", ArchiveBuilder::Kind::tar_gz, {.ratio_from = 1 << 20}, vk::extract::too_expanded_text(100)},
        {"zip ratio", ArchiveBuilder::Kind::zip, {.ratio_from = 1 << 20}, vk::extract::too_expanded_text(100)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Dirs d;
        const bool zip = c.kind == ArchiveBuilder::Kind::zip;
        // The gzip case gets the .tar.zst name too and no compression is set, so the format has to
        // be recognised from the content and not from the name.
        auto a = d.archive(zip ? "bomb.zip" : "bomb.tar.zst");
        ArchiveBuilder(c.kind).file("a", "a").file("b", "b").file("zeros", zeros).write(a);
        vk::extract::Options o{.format = zip ? Format::zip : Format::tar, .limits = c.limits};
        auto r = vk::extract::extract_file(a, d.dest, o);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, c.error);
        EXPECT_TRUE(r.error().bound);
        if (zip) {
            EXPECT_TRUE(stdfs::is_empty(d.dest));  // the declared total is refused before anything is written
        }
        // A tar can be partly unpacked when its bound is reached, so a cut file of up to 1 MiB is
        // tolerated. The existence test comes first because file_size throws for a missing path.
        EXPECT_FALSE(stdfs::exists(d.dest / "zeros") && stdfs::file_size(d.dest / "zeros") > (1u << 20));
        // keep_going (the snapshot's mode) still ends at a bound.
        o.keep_going = true;
        // Hands each raw name back unchanged, so the second run differs from the first in
        // keep_going and not in where entries go.
        o.place = [](std::string_view raw) { return std::optional<std::string>(raw); };
        if (!zip) {
            EXPECT_FALSE(vk::extract::extract_file(a, d.dest, o));
        }
    }
    {
        // Declared far beyond any disk: refused before a byte is written.
        Dirs d;
        std::ofstream(d.archive("huge.tar"), std::ios::binary) << tar_declaring("huge", 1ull << 50);
        auto r = vk::extract::extract_file(d.archive("huge.tar"), d.dest);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().bound);
        // rfind from position 0 tests for a prefix. The number is 1 << 50, the declared size; the
        // text after it is left unchecked. Lack of space sets bound just as a configured limit
        // does.
        EXPECT_EQ(r.error().message.rfind("磁盘空间不足: 需要 1125899906842624 字节", 0), 0u) << r.error().message;
        EXPECT_FALSE(stdfs::exists(d.dest / "huge"));
    }
    {
        // Within the bounds everything unpacks.
        Dirs d;
        // Two entries under a bound of 2 show that the bound itself is still allowed; the content
        // is 1 + 4194304 bytes, below 5 MiB.
        ArchiveBuilder(ArchiveBuilder::Kind::zip).file("a", "a").file("zeros", zeros).write(d.archive("ok.zip"));
        auto r = vk::extract::extract_file(d.archive("ok.zip"), d.dest,
                                           {.format = Format::zip, .limits = {.max_bytes = 5 << 20, .max_entries = 2}});
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(stdfs::file_size(d.dest / "zeros"), zeros.size());
        // The same expansion under a generous ratio, and under the ratio's starting size.
        for (vk::extract::Limits l : {vk::extract::Limits{.max_ratio = 1 << 20, .ratio_from = 1 << 20},
                                      vk::extract::Limits{.ratio_from = 8 << 20}}) {
            // The first limits check the ratio from 1 MiB but allow 1048576 to one; the second
            // keep the default ratio but start at 8 MiB, which 4 MiB of zeros does not reach.
            Dirs d2;
            ArchiveBuilder(ArchiveBuilder::Kind::tar_gz).file("zeros", zeros).write(d2.archive("ok.tar.gz"));
            auto r2 = vk::extract::extract_file(d2.archive("ok.tar.gz"), d2.dest, {.limits = l});
            ASSERT_TRUE(r2) << r2.error().message;
            EXPECT_EQ(stdfs::file_size(d2.dest / "zeros"), zeros.size());
        }
    }
}

TEST(Extract, LimitsFromSettings) {
    testing_support::TempHome h;
    h.vars["VK_TEST_UNPACK_MAX_BYTES"] = "123";
    // Starts with digits but is not a number as a whole; it must be rejected, not read as 12.
    h.vars["VK_TEST_UNPACK_MAX_ENTRIES"] = "12x";
    h.vars["VK_TEST_UNPACK_MAX_RATIO"] = "7";
    h.vars["VK_TEST_UNPACK_RATIO_FROM_BYTES"] = "4096";
    // Must come before the limits are read, since the values so far exist only in the helper's
    // table.
    h.apply_to_process();
    // The prefix is joined with names such as _MAX_BYTES. The setting 123 wins over the passed 1,
    // so the passed values serve only as fallbacks.
    auto l = vk::extract::limits_from_settings("VK_TEST_UNPACK", {.max_bytes = 1, .max_entries = 2});
    EXPECT_EQ(l.max_bytes, 123u);
    EXPECT_EQ(l.max_entries, 2u);  // not a count: the route's own value stays
    EXPECT_EQ(l.max_ratio, 7u);
    EXPECT_EQ(l.ratio_from, 4096u);
}

TEST(Extract, ACancelWhileAFileIsWrittenLeavesNoCutOffFile) {
    Dirs d;
    ArchiveBuilder(ArchiveBuilder::Kind::tar_gz)
        .file("done", "complete")
        .file("big", std::string(4 << 20, 'x'))
        .write(d.archive("two.tar.gz"));
    // The first polls pass the two entries' heads and the first data block of "big".
    int polls = 0;
    bool big_started = false;
    // Polls are counted only once big exists on disk, because && stops before the increment. The
    // first such poll returns false and the next true, so the cancel falls while big is being
    // written; its 4 MiB leave room for that second poll.
    auto r = vk::extract::extract_file(d.archive("two.tar.gz"), d.dest, {.cancel = [&] {
                                           if (stdfs::exists(d.dest / "big")) big_started = true;
                                           return big_started && ++polls > 1;
                                       }});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "cancelled");
    // Proves the cancel came after big was created; otherwise its absence below would say nothing
    // about clean-up. The finished entry before it stays.
    EXPECT_TRUE(big_started);
    EXPECT_EQ(slurp(d.dest / "done"), "complete");
    EXPECT_FALSE(stdfs::exists(d.dest / "big"));
}

}  // namespace
