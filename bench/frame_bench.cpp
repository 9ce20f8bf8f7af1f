// Frame throughput: every plug-in called through plugMain as a host calls it, the final mix on
// its own, the peers (OpenCV's warpAffine when the build has OpenCV, frei0r's distort0r when one
// is given), and a memcpy of each frame as the yardstick that bench/run.sh divides every time
// by. Case names read road/plug-in/size/bits/setting. Every case reads the same frame of its
// format: the photographs when VYR_BENCH_PHOTOS names their directory, else the test pattern.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frei0r_peer.h"
#include "host_session.h"
#include "mix.h"
#include "opencv_peer.h"
#include "plugin_loader.h"
#include "test_pattern.h"

namespace {

std::string label(const FrameFormat& format) {
    return std::to_string(format.width) + "x" + std::to_string(format.height) + "/" +
           std::to_string(format.bytesPerPixel() * 8);
}

constexpr std::pair<std::uint32_t, std::uint32_t> kSizes[] = {
    {1280, 720}, {1920, 1080}, {3840, 2160}};
constexpr std::uint32_t kDepths[] = {FF_DEPTH_24, FF_DEPTH_32};
constexpr FrameFormat kInstantiateFormats[] = {{1920, 1080, FF_DEPTH_24},
                                               {1920, 1080, FF_DEPTH_32}};
// One plug-in per family for the roads every plug-in shares with processFrame.
constexpr std::string_view kFamilyRepresentatives[] = {"VyrKelvaron1", "VyrDorvenna3", "VyrMovra1"};

std::vector<FrameFormat> frameFormats() {
    std::vector<FrameFormat> formats;
    for (const auto& [width, height] : kSizes) {
        for (std::uint32_t depth : kDepths) formats.push_back({width, height, depth});
    }
    return formats;
}

// The directory of the photographs, or empty for the test pattern.
std::string photoDirectory;

// Built once per format and shared, so every case reads the same frame.
const std::vector<std::uint8_t>& inputFrame(const FrameFormat& format) {
    static std::map<std::string, std::vector<std::uint8_t>> frames;
    auto [entry, added] = frames.try_emplace(label(format));
    if (!added) return entry->second;
    if (photoDirectory.empty()) {
        entry->second = makeTestPattern(format.width, format.height, format.bytesPerPixel());
        return entry->second;
    }
    std::string error;
    auto photos = photoFrame(photoDirectory, format, error);
    if (!photos) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(EXIT_FAILURE);
    }
    entry->second = std::move(*photos);
    return entry->second;
}

// Set by any case that could not run, so the process fails and the CI smoke run notices.
bool anyCaseFailed = false;

void fail(benchmark::State& state, const char* what) {
    state.SkipWithError(what);
    anyCaseFailed = true;
}

struct Plugin {
    std::string name;
    std::string family;  // its directory under effects/: zoom, sine or twirl
    PluginLibrary library;
};

enum class Setting { defaults, full };

const char* settingName(Setting setting) {
    return setting == Setting::full ? "full" : "defaults";
}

// The full setting moves every pixel and does the most work for each: every pixel inside the
// turned zoom window, the sine waves at full strength blending both directions, and the twirl
// at its full manual turn with 32-bit frames twirled too (at its defaults it only copies them).
float fullValue(const Plugin& plugin, const std::string& name, float defaultValue) {
    if (plugin.family == "zoom") {
        if (name.starts_with("Source Range")) return 1.0f;
        if (name == "Rotation") return 0.3f;
    }
    if (plugin.family == "sine") {
        if (name.starts_with("Sine Strength")) return 1.0f;
        if (name == "X Y Blend") return 0.5f;
    }
    if (plugin.family == "twirl") {
        if (name == "Twirl" || name == "Alpha Mode") return 1.0f;
        if (name == "Twirl Auto") return 0.0f;
    }
    return defaultValue;
}

// A renamed parameter would quietly turn the full setting into the defaults.
bool hasFullSetting(const Plugin& plugin) {
    for (std::uint32_t i = 0; i < plugin.library.numParameters(); ++i) {
        const float defaultValue = plugin.library.parameterDefault(i);
        if (fullValue(plugin, plugin.library.parameterName(i), defaultValue) != defaultValue) {
            return true;
        }
    }
    return false;
}

