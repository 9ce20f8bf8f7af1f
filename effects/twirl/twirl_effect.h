// The twirl effect of VyrMovra1.
#pragma once

#include "plugin.h"

extern const Effect twirlEffect;
