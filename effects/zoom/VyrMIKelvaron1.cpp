// VyrMIKelvaron1: identity and parameters, bound to its effect.
#include "zoom_effects.h"

namespace {

constexpr char kName[] = "VyrMIKelvaron1";
constexpr auto kAbout = plugin_text::about(kName, plugin_text::kVersion28);

constexpr ParamInfo kParams[] = {
    param(0.3f, "Source Value"),
    param(0.3f, "Source Range"),
    param(0.5f, "Max Zoom"),
    param(0.0f, "Rotation"),
    param(0.0f, "Switch Inputs"),
    param(1.0f, "FX Amount"),
};
static_assert(std::size(kParams) == zoom_param::rotate::count);

}  // namespace

constinit const PluginDef thePlugin =
    definePlugin({plugin_text::field<4>("kp43"), plugin_text::field<16>(kName), 874,
                  "Zoom pixels based on brightness, TIP: pre-blur input", kAbout.data()},
                 kParams, pixelRotateVar1);
