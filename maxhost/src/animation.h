// animation.h: the key tracks of a scene's chosen animation (internal to maxhost).
#pragma once

#include <vector>

#include "maxhost/scene.h"

namespace maxhost {

struct VecKey {
  double time; // host ticks
  Point3 value;
};
struct QuatKey {
  double time; // host ticks
  Quat value;
};

struct Scene::Animation {
  struct Channel {
    std::vector<VecKey> positions;
    std::vector<QuatKey> rotations;
    std::vector<VecKey> scalings;
    Point3 restPosition;
    Quat restRotation;
    Point3 restScaling{1, 1, 1};
  };
  std::vector<Channel> channels;
};

} // namespace maxhost
