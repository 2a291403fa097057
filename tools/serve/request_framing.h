// The framing rules a request's head must keep before its body is read:
// where a server and a proxy in front of it could disagree on where a
// request ends, the request is refused and its connection closed.
#pragma once

#include <optional>
#include <string>

#include "serve/http_message.h"

namespace serve {

// Why the head is refused, or nothing when its framing is sound: one Host
// on HTTP/1.1 (at most one on 1.0); at most one Content-Length, of digits
// only; Transfer-Encoding only as "chunked" alone, on 1.1, and never with
// a Content-Length. version is 10 or 11.
std::optional<std::string> framingDoubt(const HeaderList& headers, unsigned version);

}  // namespace serve
