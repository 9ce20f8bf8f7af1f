// VyrDorvenna1: identity and parameters, bound to its effect.
#include <iterator>

#include "sine_effects.h"

namespace {

constexpr char kName[] = "VyrDorvenna1";
constexpr auto kAbout = plugin_text::about(kName, plugin_text::kVersion3x);
constexpr PluginIdentity kIdentity{
    .uniqueID = plugin_text::field<4>("kp42"),
    .name = plugin_text::field<16>(kName),
    .minorVersion = 892,
    .description = "Input waved with Dorvenna-algorithm - variation 1",
    .about = kAbout.data(),
};

// Order is the index order dorvenna1_params gives renderVar1; each entry pairs a default with the
// name a host shows.
constexpr ParamInfo kParams[] = {
    param(0.0f, "Sine Start"), param(0.5f, "Sine Step"),       param(0.3f, "Sine Strength X"),
    param(0.65f, "Step Auto"), param(0.0f, "Sine Strength Y"), param(1.0f, "FX Amount"),
};
// Breaks the build if an entry is added or dropped without changing the count the effect indexes
// against.
static_assert(std::size(kParams) == dorvenna1_params::count);

}  // namespace

// The render reads this table only by index.
constinit const PluginDef thePlugin = definePlugin(kIdentity, kParams, sineDisplaceVar1);
