// The zoom passes run directly on an instance record, so the processed frame can be checked
// whole, alpha bytes included (the final mix never shows them).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "alloc.h"
#include "frame_at_page_end.h"
#include "frame_slots.h"
#include "host.h"
#include "kernel_cap.h"
#include "pixel_displace.h"
#include "zoom_effects.h"
#include "zoom_model.h"
#include "zoom_simd.h"
#include "zoom_tables.h"

namespace {

using zoom_model::Plugin;
using zoom_model::Variant;

// The effect of a variant and its kernels.
struct VariantEffect {
    const Effect& effect;
    VectorKernels kernels = zoom::kZoomKernels;
};

VariantEffect effectOf(Variant variant) {
    switch (variant) {
        case Variant::channel3A:
            return {channelZoomVar3A};
        case Variant::channel3:
            return {channelZoomVar3};
        case Variant::displace2A:
            return {pixelDisplaceVar2A, zoom::kDisplaceKernels};
        case Variant::displace2:
            return {pixelDisplaceVar2, zoom::kDisplaceKernels};
        case Variant::pixel1A:
            return {pixelZoomVar1A};
        case Variant::pixel1:
            return {pixelZoomVar1};
        case Variant::rotate:
            break;
    }
    return {pixelRotateVar1};
}

const Plugin& pluginNamed(const std::string& name) {
    for (const Plugin& plugin : zoom_model::kPlugins) {
        if (name == plugin.name) return plugin;
    }
    throw std::invalid_argument(name);
}

// The defaults as the built library reports them, so the tests restate none.
const std::vector<float>& defaultsOf(const std::string& name) {
    static std::map<std::string, std::vector<float>> cache;
    auto [it, added] = cache.try_emplace(name);
    if (added) {
        const Host host(name);
        for (std::uint32_t i = 0; i < host.library().numParameters(); ++i) {
            it->second.push_back(host.library().parameterDefault(i));
        }
    }
    return it->second;
}

// A record built by the effect's own table steps for a 32-bit frame; run() takes 3- or 4-byte
// pixels, as code 16 may, through the Effect's own render (so on the kernel the process is
// capped to). The processed frame ends at an inaccessible page, so a write past it faults, and
// is poisoned before each run, so a pixel the render leaves unwritten shows.
class PassRun {
  public:
    PassRun(const Plugin& plugin, std::int32_t width, std::int32_t height)
        : params(defaultsOf(plugin.name)),
          effect_(effectOf(plugin.variant).effect),
          width_(width),
          height_(height) {
        obj_ = static_cast<PlugObj*>(allocateBytes(effect_.instanceSize, true));
        obj_->fVideoInfo = {std::uint32_t(width), std::uint32_t(height), FF_DEPTH_32, 0};
        built_ = effect_.acceptsFormat(obj_->fVideoInfo) && effect_.createTables(*obj_);
    }
    PassRun(const PassRun&) = delete;
    PassRun& operator=(const PassRun&) = delete;
    ~PassRun() {
        effect_.destroy(*obj_);
        releaseBytes(obj_);
    }

    bool built() const { return built_; }
    const PlugObj& record() const { return *obj_; }

    std::vector<std::uint8_t> run(const std::vector<std::uint8_t>& input, int bpp) {
        return runFrom(input.data(), bpp);
    }
    std::vector<std::uint8_t> runFrom(const std::uint8_t* input, int bpp) {
        for (std::size_t i = 0; i < params.size(); ++i) obj_->fParams[i].value = params[i];
        const std::size_t bytes = std::size_t(width_) * std::size_t(height_) * std::size_t(bpp);
        std::optional<FrameAtPageEnd>& processed = processed_[bpp - 3];
        if (!processed) processed.emplace(bytes, 0);
        std::fill_n(processed->data(), bytes, std::uint8_t(0xA5 ^ runs_++));
        obj_->fProcessed = processed->data();
        const std::uint8_t* out = effect_.render(*obj_, {input, nullptr, width_, height_, bpp});
        return {out, out + bytes};
    }

    std::vector<float> params;

  private:
    const Effect& effect_;
    std::int32_t width_, height_;
    PlugObj* obj_ = nullptr;
    bool built_ = false;
    std::optional<FrameAtPageEnd> processed_[2];  // for 3- and 4-byte pixels
    std::uint8_t runs_ = 0;
};

// Every byte value equally likely, unlike seededFrame's lean to 0x00 and 0xFF: a probe pixel's
// bytes then rarely match where else they could have come from.
std::vector<std::uint8_t> uniformNoiseFrame(std::size_t bytes, std::uint32_t seed) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::uint8_t> frame(bytes);
    for (auto& b : frame) b = static_cast<std::uint8_t>(byte(generator));
    return frame;
}

PlugObj recordWith(const std::vector<float>& values) {
    PlugObj obj{};
    for (std::size_t i = 0; i < values.size(); ++i) obj.fParams[i].value = values[i];
    return obj;
}

// ---- derived integers -------------------------------------------------------------------

struct SetCase {
    const char* plugin;
    int firstIndex;
    zoom::ZoomSetIntegers want;
    std::int32_t rangeReciprocal;
};

