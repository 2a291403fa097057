// The HTTP server with the limits a server on the open internet needs and
// that the library's own connection loop does not give: a cap on the bytes
// of a request's headers and deadlines for a whole request, so that a client
// that sends a byte now and then cannot hold a worker for ever.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>

namespace serve {

struct ConnectionLimits {
    std::size_t maxHeaderBytes = 16 * 1024;   // the request line and headers together
    std::size_t maxBodyBytes = 0;             // refused with 413 beyond
    std::chrono::seconds readTimeout{10};     // for each wait for more bytes
    std::chrono::seconds headerDeadline{10};  // from a request's first byte to its blank line
    // From a request's first byte until its answer is written: a 4 MiB body
    // sent at 64 kB/s takes about a minute.
    std::chrono::seconds exchangeDeadline{120};
    std::chrono::seconds idleKeepAlive{5};
    std::size_t requestsPerConnection = 100;
    std::size_t workers = 16;
};

class GuardedServer : public httplib::Server {
public:
    explicit GuardedServer(const ConnectionLimits& limits);

private:
    bool process_and_close_socket(socket_t sock) override;

    ConnectionLimits limits_;
};

}  // namespace serve
