// The wall clock the server stamps and judges leases and sign-ins by, given
// to it so that a test can move the server's time on instead of waiting.
#pragma once

#include <filesystem>

#include "serve/store/result_store.h"

namespace serve {

class ServerClock {
public:
    virtual ~ServerClock() = default;
    virtual UtcMilliseconds now() const = 0;
};

class SystemClock : public ServerClock {
public:
    UtcMilliseconds now() const override;
};

// The system clock moved on by the milliseconds a file holds, read at each
// use (none while the file is missing or holds no number).
class OffsetClock : public ServerClock {
public:
    explicit OffsetClock(std::filesystem::path offsetFile) : offsetFile_(std::move(offsetFile)) {}
    UtcMilliseconds now() const override;

private:
    std::filesystem::path offsetFile_;
};

}  // namespace serve
