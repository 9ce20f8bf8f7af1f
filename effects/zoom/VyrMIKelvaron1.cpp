// VyrMIKelvaron1: identity and parameters, bound to its effect.
#include "zoom_effects.h"

namespace {

constexpr char kName[] = "VyrMIKelvaron1";
// Built with kVersion28, where the other zoom plugins here use kVersion3x.
constexpr auto kAbout = plugin_text::about(kName, plugin_text::kVersion28);
constexpr PluginIdentity kIdentity{
    .uniqueID = plugin_text::field<4>("kp43"),
    .name = plugin_text::field<16>(kName),
    .minorVersion = 874,
    .description = "Zoom pixels based on brightness, TIP: pre-blur input",
    .about = kAbout.data(),
};

constexpr ParamInfo kParams[] = {
    param(0.3f, "Source Value"), param(0.3f, "Source Range"),  param(0.5f, "Max Zoom"),
    param(0.0f, "Rotation"),     param(0.0f, "Switch Inputs"), param(1.0f, "FX Amount"),
};
// The six entries match zoom_param::rotate::count. Only the count is checked, so reordering the
// names here would still compile.
static_assert(std::size(kParams) == zoom_param::rotate::count);

}  // namespace

// constinit fixes this definition at compile time.
constinit const PluginDef thePlugin = definePlugin(kIdentity, kParams, pixelRotateVar1);
