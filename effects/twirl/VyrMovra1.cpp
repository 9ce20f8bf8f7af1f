// VyrMovra1: identity and parameters, bound to its effect.
#include <iterator>

#include "twirl_effect.h"

namespace {

constexpr char kName[] = "VyrMovra1";
constexpr auto kAbout = plugin_text::about(kName, plugin_text::kVersion3x);
constexpr PluginIdentity kIdentity{
    .uniqueID = plugin_text::field<4>("kp38"),
    .name = plugin_text::field<16>(kName),
    .minorVersion = 881,
    .description = "Input is twirled towards right or left, automatic or offset controlled",
    .about = kAbout.data(),
};

// Defaults in TwirlParam order, which frameControls indexes by. Alpha Mode 0.75 truncates to 0, so
// 32-bit frames are copied opaque by default; Twirl Auto 0.15 gives a step of trunc(0.15 * 1024) =
// 153, which overrides Twirl.
constexpr ParamInfo kParams[] = {
    param(0.5f, "Twirl"),        param(0.0f, "Rotate"),      param(0.15f, "Twirl Auto"),
    param(0.15f, "Rotate Auto"), param(0.75f, "Alpha Mode"), param(1.0f, "FX Amount"),
};
// A missing or extra entry would shift every parameter index.
static_assert(std::size(kParams) == kTwirlParamCount);

}  // namespace

constinit const PluginDef thePlugin = definePlugin(kIdentity, kParams, twirlEffect);
