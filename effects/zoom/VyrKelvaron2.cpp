// VyrKelvaron2: identity and parameters, bound to its effect.
#include "zoom_effects.h"

namespace {

constexpr char kName[] = "VyrKelvaron2";
constexpr auto kAbout = plugin_text::about(kName, plugin_text::kVersion3x);
constexpr PluginIdentity kIdentity{
    .uniqueID = plugin_text::field<4>("kp34"),
    .name = plugin_text::field<16>(kName),
    .minorVersion = 926,
    .description = "Zoom pixels based on brightness, TIP: pre-blur input - variation 2",
    .about = kAbout.data(),
};

// pixelDisplaceVar2 reads Max Zoom as truncProduct(value, 512) + 1 and Multiply as
// truncProduct(value, 1024) + 256. So Multiply 0 gives offsetScale 256, which scales offsets by
// 256/256 and leaves them unchanged.
constexpr ParamInfo kParams[] = {
    param(0.3f, "Source Value"), param(0.3f, "Source Range"), param(0.3f, "Max Zoom"),
    param(0.0f, "Multiply"),     param(0.0f, "Rotation"),     param(1.0f, "FX Amount"),
};
// There is no Alpha Mode entry because this variant always keeps alpha with its pixel.
static_assert(std::size(kParams) == zoom_param::displace::count);

}  // namespace

constinit const PluginDef thePlugin = definePlugin(kIdentity, kParams, pixelDisplaceVar2);
