#include "serve/http_server.h"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "serve/request_framing.h"
#include "serve/server_log.h"

namespace serve {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

struct HttpServer::State {
    HttpLimits limits;
    std::map<std::pair<std::string, std::string>, Route> routes;
    Route fallback;
    RefusalWriter refusal;
    HeaderList defaultHeaders;
    std::size_t largestBody = 0;

    std::mutex mutex;
    std::map<std::string, std::size_t> perAddress;
    std::size_t open = 0;
    std::atomic<std::size_t> bodyBytes{0};

    asio::thread_pool workers;
    asio::io_context io;
    tcp::acceptor acceptor{io};
    asio::steady_timer acceptPause{io};

    explicit State(HttpLimits given) : limits(std::move(given)), workers(limits.workers) {}

    const Route* find(const std::string& method, const std::string& path) const {
        const auto found = routes.find({method, path});
        if (found != routes.end()) return &found->second;
        return method == "GET" || method == "HEAD" ? &fallback : nullptr;
    }

    bool isProxy(const std::string& address) const {
        return std::find(limits.proxies.begin(), limits.proxies.end(), address) != limits.proxies.end();
    }

    // A connection from the proxy takes no address's slot: its requests do.
    bool admit(const std::string& address) {
        const std::lock_guard lock(mutex);
        if (open >= limits.connections || (!isProxy(address) && !takeSlot(address))) return false;
        ++open;
        return true;
    }

    void leave(const std::string& address) {
        const std::lock_guard lock(mutex);
        --open;
        if (!isProxy(address)) giveSlot(address);
    }

    bool takeAddressSlot(const std::string& address) {
        const std::lock_guard lock(mutex);
        return takeSlot(address);
    }

    void giveAddressSlot(const std::string& address) {
        const std::lock_guard lock(mutex);
        giveSlot(address);
    }

    bool takeSlot(const std::string& address) {
        std::size_t& fromAddress = perAddress[address];
        if (fromAddress >= limits.connectionsPerAddress) {
            if (fromAddress == 0) perAddress.erase(address);
            return false;
        }
        ++fromAddress;
        return true;
    }

    void giveSlot(const std::string& address) {
        if (--perAddress[address] == 0) perAddress.erase(address);
    }

