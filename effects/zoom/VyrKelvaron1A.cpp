// VyrKelvaron1A: identity and parameters, bound to its effect.
#include "zoom_effects.h"

namespace {

constexpr char kName[] = "VyrKelvaron1A";
// Built at compile time from kName; kIdentity keeps only the pointer from data(), which stays
// valid because kAbout has static storage.
constexpr auto kAbout = plugin_text::about(kName, plugin_text::kVersion3x);
constexpr PluginIdentity kIdentity{
    .uniqueID = plugin_text::field<4>("kp35"),
    .name = plugin_text::field<16>(kName),
    .minorVersion = 921,
    .description = "Zoom pixels based on brightness, TIP: pre-blur input",
    .about = kAbout.data(),
};

constexpr ParamInfo kParams[] = {
    param(0.3f, "Source Value"), param(0.3f, "Source Range"),   param(0.5f, "Max Zoom"),
    param(0.0f, "Rotation"),     param(0.3f, "Source Value A"), param(0.3f, "Source Range A"),
    param(0.5f, "Max Zoom A"),   param(0.0f, "Rotation A"),     param(0.0f, "Alpha Mode"),
    param(0.25f, "FX Amount"),
};
// Only the count is checked against zoom_param::alpha_set::count; the order of the entries is not.
static_assert(std::size(kParams) == zoom_param::alpha_set::count);

}  // namespace

// constinit makes the binding to pixelZoomVar1A happen at compile time, before any dynamic
// initialisation.
constinit const PluginDef thePlugin = definePlugin(kIdentity, kParams, pixelZoomVar1A);
