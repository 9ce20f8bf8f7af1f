#include "sine_effects.h"

#include "empty_pass.h"

constinit const Effect sineDisplaceVar1 = empty_pass::kEffect;
constinit const Effect sineDisplaceVar2 = empty_pass::kEffect;
constinit const Effect sineDisplaceVar3Y = empty_pass::kEffect;
constinit const Effect sineDisplaceVar3XY = empty_pass::kEffect;
constinit const Effect sineDisplaceVar3X = empty_pass::kEffect;