    bool reserveBody(std::size_t bytes) {
        std::size_t held = bodyBytes.load();
        do {
            if (held + bytes > limits.bodyBudget) return false;
        } while (!bodyBytes.compare_exchange_weak(held, held + bytes));
        return true;
    }
};

namespace {

// Bytes must keep moving: rateWindowBytes within each rateWindow.
class RateGuard {
public:
    explicit RateGuard(const HttpLimits& limits) : limits_(limits) {}
    void restart() {
        deadline_ = Clock::now() + limits_.rateWindow;
        moved_ = 0;
    }
    void count(std::size_t bytes) {
        moved_ += bytes;
        if (moved_ >= limits_.rateWindowBytes) restart();
    }
    Clock::time_point deadline() const { return deadline_; }

private:
    const HttpLimits& limits_;
    Clock::time_point deadline_;
    std::size_t moved_ = 0;
};

// An answer being written. The serializer is made once the message is
// whole: it takes the body's size when it is made.
template <typename Body>
struct Outgoing {
    http::response<Body> message;
    std::optional<http::serializer<false, Body>> serializer;
    std::shared_ptr<const Response> keep;  // what the body's bytes point into
};

using SpanBody = http::span_body<const char>;

void addHeaders(http::response_header<>& header, const Response& response, const HeaderList& defaults) {
    header.result(static_cast<unsigned>(response.status));
    for (const auto& [name, value] : response.headers) header.insert(name, value);
    for (const auto& [name, value] : defaults) {
        if (header.find(name) == header.end()) header.insert(name, value);
    }
}

// A body made on a worker while its connection sends it: the worker writes
// into one end of a socket pair and the connection reads the other, so that
// the kernel's buffer between them is all of the body that is held.
struct StreamedBody {
    explicit StreamedBody(const asio::any_io_executor& executor) : reading(executor) {}
    asio::local::stream_protocol::socket reading;
    int writing = -1;  // the worker's end, which it closes
    // Set before writing is closed, when the body was made to its end.
    std::shared_ptr<std::atomic<bool>> whole = std::make_shared<std::atomic<bool>>(false);
    std::array<char, 16 * 1024> bytes{};
};

class SocketSink : public BodySink {
public:
    explicit SocketSink(int socket) : socket_(socket) {}
    void write(const char* bytes, std::size_t count) override {
        while (count > 0) {
            const ssize_t sent = gone_ ? -1 : ::send(socket_, bytes, count, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR && !gone_) continue;
            gone_ = gone_ || sent <= 0;
            if (gone_) throw std::runtime_error("the client is gone or stalled");
            bytes += sent;
            count -= static_cast<std::size_t>(sent);
        }
    }

private:
    int socket_;
    bool gone_ = false;
};

// The worker's end gives up after stalled: a connection that is ending, or
// a server that is stopping, reads no more.
std::shared_ptr<StreamedBody> openStreamedBody(const asio::any_io_executor& executor,
                                               std::chrono::milliseconds stalled) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot open a socket pair for the answer");
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(stalled);
    const timeval timeout{seconds.count(), static_cast<suseconds_t>((stalled - seconds).count() * 1000)};
    ::setsockopt(ends[1], SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    auto body = std::make_shared<StreamedBody>(executor);
    body->reading.assign(asio::local::stream_protocol(), ends[0]);
    body->writing = ends[1];
    return body;
}

// What the stream holds goes before the client is told the body ended.
void makeStreamedBody(std::function<void(BodySink&)> stream, int writing, std::atomic<bool>& whole,
                      const std::string& path) {
    SocketSink sink(writing);
    try {
        stream(sink);
        whole = true;
    } catch (const std::exception& problem) {
        logLine(path + ": cut off: " + problem.what());
    }
    stream = nullptr;
    ::close(writing);
}

// An address as the server names it, IPv4 inside IPv6 as IPv4; nothing when
// the text is no address.
std::optional<std::string> canonicalAddress(std::string_view text) {
    beast::error_code error;
    const asio::ip::address address = asio::ip::make_address(text, error);
    if (error) return std::nullopt;
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
    }
    return address.to_string();
}

// The client a proxy names: the last entry of X-Forwarded-For, the one the
// proxy adds itself; whatever the client wrote before it is not believed.
std::optional<std::string> forwardedClient(const HeaderList& headers) {
    std::optional<std::string> last;
    for (const auto& [name, value] : headers) {
        if (sameHeaderName(name, "X-Forwarded-For")) last = value;
    }
    if (!last) return std::nullopt;
    std::string_view entry(*last);
    entry.remove_prefix(entry.rfind(',') == std::string_view::npos ? 0 : entry.rfind(',') + 1);
    while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t')) entry.remove_prefix(1);
    while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t')) entry.remove_suffix(1);
    return canonicalAddress(entry);
}

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(HttpServer::State& state, tcp::socket socket, std::string peer)
        : state_(state), stream_(std::move(socket)), peer_(std::move(peer)), rate_(state.limits) {}
    ~Connection() {
        releaseBody();
        releaseClient();
        state_.leave(peer_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void awaitRequest();

private:
    const HttpLimits& limits() const { return state_.limits; }
    void readHead();
    void onHead(beast::error_code error);
    std::optional<int> admitBody();
    void continueThenReadBody();
    void readBody();
    void dispatch();
    std::shared_ptr<StreamedBody> runRoute(const Request& request, Response& response);
    void answer(const std::shared_ptr<const Response>& response, bool keepAlive, bool headOnly);
    void answerStreamed(const std::shared_ptr<const Response>& response, const std::shared_ptr<StreamedBody>& body,
                        bool chunked);
    void sendStreamed(const std::shared_ptr<StreamedBody>& body, bool chunked);
    void endStreamed(bool chunked);
    template <typename Body>
    void writeSome(std::shared_ptr<Outgoing<Body>> out, bool keepAlive);
    void afterAnswer(bool keepAlive);
    void refuse(int status);
    void refuseFor(beast::error_code error);
    void drainAndClose();
    void releaseBody() {
        state_.bodyBytes -= reserved_;
        reserved_ = 0;
    }
    bool chargeClient(const HeaderList& headers);
    void releaseClient() {
        if (client_) state_.giveAddressSlot(*std::exchange(client_, std::nullopt));
    }

    HttpServer::State& state_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_{64 * 1024};
    std::optional<http::request_parser<http::string_body>> parser_;
    std::string peer_;
    RateGuard rate_;
    const Route* route_ = nullptr;
    std::size_t answered_ = 0;
    std::size_t reserved_ = 0;
    std::size_t drained_ = 0;
    std::optional<std::string> client_;  // behind the proxy, whose slot the request holds
};

void Connection::awaitRequest() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(limits().maxHeaderBytes));
    parser_->body_limit(state_.largestBody);
    if (buffer_.size() > 0) return readHead();
    stream_.expires_after(limits().idleKeepAlive);
    stream_.async_read_some(buffer_.prepare(4096),
                            [self = shared_from_this()](beast::error_code error, std::size_t count) {
                                if (error) return;  // idle past the keep-alive, or gone: the connection ends
                                self->buffer_.commit(count);
                                self->readHead();
                            });
}

