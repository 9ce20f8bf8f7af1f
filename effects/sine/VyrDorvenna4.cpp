// VyrDorvenna4: identity and parameters, bound to its effect.
#include <iterator>

#include "sine_effects.h"

namespace {

constexpr char kName[] = "VyrDorvenna4";
constexpr auto kAbout = plugin_text::about(kName, plugin_text::kVersion3x);
constexpr PluginIdentity kIdentity{
    .uniqueID = plugin_text::field<4>("kp36"),
    .name = plugin_text::field<16>(kName),
    .minorVersion = 903,
    .description = "Input waved with Dorvenna-algorithm - variation 3",
    .about = kAbout.data(),
};

// Each X entry sits beside its Y twin; renderVar3XY regroups them into two waves through kXWave
// and kYWave, so every position must match xy_wave_params.
constexpr ParamInfo kParams[] = {
    param(0.0f, "Sine Start X"),     param(0.0f, "Sine Start Y"),  param(0.52f, "Vert Step X"),
    param(0.52f, "Vert Step Y"),     param(0.48f, "Horiz Step X"), param(0.48f, "Horiz Step Y"),
    param(0.6f, "Step X Auto"),      param(0.6f, "Step Y Auto"),   param(0.74f, "Sine Strength X"),
    param(0.74f, "Sine Strength Y"), param(1.0f, "X Y Blend"),     param(0.75f, "Alpha Mode"),
    param(1.0f, "FX Amount"),
};
static_assert(std::size(kParams) == xy_wave_params::count);

}  // namespace

// This effect owns a second frame buffer for the Y pass and keeps a separate auto phase per axis,
// both advanced on every call, 24-bit frames included.
constinit const PluginDef thePlugin = definePlugin(kIdentity, kParams, sineDisplaceVar3XY);