TEST(DerivedIntegers, ZoomSetsAtTheDefaults) {
    namespace a = zoom_param::alpha_set;
    const SetCase cases[] = {
        {"VyrKelvaron3A", a::sourceValue, {76, 77, 512, 0}, 851},
        {"VyrKelvaron3A", a::sourceValueA, {76, 77, 307, 0}, 851},
        {"VyrKelvaron3", a::sourceValue, {76, 77, 512, 0}, 851},
        {"VyrKelvaron1A", a::sourceValue, {76, 77, 512, 0}, 851},
        {"VyrKelvaron1A", a::sourceValueA, {76, 77, 512, 0}, 851},
        {"VyrKelvaron1", a::sourceValue, {76, 77, 512, 0}, 851},
        {"VyrMIKelvaron1", zoom_param::rotate::sourceValue, {76, 77, 512, 0}, 851},
    };
    for (const SetCase& c : cases) {
        const PlugObj obj = recordWith(defaultsOf(c.plugin));
        const zoom::ZoomSetIntegers got = zoom::zoomSetIntegers(obj, c.firstIndex);
        SCOPED_TRACE(std::string(c.plugin) + " set at " + std::to_string(c.firstIndex));
        EXPECT_EQ(got.sourceLevel, c.want.sourceLevel);
        EXPECT_EQ(got.levelRange, c.want.levelRange);
        EXPECT_EQ(got.zoomFactor, c.want.zoomFactor);
        EXPECT_EQ(got.rotationIndex, c.want.rotationIndex);
        EXPECT_EQ(zoom::rangeReciprocal(got.levelRange), c.rangeReciprocal);
    }
    EXPECT_EQ(zoom::alphaMode(defaultsOf("VyrKelvaron3A")[a::alphaMode]),
              zoom::AlphaMode::withPixel);
    EXPECT_EQ(zoom::alphaMode(defaultsOf("VyrKelvaron1A")[a::alphaMode]),
              zoom::AlphaMode::withPixel);
}

TEST(DerivedIntegers, DisplacementAtTheDefaults) {
    using zoom::AngleTableKind;
    const PlugObj a = recordWith(defaultsOf("VyrKelvaron2A"));
    const zoom::DisplaceIntegers got2A = zoom::displaceIntegers(a, AngleTableKind::frameSized);
    EXPECT_EQ(got2A.sourceLevel, 53);
    EXPECT_EQ(got2A.levelRange, 145);
    EXPECT_EQ(zoom::rangeReciprocal(got2A.levelRange), 451);
    EXPECT_EQ(got2A.zoomFactor, 583);
    EXPECT_EQ(got2A.offsetScale, 481);
    EXPECT_EQ(got2A.rotationIndex, 17694);
    EXPECT_EQ(got2A.alphaMode, zoom::AlphaMode::ownZoom);
    const PlugObj b = recordWith(defaultsOf("VyrKelvaron2"));
    const zoom::DisplaceIntegers got2 = zoom::displaceIntegers(b, AngleTableKind::fixed);
    EXPECT_EQ(got2.sourceLevel, 76);
    EXPECT_EQ(got2.levelRange, 77);
    EXPECT_EQ(got2.zoomFactor, 154);
    EXPECT_EQ(got2.offsetScale, 256);
    EXPECT_EQ(got2.rotationIndex, 0);
    EXPECT_EQ(got2.alphaMode, zoom::AlphaMode::withPixel);
    // Both ends of VyrKelvaron2's shifted scales.
    const PlugObj ones = recordWith(std::vector<float>(6, 1.0f));
    const zoom::DisplaceIntegers top = zoom::displaceIntegers(ones, AngleTableKind::fixed);
    EXPECT_EQ(top.zoomFactor, 513);
    EXPECT_EQ(top.offsetScale, 1280);
}

// Single-precision products: the float just below 1/254 times 254 rounds to exactly 1.0.
TEST(DerivedIntegers, BoundariesOfTheScaledValues) {
    const float belowOneIn254 = std::bit_cast<float>(0x3B810204u);
    ASSERT_LT(double(belowOneIn254), 1.0 / 254.0);
    const std::pair<std::int32_t, std::int32_t> ranges[] = {
        {zoom::levelRange(belowOneIn254), 2},
        {zoom::levelRange(0.0f), 1},
        {zoom::levelRange(1.0f), 255},
        {zoom::rangeReciprocal(255), 257},
        {zoom::rangeReciprocal(1), 65536},
        {zoom::sourceLevel(1.0f), 255},
        {zoom::zoomFactor(1.0f), 1024},
        {zoom::rotationIndex(1.0f / 6.0f), 16384},
        {zoom::rotationIndex(1.0f / 3.0f), 32768},
        {zoom::rotationIndex(2.0f / 3.0f), 0},
        {zoom::rotationIndex(1.0f), 32768},
        {zoom::rotationIndex(0.25f), 24576},
    };
    for (std::size_t i = 0; i < std::size(ranges); ++i) {
        EXPECT_EQ(ranges[i].first, ranges[i].second) << "case " << i;
    }
    const std::pair<float, zoom::AlphaMode> modes[] = {
        {std::nextafter(0.5f, 0.0f), zoom::AlphaMode::withPixel},
        {0.5f, zoom::AlphaMode::ownZoom},
        {std::nextafter(1.0f, 0.0f), zoom::AlphaMode::ownZoom},
        {1.0f, zoom::AlphaMode::opaque},
    };
    for (const auto& [value, mode] : modes) EXPECT_EQ(zoom::alphaMode(value), mode) << value;
}

// ---- instance tables ----------------------------------------------------------------------

struct SideCase {
    const char* plugin;
    std::int32_t width, height, side;
};