void Connection::readHead() {
    stream_.expires_after(limits().headerDeadline);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code error, std::size_t) { self->onHead(error); });
}

void Connection::onHead(beast::error_code error) {
    if (error) return refuseFor(error);
    const auto& head = parser_->get();
    if (head.version() != 10 && head.version() != 11) return refuse(505);
    HeaderList headers;
    for (const auto& field : head) headers.emplace_back(field.name_string(), field.value());
    if (framingDoubt(headers, head.version())) return refuse(400);
    if (state_.isProxy(peer_) && !chargeClient(headers)) return refuse(503);
    const std::string target(head.target());
    route_ = state_.find(std::string(head.method_string()), target.substr(0, target.find('?')));
    if (!route_) return refuse(404);
    if (const std::optional<int> refusal = admitBody()) return refuse(*refusal);
    continueThenReadBody();
}

bool Connection::chargeClient(const HeaderList& headers) {
    std::string client = forwardedClient(headers).value_or(peer_);
    if (!state_.takeAddressSlot(client)) return false;
    client_ = std::move(client);
    return true;
}

// The route's body limit and the server's budget of body bytes, both before
// a byte of the body is read; the status of the refusal otherwise.
std::optional<int> Connection::admitBody() {
    const boost::optional<std::uint64_t> length = parser_->content_length();
    const bool chunked = parser_->chunked();
    if ((length && *length > route_->bodyLimit) || (chunked && route_->bodyLimit == 0)) return 413;
    const std::size_t needed = length ? static_cast<std::size_t>(*length) : (chunked ? route_->bodyLimit : 0);
    if (!state_.reserveBody(needed)) return 503;
    reserved_ = needed;
    parser_->body_limit(route_->bodyLimit);
    return std::nullopt;
}

void Connection::continueThenReadBody() {
    rate_.restart();
    const auto& head = parser_->get();
    const auto expect = head.find(http::field::expect);
    if (parser_->is_done() || expect == head.end() || !beast::iequals(expect->value(), "100-continue")) {
        return readBody();
    }
    static const std::string goOn = "HTTP/1.1 100 Continue\r\n\r\n";
    stream_.expires_after(limits().rateWindow);
    asio::async_write(stream_, asio::buffer(goOn), [self = shared_from_this()](beast::error_code error, std::size_t) {
        if (!error) self->readBody();
    });
}

void Connection::readBody() {
    if (parser_->is_done()) return dispatch();
    stream_.expires_at(rate_.deadline());
    http::async_read_some(stream_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code error, std::size_t count) {
                              if (error) return self->refuseFor(error);
                              self->rate_.count(count);
                              self->readBody();
                          });
}