// An instance of one plug-in at one setting, deinstantiated when it goes.
class Instance : public PluginInstance {
  public:
    Instance(const Plugin& plugin, const FrameFormat& format, Setting setting)
        : PluginInstance(plugin.library, format) {
        if (!live() || setting == Setting::defaults) return;
        const PluginLibrary& library = plugin.library;
        for (std::uint32_t i = 0; i < library.numParameters(); ++i) {
            const float value =
                fullValue(plugin, library.parameterName(i), library.parameterDefault(i));
            setParameter(i, floatWord(value));
        }
    }
};

// The first frame of an instance costs more than the ones after it, and a 4K case times so few
// frames that one would move the median: every case gets one untimed frame first, and a
// failure there shows again in the timed loop.

// In place on a fresh copy of the input each time, as a host hands over a new frame; the
// refresh is left out of the time.
void processFrameCase(benchmark::State& state, const Plugin* plugin, FrameFormat format,
                      Setting setting) {
    const Instance instance(*plugin, format, setting);
    const std::vector<std::uint8_t>& source = inputFrame(format);
    std::vector<std::uint8_t> frame = source;
    instance.process(Road::inPlace, frame.data(), nullptr);
    state.SetLabel(plugin->family);  // the table names each family's peer by it
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(frame.data(), source.data(), frame.size());
        state.ResumeTiming();
        if (instance.process(Road::inPlace, frame.data(), nullptr) != FF_SUCCESS) {
            fail(state, "processFrame failed");
            break;
        }
    }
}

// processFrameCopy, or code 16 on a host-owned record of one input and one output slot.
void separateOutputCase(benchmark::State& state, const Plugin* plugin, FrameFormat format,
                        Road road) {
    const Instance instance(*plugin, format, Setting::defaults);
    std::vector<std::uint8_t> input = inputFrame(format);
    std::vector<std::uint8_t> output(input.size());
    instance.process(road, input.data(), output.data());
    for (auto _ : state) {
        if (instance.process(road, input.data(), output.data()) != FF_SUCCESS) {
            fail(state, road == Road::copy ? "processFrameCopy failed" : "processMulti failed");
            break;
        }
    }
}

void instantiateCase(benchmark::State& state, const Plugin* plugin, FrameFormat format) {
    for (auto _ : state) {
        const Instance instance(*plugin, format, Setting::defaults);
        if (!instance.live()) {
            fail(state, "instantiate failed");
            break;
        }
    }
}

// The mix as the framework runs it: into a separate output, so its copy of the input counts.
void mixCase(benchmark::State& state, FrameFormat format) {
    const std::vector<std::uint8_t>& source = inputFrame(format);
    const std::vector<std::uint8_t> processed(source.rbegin(), source.rend());
    std::vector<std::uint8_t> output(source.size());
    const auto width = static_cast<std::int32_t>(format.width);
    const auto height = static_cast<std::int32_t>(format.height);
    const auto bpp = static_cast<std::int32_t>(format.bytesPerPixel());
    for (auto _ : state) {
        mixFxAmount(output.data(), source.data(), processed.data(), width, height, bpp, 191);
        benchmark::ClobberMemory();
    }
}

void memcpyCase(benchmark::State& state, FrameFormat format) {
    const std::vector<std::uint8_t>& source = inputFrame(format);
    std::vector<std::uint8_t> output(source.size());
    for (auto _ : state) {
        std::memcpy(output.data(), source.data(), source.size());
        benchmark::ClobberMemory();
    }
}

// distort0r on frames of packed 32-bit pixels, time advancing by one 25 fps frame per call;
// empty when it makes no instance.
FrameWarp distort0rPeer(const Frei0rFilter& peer, const FrameFormat& format) {
    const std::shared_ptr<void> instance(peer.construct(format.width, format.height),
                                         [&peer](void* made) {
                                             if (made != nullptr) peer.destruct(made);
                                         });
    if (instance == nullptr) return {};
    return [&peer, instance, time = 0.0](const std::uint8_t* input, std::uint8_t* output) mutable {
        peer.update(instance.get(), time, reinterpret_cast<const std::uint32_t*>(input),
                    reinterpret_cast<std::uint32_t*>(output));
        time += 0.04;
    };
}

using PeerMaker = std::function<FrameWarp(const FrameFormat&)>;

// A peer writes a separate output frame from the same input frame as the plug-ins. It is made
// here, so it goes before the library it came from.
void peerCase(benchmark::State& state, PeerMaker makePeer, FrameFormat format) {
    const FrameWarp peer = makePeer(format);
    if (!peer) {
        fail(state, "the peer made no instance");
        return;
    }
    const std::vector<std::uint8_t>& input = inputFrame(format);
    std::vector<std::uint8_t> output(input.size());
    peer(input.data(), output.data());
    for (auto _ : state) {
        peer(input.data(), output.data());
        benchmark::ClobberMemory();
    }
}

