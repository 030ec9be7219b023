// The 4.x forms of the IK and transform constraints (Constraints4.cpp).
#pragma once

#include "Skeleton.h"

namespace kspine {

void ApplyIk4(IkConstraint& constraint);
void ApplyTransform4(TransformConstraint& constraint);

}  // namespace kspine