TEST(InstanceTables, AngleTableSides) {
    const SideCase cases[] = {
        {"VyrKelvaron2A", 720, 576, 720}, {"VyrKelvaron2A", 576, 720, 720},
        {"VyrKelvaron2A", 16, 16, 16},    {"VyrKelvaron2A", 1, 1, 1},
        {"VyrKelvaron2", 4, 4, 2048},
    };
    for (const SideCase& c : cases) {
        PassRun run(pluginNamed(c.plugin), c.width, c.height);
        ASSERT_TRUE(run.built());
        const auto& record = static_cast<const AngleObj&>(run.record());
        EXPECT_EQ(record.fAngleTableSide, c.side) << c.plugin << " " << c.width << "x" << c.height;
        EXPECT_NE(record.fAngleTable, nullptr);
        EXPECT_NE(record.fDiv3Table, nullptr);
    }
    // The per-channel plug-ins keep no table of their own.
    EXPECT_EQ(channelZoomVar3A.instanceSize, sizeof(PlugObj));
    EXPECT_EQ(channelZoomVar3.instanceSize, sizeof(PlugObj));
}

// ---- worked examples ----------------------------------------------------------------------

struct Probe {
    std::vector<const char*> plugins;
    std::int32_t width, height;
    std::vector<std::pair<int, float>> params;  // changes from the defaults
    std::int32_t x, y;
    std::array<std::uint8_t, 4> bytes;  // the probe pixel; byte 3 used by 32-bit runs
    int channel;                        // the byte checked; -1 for the three colour bytes
    std::int32_t fromX, fromY;          // the input pixel it must come from (itself: unchanged)
};

// A background of noise makes every input pixel tell where it came from; two seeds rule out
// a chance match.
void expectProbe(const Probe& c) {
    for (const char* name : c.plugins) {
        PassRun run(pluginNamed(name), c.width, c.height);
        ASSERT_TRUE(run.built());
        for (const auto& [index, value] : c.params) run.params[std::size_t(index)] = value;
        for (int bpp : {3, 4}) {
            if (c.channel == 3 && bpp == 3) continue;
            for (std::uint32_t seed : {1u, 2u}) {
                auto input = uniformNoiseFrame(std::size_t(c.width) * c.height * bpp, seed);
                const std::size_t at = (std::size_t(c.y) * c.width + c.x) * bpp;
                std::copy_n(c.bytes.begin(), bpp, input.begin() + std::ptrdiff_t(at));
                const auto out = run.run(input, bpp);
                const std::size_t from = (std::size_t(c.fromY) * c.width + c.fromX) * bpp;
                for (int k = 0; k < bpp; ++k) {
                    if (c.channel == -1 ? k == 3 : k != c.channel) continue;
                    EXPECT_EQ(out[at + k], input[from + k])
                        << name << " bpp " << bpp << " (" << c.x << "," << c.y << ") byte " << k
                        << " should come from (" << c.fromX << "," << c.fromY << ")";
                }
            }
        }
    }
}

TEST(WorkedExamples, ChannelZoom) {
    namespace a = zoom_param::alpha_set;
    const std::vector<const char*> both = {"VyrKelvaron3", "VyrKelvaron3A"};
    const float belowOneIn254 = std::bit_cast<float>(0x3B810204u);
    const Probe probes[] = {
        {both, 640, 480, {}, 0, 0, {76, 200, 200, 200}, 0, 321, 240},
        {both, 640, 480, {}, 639, 479, {100, 200, 200, 200}, 0, 118, 88},
        {both, 640, 480, {}, 639, 479, {200, 200, 100, 200}, 2, 118, 88},
        {both, 640, 480, {}, 5, 5, {154, 76, 200, 200}, 0, 5, 5},
        // Range 1 and zoom 1.0x: the level maps to itself, one away to the centre.
        {both,
         640,
         480,
         {{a::sourceRange, 0.0f}, {a::maxZoom, 0.25f}},
         10,
         20,
         {76, 0, 0, 0},
         0,
         10,
         20},
        {both,
         640,
         480,
         {{a::sourceRange, 0.0f}, {a::maxZoom, 0.25f}},
         10,
         20,
         {77, 0, 0, 0},
         0,
         320,
         240},
        {both,
         640,
         480,
         {{a::sourceRange, 0.0f}, {a::maxZoom, 0.25f}},
         10,
         20,
         {78, 0, 0, 0},
         0,
         10,
         20},
        // Range 2 from the single-precision product: two away is the window's edge.
        {both, 640, 480, {{a::sourceRange, belowOneIn254}}, 10, 20, {78, 0, 0, 0}, 0, 320, 240},
        {both, 640, 480, {{a::sourceRange, belowOneIn254}}, 10, 20, {79, 0, 0, 0}, 0, 10, 20},
        {both,
         640,
         480,
         {{a::maxZoom, 0.0f}, {a::rotation, 0.3f}},
         10,
         20,
         {76, 0, 0, 0},
         0,
         320,
         240},
        // The alpha byte keyed by the A set (zoomFactorA 307, alphaZoomWeight 211).
        {{"VyrKelvaron3A"},
         640,
         480,
         {{a::alphaMode, 0.5f}},
         639,
         479,
         {200, 200, 200, 100},
         3,
         582,
         436},
        {{"VyrKelvaron3A"},
         640,
         480,
         {{a::alphaMode, 0.5f}},
         639,
         479,
         {200, 200, 200, 154},
         3,
         639,
         479},
    };
    for (const Probe& probe : probes) expectProbe(probe);
}

