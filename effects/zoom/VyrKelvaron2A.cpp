// VyrKelvaron2A: identity and parameters, bound to its effect.
#include "zoom_effects.h"

namespace {

constexpr char kName[] = "VyrKelvaron2A";
constexpr auto kAbout = plugin_text::about(kName, plugin_text::kVersion3x);
constexpr PluginIdentity kIdentity{
    .uniqueID = plugin_text::field<4>("kp32"),
    .name = plugin_text::field<16>(kName),
    .minorVersion = 921,
    .description = "Zoom pixels based on brightness, TIP: pre-blur input - variation 2",
    .about = kAbout.data(),
};

// Unlike variation 2, Max Zoom and Multiply are read as truncProduct(value, 1024) with nothing
// added. The default Multiply of 0.47 gives an offsetScale near 481, about 1.88 times the offset.
constexpr ParamInfo kParams[] = {
    param(0.21f, "Source Value"),  param(0.57f, "Source Range"), param(0.57f, "Max Zoom"),
    param(0.47f, "Multiply"),      param(0.18f, "Rotation"),     param(0.3f, "Source Value A"),
    param(0.3f, "Source Range A"), param(0.65f, "Max Zoom A"),   param(0.54f, "Multiply A"),
    param(0.23f, "Rotation A"),    param(0.63f, "Alpha Mode"),   param(0.69f, "FX Amount"),
};
// Alpha Mode is read from this set, and the angle table is built at the larger of the frame's two
// sides.
static_assert(std::size(kParams) == zoom_param::displace_a::count);

}  // namespace

constinit const PluginDef thePlugin = definePlugin(kIdentity, kParams, pixelDisplaceVar2A);