template <class Function, class... Args>
void add(const std::string& name, Function function, Args... args) {
    benchmark::RegisterBenchmark(name.c_str(), function, args...)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

std::string caseName(std::string_view road, std::string_view subject, const FrameFormat& format,
                     std::string_view setting = "-") {
    std::string name(road);
    const std::string formatLabel = label(format);
    for (std::string_view part : {subject, std::string_view(formatLabel), setting}) {
        name.append("/").append(part);
    }
    return name;
}

void addPluginCases(const Plugin& plugin) {
    for (const FrameFormat& format : frameFormats()) {
        for (Setting setting : {Setting::defaults, Setting::full}) {
            add(caseName("processFrame", plugin.name, format, settingName(setting)),
                processFrameCase, &plugin, format, setting);
        }
    }
    for (std::string_view representative : kFamilyRepresentatives) {
        if (plugin.name != representative) continue;
        for (const FrameFormat& format : frameFormats()) {
            add(caseName("processFrameCopy", plugin.name, format, "defaults"), separateOutputCase,
                &plugin, format, Road::copy);
            add(caseName("processMulti", plugin.name, format, "defaults"), separateOutputCase,
                &plugin, format, Road::multi);
        }
    }
    for (const FrameFormat& format : kInstantiateFormats) {
        add(caseName("instantiate", plugin.name, format, "defaults"), instantiateCase, &plugin,
            format);
    }
}

// VYR_BENCH_PLUGINS lists name:family pairs separated by commas, from the build.
std::vector<Plugin> openPlugins() {
    std::vector<Plugin> plugins;
    std::string_view list = VYR_BENCH_PLUGINS;
    while (!list.empty()) {
        const std::string_view entry = list.substr(0, list.find(','));
        list.remove_prefix(std::min(list.size(), entry.size() + 1));
        const std::string name(entry.substr(0, entry.find(':')));
        std::string error;
        auto library = PluginLibrary::open(
            std::string(VYR_PLUGIN_DIR) + "/" + name + VYR_PLUGIN_SUFFIX, error);
        if (!library) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(EXIT_FAILURE);
        }
        plugins.push_back({name, std::string(entry.substr(name.size() + 1)), std::move(*library)});
        if (!hasFullSetting(plugins.back())) {
            std::fprintf(stderr, "%s: no parameter of its full setting\n", name.c_str());
            std::exit(EXIT_FAILURE);
        }
    }
    return plugins;
}

// VYR_DISTORT0R, when set, names the peer library to time on the 32-bit frames.
std::optional<Frei0rFilter> openPeer() {
    const char* path = std::getenv("VYR_DISTORT0R");
    if (path == nullptr || *path == '\0') return std::nullopt;
    std::string error;
    auto peer = Frei0rFilter::open(path, error);
    if (!peer) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(EXIT_FAILURE);
    }
    return peer;
}

// warpAffine on both depths when the build has it, distort0r on the 32-bit frames it takes.
void addPeerCases(const Frei0rFilter* distort0r) {
    for (const FrameFormat& format : frameFormats()) {
        if (warpAffinePeer(format)) {
            add(caseName("peer", "warpAffine", format, "rotate17-zoom1.3"), peerCase,
                PeerMaker(warpAffinePeer), format);
        }
        if (distort0r != nullptr && format.depth == FF_DEPTH_32) {
            const PeerMaker makePeer = [distort0r](const FrameFormat& peerFormat) {
                return distort0rPeer(*distort0r, peerFormat);
            };
            add(caseName("peer", "distort0r", format, "defaults"), peerCase, makePeer, format);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return EXIT_FAILURE;

    for (const FrameFormat& format : frameFormats()) {
        add(caseName("memcpy", "-", format), memcpyCase, format);
        add(caseName("mixFxAmount", "-", format), mixCase, format);
    }
    const std::vector<Plugin> plugins = openPlugins();
    for (const Plugin& plugin : plugins) addPluginCases(plugin);
    const std::optional<Frei0rFilter> distort0r = openPeer();
    addPeerCases(distort0r ? &*distort0r : nullptr);
    const char* photos = std::getenv("VYR_BENCH_PHOTOS");
    if (photos != nullptr) photoDirectory = photos;
    benchmark::AddCustomContext("frame", photoDirectory.empty() ? "test pattern" : "photographs");

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return anyCaseFailed ? EXIT_FAILURE : EXIT_SUCCESS;
}