TEST(WorkedExamples, PixelZoom) {
    namespace a = zoom_param::alpha_set;
    const std::vector<const char*> both = {"VyrKelvaron1", "VyrKelvaron1A"};
    const std::array<std::uint8_t, 4> grey76 = {76, 76, 76, 9};
    const Probe probes[] = {
        {both, 320, 240, {}, 200, 100, grey76, -1, 239, 80},
        {both, 320, 240, {}, 10, 5, grey76, -1, 180, 130},
        {both, 320, 240, {}, 10, 5, {0, 0, 0, 9}, -1, 156, 117},
        {both, 320, 240, {}, 10, 5, {154, 154, 154, 9}, -1, 10, 5},
        {both, 320, 240, {{a::sourceRange, 1.0f}, {a::maxZoom, 1.0f}}, 10, 5, grey76, -1, 200, 140},
        {both, 320, 240, {{a::rotation, 1.0f / 6.0f}}, 200, 100, grey76, -1, 200, 199},
        {both, 320, 240, {{a::maxZoom, 0.0f}, {a::rotation, 0.7f}}, 200, 100, grey76, -1, 160, 120},
        // The alpha byte on its own, whether the colour moved or not.
        {{"VyrKelvaron1A"},
         320,
         240,
         {{a::alphaMode, 0.5f}},
         200,
         100,
         {76, 76, 76, 100},
         3,
         215,
         92},
        {{"VyrKelvaron1A"},
         320,
         240,
         {{a::alphaMode, 0.5f}},
         200,
         100,
         {200, 200, 200, 100},
         3,
         215,
         92},
        {{"VyrKelvaron1A"},
         320,
         240,
         {{a::alphaMode, 0.5f}},
         200,
         100,
         {76, 76, 76, 200},
         3,
         200,
         100},
        {{"VyrKelvaron1A"},
         320,
         240,
         {{a::alphaMode, 0.5f}},
         200,
         100,
         {76, 76, 76, 100},
         -1,
         239,
         80},
        // alphaWithPixel: byte 3 travels with the colour.
        {both, 320, 240, {}, 200, 100, grey76, 3, 239, 80},
    };
    for (const Probe& probe : probes) expectProbe(probe);
}

TEST(WorkedExamples, PixelDisplacement) {
    namespace d = zoom_param::displace_a;
    const std::vector<const char*> fixed = {"VyrKelvaron2"};
    const std::vector<const char*> frameSized = {"VyrKelvaron2A"};
    const std::vector<std::pair<int, float>> plain = {{d::multiply, 0.25f}, {d::rotation, 0.0f}};
    const std::vector<std::pair<int, float>> centred = {{d::multiply, 0.0f}};
    const Probe probes[] = {
        {fixed, 320, 240, {}, 200, 120, {76, 76, 76, 9}, -1, 200, 82},
        {fixed, 320, 240, {}, 200, 160, {76, 76, 76, 9}, -1, 200, 199},  // on the diagonal
        {fixed, 320, 240, {}, 200, 120, {0, 0, 0, 9}, -1, 200, 120},
        // Brightness (2 b0 + b1) / 3: 76, 170 (outside), 85.
        {fixed, 320, 240, {}, 200, 120, {0, 228, 0, 9}, -1, 200, 82},
        {fixed, 320, 240, {}, 200, 120, {255, 0, 0, 9}, -1, 200, 120},
        {fixed, 320, 240, {}, 200, 120, {0, 255, 255, 9}, -1, 200, 87},
        {fixed, 320, 240, {}, 200, 120, {76, 76, 76, 9}, 3, 200, 82},
        {frameSized, 320, 240, plain, 100, 0, {53, 53, 53, 9}, -1, 100, 95},
        {frameSized, 320, 240, plain, 0, 0, {53, 53, 53, 9}, -1, 0, 95},  // the table's centre
        {frameSized, 320, 240, centred, 100, 0, {53, 53, 53, 9}, -1, 160, 120},
        {frameSized, 320, 240, centred, 100, 0, {198, 198, 198, 9}, -1, 160, 120},
        {frameSized, 320, 240, centred, 100, 0, {199, 199, 199, 9}, -1, 100, 0},
        // alphaOwnZoom (the default): colour outside the window, alpha at the level.
        {frameSized, 320, 240, plain, 100, 0, {200, 200, 200, 53}, 3, 100, 95},
        {frameSized, 320, 240, plain, 100, 0, {200, 200, 200, 53}, -1, 100, 0},
        {frameSized, 320, 240, plain, 100, 0, {53, 53, 53, 200}, 3, 100, 0},
    };
    for (const Probe& probe : probes) expectProbe(probe);
}

TEST(WorkedExamples, PixelRotation) {
    namespace r = zoom_param::rotate;
    const std::vector<const char*> mi = {"VyrMIKelvaron1"};
    const std::vector<std::pair<int, float>> halfTurnAll = {{r::rotation, 1.0f / 3.0f},
                                                            {r::sourceRange, 1.0f}};
    const Probe probes[] = {
        {mi, 320, 240, halfTurnAll, 0, 7, {200, 10, 10, 9}, -1, 0, 233},  // 320 wraps to 0
        {mi, 320, 240, halfTurnAll, 1, 7, {200, 10, 10, 9}, -1, 319, 233},
        {mi, 320, 240, {{r::rotation, 1.0f / 6.0f}}, 200, 100, {76, 76, 76, 9}, -1, 180, 160},
        {mi, 320, 240, {{r::rotation, 0.25f}}, 200, 100, {76, 76, 76, 9}, -1, 146, 162},
        {mi, 320, 240, {{r::rotation, 1.0f / 3.0f}}, 200, 100, {0, 0, 0, 9}, -1, 120, 140},
        {mi, 320, 240, {{r::rotation, 1.0f / 3.0f}}, 200, 100, {154, 154, 154, 9}, -1, 200, 100},
        {mi, 320, 240, {{r::rotation, 1.0f / 3.0f}}, 200, 100, {0, 0, 0, 9}, 3, 120, 140},
    };
    for (const Probe& probe : probes) expectProbe(probe);
}

