/*
 * Serves the front end's files out of a sorted table of Brotli streams. serve_asset turns a
 * request path into a short list of keys, asks AssetTable::get for each in turn, and lets
 * content_type name the type of the first one that decodes. No decompressed file is kept here, so
 * a repeated request decodes its stream again.
 */
#include "desktop/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>

#include "core/logging.h"
#include "core/text.h"

namespace desktop {

namespace {

constexpr std::size_t kWindow = 4096;

std::optional<std::string> decompress(std::string_view stream) {
    BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!st) return std::nullopt;
    std::string out;
    out.reserve(stream.size());
    const auto* next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
    std::size_t avail_in = stream.size();
    std::array<std::uint8_t, kWindow> buf{};
    BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // Each round offers the whole buffer again while next_in and avail_in carry on where the last
    // round stopped. With 4096 bytes a round, a file of 10,000 bytes takes at least three.
    while (true) {
        std::uint8_t* next_out = buf.data();
        std::size_t avail_out = buf.size();
        r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        // Appended before the result is tested, because the round that reports success may also
        // deliver the last bytes.
        out.append(reinterpret_cast<const char*>(buf.data()), buf.size() - avail_out);
        if (r != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) break;
    }
    // Freed before the result is judged, so that both returns below leave no decoder behind.
    BrotliDecoderDestroyInstance(st);
    // A stream that ends early asks for more input; malformed data is an error.
    if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
    return out;
}

}  // namespace

std::optional<std::string> AssetTable::get(std::string_view key) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const AssetEntry& e, std::string_view k) { return e.key < k; });
    // lower_bound also stops at the next larger key when the wanted one is absent: among "/a.js"
    // and "/c.js", "/b.js" lands on "/c.js". Hence the comparison.
    if (it == entries_.end() || it->key != key) return std::nullopt;
    return decompress(it->data);
}

std::string content_type(std::string_view path, std::string_view b) {
    if (b.size() >= 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return "image/png";
    // RIFF is a container for other formats too, so bytes 8 to 11 decide. The length test also
    // keeps substr(8, 4) from throwing on short input.
    if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") return "image/webp";
    if (b.size() >= 3 && b.substr(0, 3) == "\xff\xd8\xff") return "image/jpeg";
    if (b.size() >= 6 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")) return "image/gif";
    static constexpr std::pair<std::string_view, std::string_view> kByExtension[] = {
        {".html", "text/html"},  {".htm", "text/html"},     {".js", "text/javascript"},    {".mjs", "text/javascript"},
        {".css", "text/css"},    {".svg", "image/svg+xml"}, {".json", "application/json"}, {".png", "image/png"},
        {".webp", "image/webp"}, {".ico", "image/x-icon"},  {".woff2", "font/woff2"},      {".txt", "text/plain"},
    };
    for (const auto& [ext, mime] : kByExtension)
        if (vk::text::ends_with(path, ext)) return std::string(mime);
    return "application/octet-stream";
}

vk::result<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path) {
    std::string_view p = request_path;
    if (!p.empty() && p.back() == '/') p.remove_suffix(1);
    std::string path = vk::text::percent_decode(p);
    if (path.empty()) {
        path = "index.html";
    } else {
        path.erase(0, 1);
    }
    // "/settings/" tries "/settings", "/settings.html", "/settings/index.html" and then
    // "/index.html". The last entry gives an unknown path the start page, so the error below needs
    // "/index.html" itself to be absent or undecodable.
    const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
    for (const auto& key : candidates) {
        if (auto bytes = table.get(key)) {
            auto mime = content_type(path, *bytes);
            // A fallback page is still a page, whatever the requested name said.
            if (&key != &candidates[0]) mime = content_type(key, *bytes);
            return ServedAsset{std::move(*bytes), std::move(mime)};
        }
    }
    vk::log::get("vostrelk_app_lib::assets")->error("asset not found: {}", path);
    return vk::fail("asset not found: " + path);
}

}  // namespace desktop
