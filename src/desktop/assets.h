// The embedded front end: a read-only table of Brotli streams keyed by path,
// generated at build time, and the serving of the private scheme's requests.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace desktop {

struct AssetEntry {
    std::string_view key;   // "/index.html"
    std::string_view data;  // one complete Brotli stream
};

// Entries sorted by key (byte order); lookups compare the whole key. Thread-safe: read-only.
class AssetTable {
public:
    explicit AssetTable(std::span<const AssetEntry> sorted) : entries_(sorted) {}
    // The decompressed file, or nothing when the key is absent or its stream does not decode.
    std::optional<std::string> get(std::string_view key) const;
    std::size_t size() const { return entries_.size(); }
    std::span<const AssetEntry> entries() const { return entries_; }

private:
    std::span<const AssetEntry> entries_;
};

struct ServedAsset {
    std::string bytes;
    std::string mime;
};

// Answers one request path of the private scheme: trailing slash, percent-decoding,
// the ".html" / "/index.html" / "index.html" fallbacks, type by magic bytes then extension.
// Error: "asset not found: <path>".
vk::result<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path);

// Content type from the first bytes (images) or else from the path's extension.
std::string content_type(std::string_view path, std::string_view bytes);

// The table generated from the front end's build output (linked into the application only).
const AssetTable& embedded_assets();

}  // namespace desktop