// ---- whole frames against the model -------------------------------------------------------

// Parameter sets: the defaults, every set at full scale, mid values, and seeded draws that
// include both ends.
std::vector<std::vector<float>> parameterSets(const Plugin& plugin) {
    const std::vector<float>& defaults = defaultsOf(plugin.name);
    std::vector<std::vector<float>> sets = {defaults, std::vector<float>(defaults.size(), 1.0f),
                                            std::vector<float>(defaults.size(), 0.5f)};
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int draw = 0; draw < 4; ++draw) {
        std::vector<float> values(defaults.size());
        for (float& v : values) {
            const float u = unit(generator);
            v = u < 0.1f ? 0.0f : u > 0.9f ? 1.0f : unit(generator);
        }
        sets.push_back(values);
    }
    return sets;
}

TEST(WholeFrames, PassesMatchTheModel) {
    const std::pair<std::int32_t, std::int32_t> sizes[] = {{1, 1},   {1, 9},   {9, 1},   {5, 3},
                                                           {17, 12}, {64, 48}, {2101, 3}};
    for (const Plugin& plugin : zoom_model::kPlugins) {
        for (const auto& [width, height] : sizes) {
            PassRun run(plugin, width, height);
            ASSERT_TRUE(run.built());
            for (const auto& values : parameterSets(plugin)) {
                run.params = values;
                for (int bpp : {3, 4}) {
                    const auto input = seededFrame(std::size_t(width) * height * bpp,
                                                   std::uint32_t(width * 31 + height + bpp));
                    ASSERT_EQ(run.run(input, bpp), zoom_model::processed(plugin.variant, values,
                                                                         input, width, height, bpp))
                        << plugin.name << " " << width << "x" << height << " bpp " << bpp
                        << " params[0..2] " << values[0] << " " << values[1] << " " << values[2];
                }
            }
        }
    }
}

TEST(WholeFrames, OpaqueAlphaIsEverywhere) {
    const std::pair<const char*, int> cases[] = {
        {"VyrKelvaron3A", zoom_param::alpha_set::alphaMode},
        {"VyrKelvaron1A", zoom_param::alpha_set::alphaMode},
        {"VyrKelvaron2A", zoom_param::displace_a::alphaMode}};
    for (const auto& [name, alphaMode] : cases) {
        PassRun run(pluginNamed(name), 13, 7);
        run.params[std::size_t(alphaMode)] = 1.0f;
        const auto out = run.run(seededFrame(13 * 7 * 4, 3), 4);
        for (std::size_t i = 3; i < out.size(); i += 4) ASSERT_EQ(out[i], 255) << name << " " << i;
    }
}

// The A plug-ins reduce to their plain twins: for 32-bit frames below alpha mode 0.5, and for
// 24-bit frames whatever the alpha mode and the A set hold.
TEST(WholeFrames, AlphaSetPluginsReduceToTheirTwins) {
    namespace a = zoom_param::alpha_set;
    for (const auto& [plainName, alphaName] :
         {std::pair{"VyrKelvaron3", "VyrKelvaron3A"}, std::pair{"VyrKelvaron1", "VyrKelvaron1A"}}) {
        PassRun plain(pluginNamed(plainName), 21, 11);
        PassRun withA(pluginNamed(alphaName), 21, 11);
        const std::pair<int, float> shared[] = {{a::sourceValue, 0.2f},
                                                {a::sourceRange, 0.7f},
                                                {a::maxZoom, 0.8f},
                                                {a::rotation, 0.1f}};
        for (const auto& [index, value] : shared) {
            plain.params[std::size_t(index)] = value;
            withA.params[std::size_t(index)] = value;
        }
        withA.params[a::sourceValueA] = 0.9f;
        withA.params[a::maxZoomA] = 0.1f;
        withA.params[a::alphaMode] = std::nextafter(0.5f, 0.0f);
        const auto frame32 = seededFrame(21 * 11 * 4, 5);
        EXPECT_EQ(withA.run(frame32, 4), plain.run(frame32, 4)) << alphaName;
        const auto frame24 = seededFrame(21 * 11 * 3, 6);
        for (float mode : {0.0f, 0.5f, 1.0f}) {
            withA.params[a::alphaMode] = mode;
            EXPECT_EQ(withA.run(frame24, 3), plain.run(frame24, 3))
                << alphaName << " mode " << mode;
        }
    }
}

// VyrMIKelvaron1 at rotation 0 copies its input, and its two unused parameters change nothing.
TEST(WholeFrames, RotationZeroIsTheIdentity) {
    namespace r = zoom_param::rotate;
    PassRun run(pluginNamed("VyrMIKelvaron1"), 19, 9);
    for (int bpp : {3, 4}) {
        const auto input = seededFrame(19 * 9 * std::size_t(bpp), 8);
        run.params[r::sourceRange] = 1.0f;
        run.params[r::rotation] = 0.0f;
        EXPECT_EQ(run.run(input, bpp), input);
        run.params[r::rotation] = 0.4f;
        const auto turned = run.run(input, bpp);
        run.params[r::maxZoom] = 0.9f;
        run.params[r::switchInputs] = 1.0f;
        EXPECT_EQ(run.run(input, bpp), turned);
    }
}

