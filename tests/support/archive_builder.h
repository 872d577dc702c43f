// Builds tar (plain, gzip, zstd) and zip archives in tests, hostile ones included:
// any entry name, links to anywhere, device files, set-user-id modes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

class ArchiveBuilder {
public:
    enum class Kind { tar, tar_gz, tar_zst, zip };
    explicit ArchiveBuilder(Kind k) : kind_(k) {}

    ArchiveBuilder& file(const std::string& name, const std::string& data, unsigned mode = 0644,
                         long mtime = 1700000000);
    ArchiveBuilder& dir(const std::string& name, unsigned mode = 0755, long mtime = 1700000000);
    ArchiveBuilder& symlink(const std::string& name, const std::string& target);
    ArchiveBuilder& hardlink(const std::string& name, const std::string& source);
    ArchiveBuilder& fifo(const std::string& name);
    ArchiveBuilder& chardev(const std::string& name);

    // Writes the archive; throws on a libarchive failure.
    void write(const std::filesystem::path& out) const;

private:
    struct Entry {
        enum Type { file, dir, symlink, hardlink, fifo, chardev } type;
        std::string name, data, link;
        unsigned mode = 0644;
        long mtime = 0;
    };
    Kind kind_;
    std::vector<Entry> entries_;
};

}  // namespace testing_support
