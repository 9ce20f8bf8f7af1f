// Loads and unloads one plug-in DLL the way a host does, again and again, to show that
// unloading leaves nothing of the library behind that still runs: threads, registered handlers,
// thread-exit callbacks, or another copy's state. run_unload_check.sh runs it under wine for
// every DLL and also fails on a fault that wine reports without failing the process.
//
// usage: unload_check DLL COPY   (COPY: the same DLL at a second path)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "plugin_loader.h"
#include "test_pattern.h"

namespace {

constexpr std::uint32_t kWidth = 640;
constexpr std::uint32_t kHeight = 480;
constexpr std::uint32_t kBytesPerPixel = 4;
constexpr int kCycles = 5;
// Long enough for a thread left behind to wake up in the unloaded code.
constexpr std::chrono::milliseconds kPause{300};

// A loaded, initialised library with one instance; the destructor undoes all three, the
// library's FreeLibrary last.
class HostedPlugin {
  public:
    explicit HostedPlugin(const std::string& path) : library_(load(path)) {
        if (library_.call(FF_INITIALISE) != FF_SUCCESS) {
            throw std::runtime_error(path + " failed to initialise");
        }
        VideoInfoStruct video{kWidth, kHeight, FF_DEPTH_32, 0};
        instance_ = library_.call(FF_INSTANTIATE, reinterpret_cast<FFWord>(&video));
        if (instance_ == FF_FAIL) {
            library_.call(FF_DEINITIALISE);
            throw std::runtime_error(path + " refused to instantiate");
        }
    }
    ~HostedPlugin() {
        library_.call(FF_DEINSTANTIATE, 0, instance_);
        library_.call(FF_DEINITIALISE);
    }
    HostedPlugin(const HostedPlugin&) = delete;
    HostedPlugin& operator=(const HostedPlugin&) = delete;

    void processFrame() const {
        std::vector<std::uint8_t> frame = makeTestPattern(kWidth, kHeight, kBytesPerPixel);
        if (library_.call(FF_PROCESSFRAME, reinterpret_cast<FFWord>(frame.data()), instance_) !=
            FF_SUCCESS) {
            throw std::runtime_error("processFrame failed");
        }
    }

  private:
    static PluginLibrary load(const std::string& path) {
        std::string error;
        std::optional<PluginLibrary> library = PluginLibrary::open(path, error);
        if (!library) throw std::runtime_error(error);
        return std::move(*library);
    }

    PluginLibrary library_;
    FFWord instance_;
};

// The host's own exception passes every vectored exception handler still registered (each
// DLL's static thread runtime adds one while loaded); one left by an unloaded library would run
// unmapped code.
void throwAndCatch() {
    try {
        throw std::runtime_error("host exception");
    } catch (const std::runtime_error&) {
    }
}

// Runs work on a thread of its own, like a host's render thread, which ends after the library
// it called is unloaded; rethrows what work threw.
void onHostThread(const std::function<void()>& work) {
    std::exception_ptr failure;
    std::thread([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    }).join();
    if (failure) std::rethrow_exception(failure);
}

void lifeCycle(const std::string& path, bool withFrame) {
    const HostedPlugin plugin(path);
    if (withFrame) plugin.processFrame();
}

void cycles(const std::string& path, bool withFrame) {
    for (int i = 0; i < kCycles; ++i) {
        if (withFrame) {
            onHostThread([&] { lifeCycle(path, withFrame); });
        } else {
            lifeCycle(path, withFrame);
        }
        std::this_thread::sleep_for(kPause);
        throwAndCatch();
    }
}

// Two paths make two separate copies of the library in one process, each with its own runtime.
void twoCopies(const std::string& first, const std::string& second, bool firstUnloadsFirst) {
    std::optional<HostedPlugin> a(std::in_place, first);
    std::optional<HostedPlugin> b(std::in_place, second);
    if (firstUnloadsFirst) a.reset();
    b.reset();
    a.reset();
    std::this_thread::sleep_for(kPause);
    throwAndCatch();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: unload_check DLL COPY\n", stderr);
        return 2;
    }
    const std::string path = argv[1];
    const std::string copy = argv[2];
    try {
        cycles(path, false);
        cycles(path, true);
        twoCopies(path, copy, true);
        twoCopies(path, copy, false);
        // The process then ends with one copy unloaded and the other still loaded, its instance
        // alive: std::exit destroys no local object.
        const HostedPlugin kept(copy);
        std::exit(EXIT_SUCCESS);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "unload_check: %s\n", error.what());
        return 1;
    }
}
