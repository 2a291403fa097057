#include "serve/content_encoding.h"

#include <brotli/encode.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>

namespace serve {
namespace {

// A copy is kept only when it is at most this share of the file.
constexpr double worthwhileShare = 0.9;
// Brotli's densest setting takes seconds on a megabyte; this one a fraction,
// for a few percent more.
constexpr int brotliQuality = 9;

std::string gzipped(std::string_view bytes) {
    z_stream stream{};
    // 15 bits of window, and 16 for a gzip header and trailer instead of zlib's.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("zlib cannot start");
    }
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) throw std::runtime_error("zlib failed to compress");
    return out;
}

std::string brotlied(std::string_view bytes) {
    std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(brotliQuality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data()))) {
        throw std::runtime_error("brotli failed to compress");
    }
    out.resize(size);
    return out;
}

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A weight "q=0.5" (0 to 1, three decimals at most); 1 without one, and
// nothing for one that is malformed.
std::optional<double> weightOf(std::string_view parameters) {
    parameters = trimmed(parameters);
    if (parameters.empty()) return 1.0;
    if (parameters.size() < 3 || lowerCase(parameters.substr(0, 2)) != "q=") return std::nullopt;
    const std::string_view value = parameters.substr(2);
    const bool wellFormed = value.size() <= 5 && (value[0] == '0' || value[0] == '1') &&
                            (value.size() == 1 || value[1] == '.') &&
                            std::all_of(value.begin() + std::min<std::size_t>(2, value.size()), value.end(),
                                        [](char c) { return c >= '0' && c <= '9'; });
    if (!wellFormed) return std::nullopt;
    const double weight = std::stod(std::string(value));
    return weight <= 1.0 ? std::optional(weight) : std::nullopt;
}

// Each coding the header names with its weight; "*" stands for the others.
std::map<std::string, double> weights(std::string_view header) {
    std::map<std::string, double> named;
    while (!header.empty()) {
        const std::size_t comma = header.find(',');
        const std::string_view item = header.substr(0, comma);
        header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
        const std::size_t semicolon = item.find(';');
        const std::string coding = lowerCase(trimmed(item.substr(0, semicolon)));
        const std::optional<double> weight =
            weightOf(semicolon == std::string_view::npos ? std::string_view() : item.substr(semicolon + 1));
        if (!coding.empty() && weight) named[coding] = *weight;
    }
    return named;
}

}  // namespace

const std::vector<std::string>& contentCodings() {
    static const std::vector<std::string> codings{"br", "gzip"};
    return codings;
}

std::optional<std::string> encodedCopy(const std::string& coding, std::string_view bytes) {
    std::string copy = coding == "br" ? brotlied(bytes) : gzipped(bytes);
    if (static_cast<double>(copy.size()) > worthwhileShare * static_cast<double>(bytes.size())) return std::nullopt;
    return copy;
}

std::optional<std::string> chooseCoding(std::string_view acceptEncoding, const std::vector<std::string>& available) {
    const std::map<std::string, double> named = weights(acceptEncoding);
    const auto any = named.find("*");
    std::optional<std::string> chosen;
    double best = 0;
    for (const std::string& coding : available) {
        const auto found = named.find(coding);
        const double weight = found != named.end() ? found->second : any != named.end() ? any->second : 0;
        if (weight > best) {
            best = weight;
            chosen = coding;
        }
    }
    // The bytes as they are are taken unless excluded; named with a higher
    // weight, they win.
    const auto identity = named.find("identity");
    if (identity != named.end() && identity->second > best) return std::nullopt;
    return chosen;
}

}  // namespace serve
