// The compressed copies of a served file, made once at start (gzip by zlib,
// brotli by libbrotli), and the choice among them by a request's
// Accept-Encoding.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace serve {

// The codings the server makes, in the order it prefers them when a client
// takes several alike: "br", then "gzip".
const std::vector<std::string>& contentCodings();

// The bytes in that coding; nothing when compressing saves too little to be
// worth a second copy.
std::optional<std::string> encodedCopy(const std::string& coding, std::string_view bytes);

// The coding of those available (in the server's order) that the header takes
// with the highest weight, or nothing for the bytes as they are.
std::optional<std::string> chooseCoding(std::string_view acceptEncoding, const std::vector<std::string>& available);

}  // namespace serve