// ---- vector kernels -----------------------------------------------------------------------

TEST(Kernels, MultiplyAndShiftDividesBrightnessSumsByThree) {
    for (std::int32_t sum = 0; sum <= 765; ++sum) {
        ASSERT_EQ((sum * zoom::kThirdMultiplier) >> zoom::kThirdShift, sum / 3) << sum;
    }
}

using Lanes = std::array<std::int32_t, 8>;

#if defined(VYR_X86_GATHERS)
// The AVX2 kernel's wrap of eight values into 0..n-1, with the reciprocal its frames carry:
// the near wrap, which hands a group with a far lane to the true modulo, or the true modulo
// alone.
VYR_AVX2 Lanes vectorWrap(const Lanes& values, std::int32_t n, bool nearFirst) {
    const zoom::FrameLanes frame = zoom::frameLanes(n, 1, 0, 0);
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values.data()));
    const __m256i wrapped = nearFirst ? zoom::wrapLanes(v, frame.width, frame.widthReciprocal)
                                      : zoom::trueModulo(v, frame.width, frame.widthReciprocal);
    Lanes out;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.data()), wrapped);
    return out;
}
#endif

#if defined(VYR_X86_AVX512)
// The eight values in both halves of sixteen lanes.
VYR_AVX512 __m512i twiceOver(const Lanes& values) {
    const __m256i eight = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values.data()));
    return _mm512_inserti64x4(_mm512_castsi256_si512(eight), eight, 1);
}

// Both halves of sixteen lanes.
VYR_AVX512 std::array<Lanes, 2> halves(__m512i lanes) {
    std::array<Lanes, 2> out;
    _mm512_storeu_si512(out.data(), lanes);
    return out;
}

// The 16-lane kernel's wraps of the values in both halves: its near wrap, which hands a group
// with a far lane to the true modulo, and the true modulo alone.
VYR_AVX512 std::vector<Lanes> wideWraps(const Lanes& values, std::int32_t n) {
    const zoom::FrameLanes16 frame = zoom::frameLanes16(zoom::frameGeometry(n, 1));
    const __m512i v = twiceOver(values);
    const auto [nearLow, nearHigh] = halves(zoom::wrapLanes(v, frame.width, frame.widthReciprocal));
    const auto [trueLow, trueHigh] =
        halves(zoom::trueModulo(v, frame.width, frame.widthReciprocal));
    return {nearLow, nearHigh, trueLow, trueHigh};
}
#endif

// Each wrap a kernel applies to eight values: the scalar kernel's wrapNear lane by lane, the
// vector kernels' near wraps and true moduli.
std::vector<Lanes> kernelWraps(VectorKernel kernel, const Lanes& values, std::int32_t n) {
    if (kernel == VectorKernel::avx2) {
#if defined(VYR_X86_GATHERS)
        return {vectorWrap(values, n, true), vectorWrap(values, n, false)};
#endif
    }
    if (kernel == VectorKernel::avx512) {
#if defined(VYR_X86_AVX512)
        return wideWraps(values, n);
#endif
    }
    Lanes out;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = wrapNear(values[i], n);
    return {out};
}

// The zoom family's kernels: the displacement's list, which holds every other pass's.
class ZoomKernels : public KernelTest {};
INSTANTIATE_KERNEL_TESTS(ZoomKernels, zoom::kDisplaceKernels);

// Whether the variant has the kernel under test. Capped at a kernel it lacks, a variant would
// take its widest narrower one, which that kernel's own test already runs.
bool variantHas(Variant variant, VectorKernel kernel) {
    return std::ranges::find(effectOf(variant).kernels, kernel) != effectOf(variant).kernels.end();
}

// The AVX2 quotient is v * (1.0 / n) truncated: where the double reciprocal rounds low (sides
// 49 and 239 among these) it comes out one short at exact multiples k * n. Eight values around
// k * n for many k of both signs, out to the 32-bit limits, must each wrap to the true modulo.
TEST_P(ZoomKernels, WrapMultiplesOfTheSideToTheTrueModulo) {
    constexpr std::int32_t kSides[] = {1, 2, 3, 7, 49, 239, 640, 1081, 65535};
    for (const std::int32_t n : kSides) {
        const std::int64_t lastK = INT32_MAX / n;
        std::vector<std::int64_t> ks;
        for (std::int64_t k = -2048; k <= 2048; ++k) ks.push_back(k);
        for (std::int64_t k = lastK - 63; k <= lastK + 1; ++k) {
            ks.push_back(k);
            ks.push_back(-k);
        }
        for (const std::int64_t k : ks) {
            Lanes values;
            for (std::size_t lane = 0; lane < values.size(); ++lane) {
                values[lane] = std::int32_t(
                    std::clamp<std::int64_t>(k * n + std::int64_t(lane) - 4, INT32_MIN, INT32_MAX));
            }
            for (const Lanes& wrapped : kernelWraps(kernel(), values, n)) {
                for (std::size_t lane = 0; lane < values.size(); ++lane) {
                    ASSERT_EQ(wrapped[lane], zoom_model::mod(values[lane], n))
                        << values[lane] << " mod " << n;
                }
            }
        }
    }
}