Request requestOf(http::request<http::string_body>&& message, const std::string& peer) {
    Request request;
    request.method = std::string(message.method_string());
    const std::string target(message.target());
    const std::size_t question = target.find('?');
    request.path = target.substr(0, question);
    if (question != std::string::npos) request.query = target.substr(question + 1);
    for (const auto& field : message) request.headers.emplace_back(field.name_string(), field.value());
    request.body = std::move(message.body());
    request.peer = peer;
    return request;
}

void Connection::dispatch() {
    const bool keepAlive = parser_->keep_alive();
    const bool chunked = parser_->get().version() == 11;
    auto request = std::make_shared<Request>(requestOf(parser_->release(), peer_));
    request->client = client_.value_or(peer_);
    stream_.expires_never();
    asio::post(state_.workers, [self = shared_from_this(), request, keepAlive, chunked]() mutable {
        auto response = std::make_shared<Response>();
        std::shared_ptr<StreamedBody> streamed = self->runRoute(*request, *response);
        // Only the connection holds the reading end, so that it closes when
        // the connection ends and the worker's next write fails.
        const int writing = streamed ? streamed->writing : -1;
        const std::shared_ptr<std::atomic<bool>> whole = streamed ? streamed->whole : nullptr;
        // Taken out before the answer is handed on: the event loop reads the
        // response from now on.
        std::function<void(BodySink&)> stream = std::move(response->stream);
        const bool headOnly = request->method == "HEAD";
        const std::string path = request->path;
        request.reset();
        asio::post(self->stream_.get_executor(),
                   [self, response, keepAlive, headOnly, streamed = std::move(streamed), chunked] {
                       self->releaseBody();
                       if (streamed) return self->answerStreamed(response, streamed, chunked);
                       self->answer(response, keepAlive, headOnly);
                   });
        if (whole) makeStreamedBody(std::move(stream), writing, *whole, path);
    });
}

// The route's answer, and the socket pair its body is made into when it is
// made while it is sent.
std::shared_ptr<StreamedBody> Connection::runRoute(const Request& request, Response& response) {
    try {
        route_->handler(request, response);
        if (!response.stream || request.method == "HEAD") {
            response.stream = nullptr;
            return nullptr;
        }
        return openStreamedBody(stream_.get_executor(), 2 * limits().rateWindow);
    } catch (const std::exception& problem) {
        logLine(request.path + ": " + problem.what());
        response = Response();
        state_.refusal(request.path, 500, response);
        return nullptr;
    }
}

void Connection::answer(const std::shared_ptr<const Response>& response, bool keepAlive, bool headOnly) {
    const bool keep =
        keepAlive && response->status < 400 && !response->closeAfter && ++answered_ < limits().requestsPerConnection;
    auto out = std::make_shared<Outgoing<SpanBody>>();
    addHeaders(out->message, *response, state_.defaultHeaders);
    out->keep = response;
    const std::string& bytes = response->sharedBody ? *response->sharedBody : response->body;
    const std::size_t offset = response->sharedBody ? response->sharedOffset : 0;
    const std::size_t length = response->sharedBody ? response->sharedLength : bytes.size();
    out->message.body() = SpanBody::value_type(bytes.data() + offset, length);
    out->message.keep_alive(keep);
    out->message.prepare_payload();
    out->serializer.emplace(out->message);
    if (headOnly) {
        stream_.expires_after(limits().rateWindow);
        http::async_write_header(stream_, *out->serializer,
                                 [self = shared_from_this(), out, keep](beast::error_code error, std::size_t) {
                                     if (error) return;
                                     self->afterAnswer(keep);
                                 });
        return;
    }
    writeSome(out, keep);
}

