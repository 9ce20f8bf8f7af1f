// The seven brightness-keyed zoom effects.
#pragma once

#include "plugin.h"

extern const Effect channelZoomVar3A;   // VyrKelvaron3A
extern const Effect channelZoomVar3;    // VyrKelvaron3
extern const Effect pixelDisplaceVar2A; // VyrKelvaron2A
extern const Effect pixelDisplaceVar2;  // VyrKelvaron2
extern const Effect pixelZoomVar1A;     // VyrKelvaron1A
extern const Effect pixelZoomVar1;      // VyrKelvaron1
extern const Effect pixelRotateVar1;    // VyrMIKelvaron1
