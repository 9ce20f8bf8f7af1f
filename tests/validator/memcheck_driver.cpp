// The valgrind driver: every library named on the command line at 320x240, 24 and 32 bit,
// through all three roads, with the parameters swept from 0 to 1. It only drives; memcheck
// judges (run_memcheck.sh). Exits nonzero when a call fails or a host buffer is damaged.
#include <cstdio>

#include "host_calls.h"
#include "plugin_loader.h"
#include "test_pattern.h"

namespace {

using namespace validator;

constexpr float kSweep[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};

// All parameters at each sweep value together, then each one alone at 0 and at 1.
std::vector<std::vector<float>> settings(const PluginLibrary& library) {
    const std::uint32_t n = library.numParameters();
    std::vector<float> defaults;
    for (std::uint32_t i = 0; i < n; ++i) defaults.push_back(library.parameterDefault(i));
    std::vector<std::vector<float>> all;
    for (float value : kSweep) all.emplace_back(n, value);
    for (std::uint32_t i = 0; i < n; ++i) {
        for (float value : {0.0f, 1.0f}) {
            all.push_back(defaults);
            all.back()[i] = value;
        }
    }
    return all;
}

bool drive(const PluginLibrary& library, std::uint32_t depth, Road road) {
    const FrameFormat format{320, 240, depth};
    VideoInfoStruct info{format.width, format.height, depth, 0};
    const FFWord instance = library.call(FF_INSTANTIATE, addressOf(&info));
    if (instance == FF_FAIL) return false;
    const auto input = makeTestPattern(format.width, format.height, format.bytesPerPixel());
    bool ok = true;
    for (const std::vector<float>& values : settings(library)) {
        for (std::uint32_t i = 0; i < values.size(); ++i) {
            SetParameterStruct record{i, floatWord(values[i])};
            library.call(FF_SETPARAMETER, addressOf(&record), instance);
        }
        const RoadOutcome outcome = runRoad(library.entry(), instance, road, format, input, input);
        ok = ok && outcome.result == FF_SUCCESS && outcome.guardsIntact && outcome.inputIntact;
    }
    return library.call(FF_DEINSTANTIATE, 0, instance) == FF_SUCCESS && ok;
}

}  // namespace

int main(int argc, char** argv) {
    int failures = 0;
    for (int arg = 1; arg < argc; ++arg) {
        std::string error;
        const auto library = PluginLibrary::open(argv[arg], error);
        if (!library) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        }
        for (std::uint32_t depth : {FF_DEPTH_24, FF_DEPTH_32}) {
            for (Road road : kRoads) {
                if (drive(*library, depth, road)) continue;
                std::fprintf(stderr, "%s: %s, %u-bit failed\n", argv[arg], roadName(road),
                             bytesPerPixelOf(depth) * 8);
                ++failures;
            }
        }
    }
    return failures == 0 ? 0 : 1;
}
