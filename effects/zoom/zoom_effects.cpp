/*
 * Defines the seven zoom effects declared in the header; each is initialised at compile time from
 * empty_pass::kEffect, so all seven hold that same effect value.
 */
#include "zoom_effects.h"

#include "empty_pass.h"

constinit const Effect channelZoomVar3A = empty_pass::kEffect;
constinit const Effect channelZoomVar3 = empty_pass::kEffect;
constinit const Effect pixelDisplaceVar2A = empty_pass::kEffect;
constinit const Effect pixelDisplaceVar2 = empty_pass::kEffect;
constinit const Effect pixelZoomVar1A = empty_pass::kEffect;
constinit const Effect pixelZoomVar1 = empty_pass::kEffect;
constinit const Effect pixelRotateVar1 = empty_pass::kEffect;
