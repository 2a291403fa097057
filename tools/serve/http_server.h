// The HTTP/1.1 server: an event loop (Boost.Asio) that reads every
// connection without a thread of its own and parses with Boost.Beast's
// strict parser, and a pool of workers that run a route only once its whole
// request has arrived. A connection that is idle or sends slowly holds
// memory for its bytes and no worker; one that sends below the minimum rate
// is closed. Every error answer, and every request whose framing is in
// doubt, closes its connection, so that no unread byte is ever taken as the
// next request.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "serve/http_message.h"

namespace serve {

struct HttpLimits {
    std::size_t maxHeaderBytes = 16 * 1024;  // the request line and headers together
    std::chrono::milliseconds headerDeadline{10'000};
    // A body, and an answer being written, must move rateWindowBytes within
    // each rateWindow, or the connection is closed.
    std::chrono::milliseconds rateWindow{10'000};
    std::size_t rateWindowBytes = 8 * 1024;
    std::chrono::milliseconds idleKeepAlive{5'000};
    std::size_t requestsPerConnection = 100;
    std::size_t connectionsPerAddress = 32;
    std::size_t connections = 4096;              // open at once, from all addresses
    std::size_t bodyBudget = 256 * 1024 * 1024;  // bytes of request bodies held at once
    std::size_t workers = 64;
    std::size_t eventThreads = 2;
    // Peers whose connections carry many clients (the reverse proxy): their
    // connections count towards connections only, and each request on them,
    // until it is answered, towards the per-address limit of the client the
    // proxy names last in X-Forwarded-For (of the proxy itself when it names
    // none), so that no client behind the proxy holds more.
    std::vector<std::string> proxies;
};

using Handler = std::function<void(const Request&, Response&)>;

struct Route {
    std::string method;
    std::string path;
    std::size_t bodyLimit = 0;  // larger bodies are refused (413) before they are read
    Handler handler;
};

// Fills the answer to a request the server refuses itself (400, 404, 413,
// 503, ...), for the path asked for.
using RefusalWriter = std::function<void(const std::string& path, int status, Response&)>;

class HttpServer {
public:
    // Routes match method and path exactly; any other GET or HEAD goes to
    // fallback (which takes no body).
    HttpServer(HttpLimits limits, std::vector<Route> routes, Handler fallback, RefusalWriter refusal,
               HeaderList defaultHeaders);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // False when the address cannot be listened on; errno says why. Port 0: any free port.
    bool bind(const std::string& host, int port);
    int port() const;
    // Serves until stop() is called, from another thread.
    void serve();
    void stop();

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace serve
