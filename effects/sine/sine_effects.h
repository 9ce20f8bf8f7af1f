// The five sine-wave displacement effects.
#pragma once

#include "plugin.h"

extern const Effect sineDisplaceVar1;    // VyrDorvenna1
extern const Effect sineDisplaceVar2;    // VyrDorvenna2
extern const Effect sineDisplaceVar3Y;   // VyrDorvenna3
extern const Effect sineDisplaceVar3XY;  // VyrDorvenna4
extern const Effect sineDisplaceVar3X;   // VyrDorvenna5
