// VyrDorvenna2: identity and parameters, bound to its effect.
#include <iterator>

#include "sine_effects.h"

namespace {

constexpr char kName[] = "VyrDorvenna2";
constexpr auto kAbout = plugin_text::about(kName, plugin_text::kVersion3x);
constexpr PluginIdentity kIdentity{
    .uniqueID = plugin_text::field<4>("kp40"),
    .name = plugin_text::field<16>(kName),
    .minorVersion = 896,
    .description = "Input waved with Dorvenna-algorithm - variation 2",
    .about = kAbout.data(),
};

// Read by index through kOneWave and wave_params::alphaMode, so each position must match
// wave_params.
constexpr ParamInfo kParams[] = {
    param(0.0f, "Sine Start Y"), param(0.8f, "Vert Step Y"),      param(0.33f, "Horiz Step Y"),
    param(0.65f, "Step Auto"),   param(0.65f, "Sine Strength Y"), param(0.75f, "Alpha Mode"),
    param(1.0f, "FX Amount"),
};
// Catches a table that has drifted from the wave_params layout the render indexes.
static_assert(std::size(kParams) == wave_params::count);

}  // namespace

// Each call advances the single auto phase before displacing into the instance's processed buffer.
constinit const PluginDef thePlugin = definePlugin(kIdentity, kParams, sineDisplaceVar2);
