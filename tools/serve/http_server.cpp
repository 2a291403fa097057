#include "serve/http_server.h"

#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "serve/request_framing.h"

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

    bool unlimited(const std::string& address) const {
        return std::find(limits.unlimitedPeers.begin(), limits.unlimitedPeers.end(), address) !=
               limits.unlimitedPeers.end();
    }

    bool admit(const std::string& address) {
        const std::lock_guard lock(mutex);
        std::size_t& fromAddress = perAddress[address];
        if (open >= limits.connections || (fromAddress >= limits.connectionsPerAddress && !unlimited(address))) {
            if (fromAddress == 0) perAddress.erase(address);
            return false;
        }
        ++fromAddress;
        ++open;
        return true;
    }

    void leave(const std::string& address) {
        const std::lock_guard lock(mutex);
        --open;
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

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(HttpServer::State& state, tcp::socket socket, std::string peer)
        : state_(state), stream_(std::move(socket)), peer_(std::move(peer)), rate_(state.limits) {}
    ~Connection() {
        releaseBody();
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
    void answer(const std::shared_ptr<const Response>& response, bool keepAlive, bool headOnly);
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
    const std::string target(head.target());
    route_ = state_.find(std::string(head.method_string()), target.substr(0, target.find('?')));
    if (!route_) return refuse(404);
    if (const std::optional<int> refusal = admitBody()) return refuse(*refusal);
    continueThenReadBody();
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
    auto request = std::make_shared<Request>(requestOf(parser_->release(), peer_));
    stream_.expires_never();
    asio::post(state_.workers, [self = shared_from_this(), request, keepAlive]() mutable {
        auto response = std::make_shared<Response>();
        try {
            self->route_->handler(*request, *response);
        } catch (const std::exception& problem) {
            std::cerr << "mosaic-serve: " << request->path << ": " << problem.what() << '\n';
            *response = Response();
            self->state_.refusal(request->path, 500, *response);
        }
        const bool headOnly = request->method == "HEAD";
        request.reset();
        asio::post(self->stream_.get_executor(), [self, response, keepAlive, headOnly] {
            self->releaseBody();
            self->answer(response, keepAlive, headOnly);
        });
    });
}

void Connection::answer(const std::shared_ptr<const Response>& response, bool keepAlive, bool headOnly) {
    const bool keep =
        keepAlive && response->status < 400 && !response->closeAfter && ++answered_ < limits().requestsPerConnection;
    if (response->file) {
        auto out = std::make_shared<Outgoing<http::file_body>>();
        addHeaders(out->message, *response, state_.defaultHeaders);
        beast::error_code error;
        beast::file file;
        file.native_handle(response->file->release());
        out->message.body().reset(std::move(file), error);
        if (error) return drainAndClose();
        out->message.keep_alive(keep);
        out->message.prepare_payload();
        out->serializer.emplace(out->message);
        return writeSome(out, keep);
    }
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
            std::cerr << "mosaic-serve: a connection failed: " << problem.what() << '\n';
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