// The head at once, then the body as the worker makes it, and the
// connection closed after it.
void Connection::answerStreamed(const std::shared_ptr<const Response>& response,
                                const std::shared_ptr<StreamedBody>& body, bool chunked) {
    auto out = std::make_shared<Outgoing<http::empty_body>>();
    addHeaders(out->message, *response, state_.defaultHeaders);
    out->keep = response;
    out->message.keep_alive(false);
    out->message.chunked(chunked);
    out->serializer.emplace(out->message);
    stream_.expires_after(limits().rateWindow);
    http::async_write_header(stream_, *out->serializer,
                             [self = shared_from_this(), out, body, chunked](beast::error_code error, std::size_t) {
                                 if (!error) self->sendStreamed(body, chunked);
                             });
}

void Connection::sendStreamed(const std::shared_ptr<StreamedBody>& body, bool chunked) {
    body->reading.async_read_some(asio::buffer(body->bytes), [self = shared_from_this(), body, chunked](
                                                                 beast::error_code error, std::size_t count) {
        // A body that was not made to its end loses its last chunk: the
        // client sees the answer cut off.
        if (error) {
            if (error == asio::error::eof && *body->whole) self->endStreamed(chunked);
            return;
        }
        self->stream_.expires_after(self->limits().rateWindow);
        const auto next = [self, body, chunked](beast::error_code failed, std::size_t) {
            if (!failed) self->sendStreamed(body, chunked);
        };
        const asio::const_buffer bytes(body->bytes.data(), count);
        if (chunked) return asio::async_write(self->stream_, http::make_chunk(bytes), next);
        asio::async_write(self->stream_, bytes, next);
    });
}

void Connection::endStreamed(bool chunked) {
    if (!chunked) return drainAndClose();
    stream_.expires_after(limits().rateWindow);
    asio::async_write(stream_, http::make_chunk_last(),
                      [self = shared_from_this()](beast::error_code error, std::size_t) {
                          if (!error) self->drainAndClose();
                      });
}

template <typename Body>
void Connection::writeSome(std::shared_ptr<Outgoing<Body>> out, bool keepAlive) {
    rate_.restart();
    stream_.expires_at(rate_.deadline());
    http::async_write_some(stream_, *out->serializer,
                           [self = shared_from_this(), out, keepAlive](beast::error_code error, std::size_t count) {
                               if (error) return;  // the peer is gone or stalled: the connection ends
                               self->rate_.count(count);
                               if (!out->serializer->is_done()) return self->writeSome(out, keepAlive);
                               self->afterAnswer(keepAlive);
                           });
}

void Connection::afterAnswer(bool keepAlive) {
    releaseClient();
    if (keepAlive) return awaitRequest();
    drainAndClose();
}

void Connection::refuse(int status) {
    auto response = std::make_shared<Response>();
    const std::string target = parser_ ? std::string(parser_->get().target()) : std::string();
    state_.refusal(target.substr(0, target.find('?')), status, *response);
    releaseBody();
    answer(response, false, false);
}

// Why a request could not be read: a malformed or oversized one is answered
// before the connection closes; one that timed out, or whose peer left, is not.
void Connection::refuseFor(beast::error_code error) {
    if (error == http::error::header_limit) return refuse(431);
    if (error == http::error::body_limit) return refuse(413);
    const bool parseError = error.category() == http::make_error_code(http::error::bad_target).category();
    if (parseError && error != http::error::end_of_stream && error != http::error::partial_message) refuse(400);
}

// The answer is out: the sending side is shut, and what the client still
// sends is read and dropped for a moment, so that the answer is not lost to
// a reset.
void Connection::drainAndClose() {
    constexpr std::size_t mostDrained = 8 * 1024 * 1024;
    if (drained_ > mostDrained) return;
    if (drained_ == 0) {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(limits().rateWindow);
    }
    buffer_.consume(buffer_.size());
    stream_.async_read_some(buffer_.prepare(16 * 1024),
                            [self = shared_from_this()](beast::error_code error, std::size_t count) {
                                if (error || count == 0) return;
                                self->drained_ += count + 1;
                                self->drainAndClose();
                            });
}

