#include "common/sha256.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "common/file_handle.h"
#include "common/tool_error.h"

namespace tool {
namespace {

[[noreturn]] void fail() { throw std::runtime_error("SHA-256 could not be computed"); }

}  // namespace

void Sha256::Freer::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) fail();
}

void Sha256::add(const void* bytes, std::size_t size) {
    if (EVP_DigestUpdate(context_.get(), bytes, size) != 1) fail();
}

std::string Sha256::hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_.get(), digest, &length) != 1) fail();
    constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int k = 0; k < length; ++k) {
        text += digits[digest[k] >> 4];
        text += digits[digest[k] & 15];
    }
    return text;
}

std::string sha256Hex(std::span<const std::uint8_t> bytes) {
    Sha256 digest;
    digest.add(bytes.data(), bytes.size());
    return digest.hex();
}

std::string sha256OfText(std::string_view text) {
    Sha256 digest;
    digest.add(text.data(), text.size());
    return digest.hex();
}

std::string sha256OfFile(const std::filesystem::path& file) {
    const FilePtr input(std::fopen(file.c_str(), "rb"));
    if (!input) throw InputError(file.string() + ": cannot read (" + std::strerror(errno) + ")");
    Sha256 digest;
    char block[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, input.get())) > 0) digest.add(block, got);
    // fread returns 0 at the end and on an error alike; without this check a file read in part
    // would get a digest.
    if (std::ferror(input.get())) throw InputError(file.string() + ": cannot read (" + std::strerror(errno) + ")");
    return digest.hex();
}

}  // namespace tool
