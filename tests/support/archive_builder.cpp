/*
 * Collects archive entries in memory and hands them to libarchive when write() is called. The
 * adding methods append to one list and return the builder, so calls can be chained and their
 * order is the order in the archive. Names, link targets and modes are taken as given, with no
 * check for duplicates or for paths that lead outside. write() leaves the list alone and opens a
 * new writer each time, so one builder can write several files.
 */
#include "archive_builder.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <stdexcept>

namespace testing_support {

ArchiveBuilder& ArchiveBuilder::file(const std::string& name, const std::string& data, unsigned mode, long mtime) {
    entries_.push_back({Entry::file, name, data, "", mode, mtime});
    return *this;
}
ArchiveBuilder& ArchiveBuilder::dir(const std::string& name, unsigned mode, long mtime) {
    entries_.push_back({Entry::dir, name, "", "", mode, mtime});
    return *this;
}
// The target is stored as plain text and need not exist, in the archive or on disk.
ArchiveBuilder& ArchiveBuilder::symlink(const std::string& name, const std::string& target) {
    entries_.push_back({Entry::symlink, name, "", target, 0777, 1700000000});
    return *this;
}
// The source is the name of another entry, not a path on disk. Whether it comes earlier in the
// archive is up to the caller.
ArchiveBuilder& ArchiveBuilder::hardlink(const std::string& name, const std::string& source) {
    entries_.push_back({Entry::hardlink, name, "", source, 0644, 1700000000});
    return *this;
}
ArchiveBuilder& ArchiveBuilder::fifo(const std::string& name) {
    entries_.push_back({Entry::fifo, name, "", "", 0644, 1700000000});
    return *this;
}
ArchiveBuilder& ArchiveBuilder::chardev(const std::string& name) {
    entries_.push_back({Entry::chardev, name, "", "", 0644, 1700000000});
    return *this;
}

// An exception can leave a partly written file at the output path.
void ArchiveBuilder::write(const std::filesystem::path& out) const {
    archive* a = archive_write_new();
    auto check = [&](int r) {
        // Warnings are let through, since libarchive's codes fall as they get worse and
        // ARCHIVE_WARN itself is not below the limit. The message is copied before the free
        // because its text belongs to the archive object.
        if (r < ARCHIVE_WARN) {
            std::string msg = archive_error_string(a) ? archive_error_string(a) : "archive error";
            archive_write_free(a);
            throw std::runtime_error(msg);
        }
    };
    if (kind_ == Kind::zip) {
        check(archive_write_set_format_zip(a));
    } else {
        // Format and filters have to be chosen before the file is opened. Plain tar passes both
        // filter lines untouched, and zip needs neither because it compresses inside its own
        // format.
        check(archive_write_set_format_pax_restricted(a));
        if (kind_ == Kind::tar_gz) check(archive_write_add_filter_gzip(a));
        if (kind_ == Kind::tar_zst) check(archive_write_add_filter_zstd(a));
    }
    check(archive_write_open_filename(a, out.c_str()));
    for (const auto& e : entries_) {
        archive_entry* en = archive_entry_new();
        archive_entry_set_pathname(en, e.name.c_str());
        archive_entry_set_mtime(en, e.mtime, 0);
        switch (e.type) {
            case Entry::file:
                archive_entry_set_filetype(en, AE_IFREG);
                // The size goes into the header ahead of the data, so it must be the exact byte
                // count: "hello" gives 5.
                archive_entry_set_size(en, static_cast<la_int64_t>(e.data.size()));
                break;
            case Entry::dir:
                archive_entry_set_filetype(en, AE_IFDIR);
                break;
            case Entry::symlink:
                archive_entry_set_filetype(en, AE_IFLNK);
                archive_entry_set_symlink(en, e.link.c_str());
                break;
            case Entry::hardlink:
                // A hard link has no file type of its own: it is a regular entry with a link name.
                // Size 0 announces that no content follows, and the data step below skips it.
                archive_entry_set_filetype(en, AE_IFREG);
                archive_entry_set_hardlink(en, e.link.c_str());
                archive_entry_set_size(en, 0);
                break;
            case Entry::fifo:
                archive_entry_set_filetype(en, AE_IFIFO);
                break;
            case Entry::chardev:
                archive_entry_set_filetype(en, AE_IFCHR);
                archive_entry_set_rdev(en, makedev(1, 3));
                break;
        }
        // This sets the permission bits only and keeps the file type chosen above. A mode of 04755
        // keeps its set-user-id bit.
        archive_entry_set_perm(en, e.mode);
        check(archive_write_header(a, en));
        if (e.type == Entry::file && !e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
        archive_entry_free(en);
    }
    // Closing writes the end of the archive and flushes the compressor, so a full disk may show up
    // only here. That is why it is checked separately from the free.
    check(archive_write_close(a));
    archive_write_free(a);
}

}  // namespace testing_support
