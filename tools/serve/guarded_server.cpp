/*
 * Runs the HTTP library's request handling over a stream that limits a client's time and header
 * bytes. For each connection process_and_close_socket makes one GuardedStream and loops:
 * awaitRequest sets the deadlines, then process_request reads and writes through the stream. Each
 * wait for the socket is cut to what the current deadline leaves, and a read or write that can't
 * go on returns -1. Bytes left in the buffer may belong to the next request, so one stream has to
 * serve the whole connection.
 */
#include "serve/guarded_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace serve {
namespace {

using Clock = std::chrono::steady_clock;

// Whether the socket has bytes to read (or its peer closed) within the time.
bool waitFor(int socket, short events, Clock::duration within) {
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(within).count();
    // A deadline already passed arrives as a negative time. It must not reach poll, which takes a
    // negative timeout as waiting without end.
    if (milliseconds <= 0) return false;
    pollfd entry{socket, events, 0};
    for (;;) {
        const int ready = ::poll(&entry, 1, static_cast<int>(milliseconds));
        // Hang-ups and socket errors count as ready too; the recv or send that follows reports
        // them.
        if (ready >= 0) return ready > 0;
        if (errno != EINTR) return false;
    }
}

// For a family other than IPv4 or IPv6 the ip becomes empty and the port keeps the caller's value.
void addressOf(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    ip = text;
}

// A connection's bytes with the deadlines of the request under way. Reads
// are buffered; the blank line that ends the headers is watched for, and a
// read past the header cap or a deadline fails, which ends the connection.
class GuardedStream : public httplib::Stream {
public:
    GuardedStream(int socket, const ConnectionLimits& limits) : socket_(socket), limits_(limits) {}

    // Waits, at most for the idle keep-alive, for the next request to begin.
    bool awaitRequest() {
        // Bytes left from the last read already begin the next request, so there is nothing to
        // wait for. A closed peer also ends the wait; the first read then fails.
        if (start_ == end_ && !waitFor(socket_, POLLIN, limits_.idleKeepAlive)) return false;
        const Clock::time_point now = Clock::now();
        headerDeadline_ = now + limits_.headerDeadline;
        exchangeDeadline_ = now + limits_.exchangeDeadline;
        inHeaders_ = true;
        headerBytes_ = 0;
        // Must be cleared for each request, or bytes of the last one could complete a blank line
        // in this one.
        lastFour_ = 0;
        return true;
    }

    bool is_readable() const override {
        return start_ < end_ || waitFor(socket_, POLLIN, waitAllowed(inHeaders_ ? headerDeadline_ : exchangeDeadline_));
    }
    bool is_writable() const override { return waitFor(socket_, POLLOUT, waitAllowed(exchangeDeadline_)); }

    // May return fewer bytes than asked for, since it hands out only what one fill brought in.
    // While headers are read it also stops at the blank line, and the start of the body stays
    // buffered for the next call.
    ssize_t read(char* bytes, std::size_t size) override {
        if (start_ == end_ && !fill()) return -1;
        std::size_t count = std::min(size, end_ - start_);
        if (inHeaders_) count = watchHeaders(count);
        if (count == 0) return -1;
        std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(start_), count, bytes);
        start_ += count;
        return static_cast<ssize_t>(count);
    }

    // Sends everything or fails: send may take only part, so the loop goes on from there and
    // checks the exchange deadline before each piece.
    ssize_t write(const char* bytes, std::size_t size) override {
        std::size_t written = 0;
        while (written < size) {
            if (!is_writable()) return -1;
            // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise
            // SIGPIPE and by default end the process.
            const ssize_t sent = ::send(socket_, bytes + written, size - written, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) continue;
            if (sent <= 0) return -1;
            written += static_cast<std::size_t>(sent);
        }
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { endpoint(::getpeername, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { endpoint(::getsockname, ip, port); }
    socket_t socket() const override { return socket_; }

private:
    // The shorter of the read timeout and the time left: with a timeout of 10 s and 3 s to the
    // deadline it gives 3 s. After the deadline it is negative, which waitFor takes as failure.
    Clock::duration waitAllowed(Clock::time_point deadline) const {
        return std::min<Clock::duration>(limits_.readTimeout, deadline - Clock::now());
    }

    // Overwrites the buffer from its beginning, so it may be called only when start_ has reached
    // end_.
    bool fill() {
        if (!is_readable()) return false;
        for (;;) {
            const ssize_t received = ::recv(socket_, buffer_.data(), buffer_.size(), 0);
            if (received < 0 && errno == EINTR) continue;
            if (received <= 0) return false;
            start_ = 0;
            end_ = static_cast<std::size_t>(received);
            return true;
        }
    }

    // How many of the next count bytes may be handed on while the headers
    // are read: up to and with the blank line, and never past the cap.
    std::size_t watchHeaders(std::size_t count) {
        constexpr std::uint32_t blankLine = 0x0D0A0D0A;  // "\r\n\r\n"
        for (std::size_t k = 0; k < count; ++k) {
            // With a cap of 16384, byte 16384 passes and the next is held back. Bytes before it
            // are still handed on; the following read then gets 0 here and fails.
            if (++headerBytes_ > limits_.maxHeaderBytes) return k;
            // A sliding window of four bytes that outlives the call, so a blank line split over
            // two reads is found: 0x000D0A0D followed by "\n" becomes 0x0D0A0D0A.
            lastFour_ = (lastFour_ << 8) | static_cast<std::uint8_t>(buffer_[start_ + k]);
            if (lastFour_ == blankLine) {
                inHeaders_ = false;
                return k + 1;
            }
        }
        return count;
    }

    void endpoint(int (*name)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (name(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) addressOf(address, ip, port);
    }

    int socket_;
    const ConnectionLimits& limits_;
    std::array<char, 16 * 1024> buffer_{};
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    bool inHeaders_ = false;
    std::size_t headerBytes_ = 0;
    std::uint32_t lastFour_ = 0;
    Clock::time_point headerDeadline_;
    Clock::time_point exchangeDeadline_;
};

}  // namespace

GuardedServer::GuardedServer(const ConnectionLimits& limits) : limits_(limits) {
    set_payload_max_length(limits.maxBodyBytes);
    // What the answers' Keep-Alive header states; the connection loop holds to it.
    set_keep_alive_max_count(limits.requestsPerConnection);
    set_keep_alive_timeout(limits.idleKeepAlive.count());
    // The library takes ownership of the pool. A worker stays with its connection until the loop
    // below ends, so the number of workers bounds the connections served at once.
    new_task_queue = [workers = limits.workers] { return new httplib::ThreadPool(workers); };
}

// Owns the socket and closes it after the loop, whichever way that ends.
bool GuardedServer::process_and_close_socket(socket_t sock) {
    GuardedStream stream(sock, limits_);
    for (std::size_t left = limits_.requestsPerConnection; left > 0 && is_running(); --left) {
        if (!stream.awaitRequest()) break;
        bool closed = false;
        // On the last permitted request left is 1, which tells the library to close after this
        // answer instead of offering keep-alive.
        if (!process_request(stream, left == 1, closed, [](httplib::Request&) {}) || closed) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
}

}  // namespace serve