#if defined(VYR_X86_GATHERS)
VYR_AVX2 Lanes nearWrap(const Lanes& values, std::int32_t n) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values.data()));
    Lanes out;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.data()),
                        zoom::nearWrapLanes(v, _mm256_set1_epi32(n)));
    return out;
}
#endif

#if defined(VYR_X86_AVX512)
VYR_AVX512 std::array<Lanes, 2> wideNearWrap(const Lanes& values, std::int32_t n) {
    return halves(zoom::nearWrapLanes(twiceOver(values), _mm512_set1_epi32(n)));
}
#endif

// The near wraps of eight values on a vector kernel (16 lanes: both halves).
std::vector<Lanes> nearWraps(VectorKernel kernel, const Lanes& values, std::int32_t n) {
    if (kernel == VectorKernel::avx512) {
#if defined(VYR_X86_AVX512)
        const auto [low, high] = wideNearWrap(values, n);
        return {low, high};
#endif
    }
#if defined(VYR_X86_GATHERS)
    return {nearWrap(values, n)};
#else
    return {};
#endif
}

// The test-free near wrap is the vector kernels' alone.
class NearWrapKernels : public KernelTest {};
constexpr VectorKernel kNearWrapKernels[] = {VectorKernel::avx512, VectorKernel::avx2};
INSTANTIATE_KERNEL_TESTS(NearWrapKernels, kNearWrapKernels);

// The true modulo within one side of the frame, and n or more (as unsigned, which sends the
// group to the true wrap) for every value farther out, out to the 32-bit limits where its sums
// overflow.
TEST_P(NearWrapKernels, HoldWithinOneSideAndFlagEveryValueFarther) {
    for (const std::int32_t n : {1, 2, 7, 239, 1081, 16383}) {
        std::vector<std::int64_t> values;
        for (std::int64_t v = -3 * std::int64_t(n) - 9; v <= 3 * std::int64_t(n) + 9; ++v) {
            values.push_back(v);
        }
        for (std::int64_t d = 0; d < 64; ++d) {
            values.push_back(std::int64_t(INT32_MIN) + d);
            values.push_back(std::int64_t(INT32_MAX) - d);
        }
        for (std::size_t first = 0; first < values.size(); first += 8) {
            Lanes lanes{};
            for (std::size_t lane = 0; lane < 8; ++lane) {
                lanes[lane] = std::int32_t(values[std::min(first + lane, values.size() - 1)]);
            }
            const std::vector<Lanes> wraps = nearWraps(kernel(), lanes, n);
            ASSERT_FALSE(wraps.empty());
            for (const Lanes& wrapped : wraps) {
                for (std::size_t lane = 0; lane < 8; ++lane) {
                    const std::int32_t v = lanes[lane];
                    if (v >= -n && v < 2 * n) {
                        ASSERT_EQ(wrapped[lane], zoom_model::mod(v, n)) << v << " mod " << n;
                    } else {
                        ASSERT_GE(std::uint32_t(wrapped[lane]), std::uint32_t(n))
                            << v << " mod " << n;
                    }
                }
            }
        }
    }
}

// Settings that keep most samples within one frame of the edges (the vector wrap) or send
// them farther (the scalar fallback), turned and unturned, in every alpha mode.
std::vector<std::vector<float>> wrapSettings(const Plugin& plugin) {
    const std::vector<float>& defaults = defaultsOf(plugin.name);
    const bool displace =
        plugin.variant == Variant::displace2A || plugin.variant == Variant::displace2;
    const bool alphaSet =
        plugin.variant == Variant::channel3A || plugin.variant == Variant::pixel1A;
    const int rotation =
        displace ? int(zoom_param::displace::rotation) : int(zoom_param::plain::rotation);
    std::vector<std::vector<float>> sets;
    for (float zoom : {0.5f, 1.0f}) {
        for (float turn : {0.0f, 0.05f, 0.4f}) {
            for (float mode : {0.0f, 0.5f, 1.0f}) {
                std::vector<float> values = defaults;
                values[zoom_param::plain::sourceRange] = 1.0f;
                values[zoom_param::plain::maxZoom] = zoom;
                values[std::size_t(rotation)] = turn;
                if (displace) values[zoom_param::displace::multiply] = zoom;
                if (alphaSet) {
                    values[zoom_param::alpha_set::sourceRangeA] = 1.0f;
                    values[zoom_param::alpha_set::maxZoomA] = 1.5f - zoom;
                    values[zoom_param::alpha_set::rotationA] = 0.3f - turn;
                    values[zoom_param::alpha_set::alphaMode] = mode;
                } else if (plugin.variant == Variant::displace2A) {
                    values[zoom_param::displace_a::alphaMode] = mode;
                } else if (mode > 0.0f) {
                    continue;  // no alpha mode
                }
                sets.push_back(values);
            }
        }
    }
    return sets;
}

// A model frame of a seeded input, kept for the process: every kernel's test in one run of this
// binary asks for the same frames, and under emulation the model is slow.
struct ModelCase {
    Variant variant;
    std::vector<float> params;
    std::int32_t width, height;
    int bpp;
    std::uint32_t seed;

    auto operator<=>(const ModelCase&) const = default;
    std::vector<std::uint8_t> input() const {
        return seededFrame(std::size_t(width) * std::size_t(height) * std::size_t(bpp), seed);
    }
};