void refuseBusy(tcp::socket& socket) {
    static const std::string busy =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nRetry-After: 5\r\nConnection: close\r\n\r\n";
    beast::error_code ignored;
    socket.non_blocking(true, ignored);
    socket.send(asio::buffer(busy), 0, ignored);
    socket.shutdown(tcp::socket::shutdown_both, ignored);
}

void accept(HttpServer::State& state) {
    state.acceptor.async_accept(asio::make_strand(state.io), [&state](beast::error_code error, tcp::socket socket) {
        if (!state.acceptor.is_open()) return;
        if (error) {
            // Out of descriptors, most likely: a pause lets connections end.
            state.acceptPause.expires_after(std::chrono::milliseconds(100));
            state.acceptPause.async_wait([&state](beast::error_code) { accept(state); });
            return;
        }
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        const std::string peer = socket.remote_endpoint(ignored).address().to_string();
        if (state.admit(peer)) {
            std::make_shared<Connection>(state, std::move(socket), peer)->awaitRequest();
        } else {
            refuseBusy(socket);
        }
        accept(state);
    });
}

// A handler that throws (out of memory, most likely) ends its own
// connection, whose last reference it held, and the loop goes on.
void runEvents(HttpServer::State& state) {
    for (;;) {
        try {
            state.io.run();
            return;
        } catch (const std::exception& problem) {
            logLine(std::string("a connection failed: ") + problem.what());
        }
    }
}

// As many descriptors as the system lets this process have, and no more
// connections than fit in them.
std::size_t connectionsThatFit(std::size_t wanted) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return wanted;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
    constexpr rlim_t reserve = 64;  // the database, the files, the log
    return std::min<std::size_t>(wanted, limit.rlim_cur > reserve ? limit.rlim_cur - reserve : 1);
}

}  // namespace

HttpServer::HttpServer(HttpLimits limits, std::vector<Route> routes, Handler fallback, RefusalWriter refusal,
                       HeaderList defaultHeaders)
    : state_(std::make_unique<State>(std::move(limits))) {
    state_->limits.connections = connectionsThatFit(state_->limits.connections);
    for (std::string& proxy : state_->limits.proxies) {
        const std::optional<std::string> address = canonicalAddress(proxy);
        if (!address) throw std::invalid_argument("the proxy " + proxy + " is not an IP address");
        proxy = *address;
    }
    for (Route& route : routes) {
        state_->largestBody = std::max(state_->largestBody, route.bodyLimit);
        state_->routes[{route.method, route.path}] = std::move(route);
    }
    state_->fallback = {"GET", "", 0, std::move(fallback)};
    state_->refusal = std::move(refusal);
    state_->defaultHeaders = std::move(defaultHeaders);
}

HttpServer::~HttpServer() = default;

bool HttpServer::bind(const std::string& host, int port) {
    beast::error_code error;
    const asio::ip::address address = asio::ip::make_address(host, error);
    if (error) {
        errno = EINVAL;
        return false;
    }
    const tcp::endpoint endpoint(address, static_cast<std::uint16_t>(port));
    state_->acceptor.open(endpoint.protocol(), error);
    if (!error) state_->acceptor.set_option(asio::socket_base::reuse_address(true), error);
    if (!error) state_->acceptor.bind(endpoint, error);
    if (!error) state_->acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) errno = error.value();
    return !error;
}

int HttpServer::port() const {
    beast::error_code error;
    return state_->acceptor.local_endpoint(error).port();
}

void HttpServer::serve() {
    // One malloc arena per worker would reserve 64 MiB of address space for
    // each; a few shared ones keep the server's size close to what it holds.
    ::mallopt(M_ARENA_MAX, 4);
    accept(*state_);
    std::vector<std::thread> threads;
    for (std::size_t k = 1; k < state_->limits.eventThreads; ++k) threads.emplace_back([this] { runEvents(*state_); });
    runEvents(*state_);
    for (std::thread& thread : threads) thread.join();
    state_->workers.join();
}

void HttpServer::stop() {
    asio::post(state_->io, [this] {
        beast::error_code ignored;
        state_->acceptor.close(ignored);
        state_->io.stop();
    });
}

}  // namespace serve
