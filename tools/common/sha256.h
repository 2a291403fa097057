// SHA-256 digests in lower-case hexadecimal, as sidecars give them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace tool {

// A digest of bytes given in pieces.
class Sha256 {
public:
    Sha256();
    void add(const void* bytes, std::size_t size);
    void add(std::string_view text) { add(text.data(), text.size()); }
    std::string hex();

private:
    struct Freer {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, Freer> context_;
};

std::string sha256Hex(std::span<const std::uint8_t> bytes);
// Of the text's bytes.
std::string sha256OfText(std::string_view text);
// Read in blocks, so that a file of any size takes little memory. Throws
// InputError when the file cannot be read.
std::string sha256OfFile(const std::filesystem::path& file);

}  // namespace tool