const std::vector<std::uint8_t>& modelFrame(const ModelCase& c) {
    static std::map<ModelCase, std::vector<std::uint8_t>> frames;
    auto [it, added] = frames.try_emplace(c);
    if (added) {
        it->second =
            zoom_model::processed(c.variant, c.params, c.input(), c.width, c.height, c.bpp);
    }
    return it->second;
}

// Widths around the 8- and 16-pixel steps, across the AVX2 walk's column edges with a tail and
// its runs of groups, and sides whose reciprocal rounds low (49, 239) across and down, both pixel
// sizes. Where the width is a multiple of 16 the last group's store ends the processed frame.
// VyrKelvaron2A's directions of a group (8 and 16 lanes) end one entry before the angle row's
// wrap at 33x7, at it at 128x2, and one past it at 61x3.
TEST_P(ZoomKernels, MatchTheModel) {
    const std::pair<std::int32_t, std::int32_t> sizes[] = {
        {1, 1},   {1, 9},   {9, 1},   {7, 5},   {8, 3},    {8, 1},  {15, 4},
        {16, 2},  {33, 7},  {61, 3},  {67, 21}, {137, 19}, {49, 5}, {9, 49},
        {239, 3}, {8, 239}, {128, 2}, {263, 3}, {1031, 2}};
    for (const Plugin& plugin : zoom_model::kPlugins) {
        if (!variantHas(plugin.variant, kernel())) continue;
        std::vector<std::vector<float>> settings = wrapSettings(plugin);
        for (auto& values : parameterSets(plugin)) settings.push_back(std::move(values));
        for (const auto& [width, height] : sizes) {
            PassRun run(plugin, width, height);
            ASSERT_TRUE(run.built());
            for (std::size_t i = 0; i < settings.size(); ++i) {
                run.params = settings[i];
                for (int bpp : {3, 4}) {
                    const auto seed = std::uint32_t(width * 17 + height + bpp);
                    const ModelCase model{plugin.variant, settings[i], width, height, bpp, seed};
                    ASSERT_EQ(run.run(model.input(), bpp), modelFrame(model))
                        << plugin.name << " " << width << "x" << height << " bpp " << bpp
                        << " setting " << i;
                }
            }
        }
    }
}

// The rotation's kernels.
class RotationKernels : public KernelTest {};
INSTANTIATE_KERNEL_TESTS(RotationKernels, zoom::kZoomKernels);

// From 16 MiB on the rotation takes the prefetching driver: one turned setting on frames just
// past that size, both pixel sizes.
TEST_P(RotationKernels, LargeTurnedFramesMatchTheModel) {
    const Plugin& plugin = zoom_model::kPlugins[6];
    ASSERT_EQ(plugin.variant, Variant::rotate);
    const std::pair<int, std::pair<std::int32_t, std::int32_t>> frames[] = {{4, {2049, 2049}},
                                                                            {3, {2367, 2365}}};
    for (const auto& [bpp, size] : frames) {
        const auto [width, height] = size;
        PassRun run(plugin, width, height);
        ASSERT_TRUE(run.built());
        run.params[zoom_param::plain::sourceRange] = 0.6f;
        run.params[zoom_param::rotate::rotation] = 0.3f;
        const auto seed = std::uint32_t(width + bpp);
        const ModelCase model{plugin.variant, run.params, width, height, bpp, seed};
        ASSERT_EQ(run.run(model.input(), bpp), modelFrame(model)) << "bpp " << bpp;
    }
}

#if defined(__unix__)
// A grey frame keyed whole and turned half round unscaled: pixel (1, 1) samples the last pixel,
// the one lane of its group (8 or 16 pixels) that does. The input ends at an unreadable page, so
// a kernel that gathers a 3-byte last pixel as 4 bytes, not sending that group to its scalar
// span, faults.
TEST_P(ZoomKernels, ReadNothingPastTheInput) {
    namespace d = zoom_param::displace;
    constexpr std::int32_t kWidth = 16, kHeight = 4;
    const std::vector<std::uint8_t> grey(kWidth * kHeight * 3, 76);
    const FrameAtPageEnd atEnd(grey);
    for (const Plugin& plugin : zoom_model::kPlugins) {
        if (!variantHas(plugin.variant, kernel())) continue;
        PassRun run(plugin, kWidth, kHeight);
        const bool displace =
            plugin.variant == Variant::displace2A || plugin.variant == Variant::displace2;
        run.params[zoom_param::plain::sourceValue] = 0.3f;
        run.params[zoom_param::plain::sourceRange] = 0.0f;
        run.params[displace ? int(d::rotation) : int(zoom_param::plain::rotation)] = 1.0f / 3.0f;
        if (plugin.variant == Variant::displace2A) {
            // No displacement (zoom 0), scale 1.
            run.params[d::maxZoom] = 0.0f;
            run.params[d::multiply] = 0.25f;
        } else if (displace) {
            // No displacement (range 3 truncates the least zoom, 1/512, to weight 0), scale 1.
            run.params[d::sourceRange] = 2.5f / 254.0f;
            run.params[d::maxZoom] = 0.0f;
            run.params[d::multiply] = 0.0f;
        } else {
            run.params[zoom_param::plain::maxZoom] = 0.25f;  // 1x
        }
        EXPECT_EQ(run.runFrom(atEnd.data(), 3),
                  zoom_model::processed(plugin.variant, run.params, grey, kWidth, kHeight, 3))
            << plugin.name;
    }
}
#endif

}  // namespace
