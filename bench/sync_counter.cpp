// Counts a process's fsync and fdatasync calls for serve_benchmark, loaded
// into the server with LD_PRELOAD: each call adds one to a 64-bit counter at
// the start of the file that SYNC_COUNTER_FILE names, mapped shared, so that
// the count is there however the process ends, and costs no stop of the
// process as a tracer's would.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

std::atomic<std::uint64_t>* counter() {
    static std::atomic<std::uint64_t>* mapped = []() -> std::atomic<std::uint64_t>* {
        const char* path = std::getenv("SYNC_COUNTER_FILE");
        if (path == nullptr) return nullptr;
        int handle = ::open(path, O_RDWR);
        if (handle < 0) return nullptr;
        void* memory = ::mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, handle, 0);
        ::close(handle);
        return memory == MAP_FAILED ? nullptr : static_cast<std::atomic<std::uint64_t>*>(memory);
    }();
    return mapped;
}

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

void count() {
    if (std::atomic<std::uint64_t>* calls = counter()) calls->fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

extern "C" int fsync(int descriptor) {
    static auto real = next<int (*)(int)>("fsync");
    count();
    return real(descriptor);
}

extern "C" int fdatasync(int descriptor) {
    static auto real = next<int (*)(int)>("fdatasync");
    count();
    return real(descriptor);
}
