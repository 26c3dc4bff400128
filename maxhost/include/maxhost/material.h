// material.h: the host's materials: a standard material (name, diffuse colour,
// diffuse bitmap) or a multi/sub-object material holding an ordered list of them.
#pragma once

#include <string>
#include <vector>

#include "maxhost/maths.h"

namespace maxhost {

using TimeValue = int; // host time in ticks, 4800 a second

struct Color {
  float r = 0.0f; // each channel 0..1
  float g = 0.0f;
  float b = 0.0f;
  bool operator==(const Color&) const = default;
};

class Mtl {
public:
  Mtl() = default;
  Mtl(std::string name, Color diffuse, std::string diffuseBitmap)
      : m_name{std::move(name)}, m_diffuse{diffuse}, m_bitmap{std::move(diffuseBitmap)} {}

  const std::string& getName() const { return m_name; }
  // The diffuse colour at time t. Scene materials are not animated, so every time
  // gives the same colour.
  Color getDiffuse(TimeValue t = 0) const {
    (void)t;
    return m_diffuse;
  }
  // File name of the diffuse map's bitmap (absolute, '/'-separated, as found on disk
  // when it exists), or empty when the material has no bitmap map. A texture
  // embedded in the scene file keeps the name the file gives it ("*0" when none).
  const std::string& getDiffuseBitmap() const { return m_bitmap; }

  // Multi/sub-object materials: true when the material is a list of sub-materials.
  bool isMultiMtl() const { return m_multi; }
  int NumSubMtls() const { return static_cast<int>(m_subs.size()); }
  // nullptr for an index out of range.
  const Mtl* GetSubMtl(int i) const {
    return i >= 0 && static_cast<std::size_t>(i) < m_subs.size()
               ? m_subs[static_cast<std::size_t>(i)]
               : nullptr;
  }

  // Makes a multi/sub-object material; the sub-materials are not owned.
  static Mtl makeMulti(std::string name, std::vector<const Mtl*> subs) {
    Mtl m;
    m.m_name = std::move(name);
    m.m_multi = true;
    m.m_subs = std::move(subs);
    return m;
  }

private:
  std::string m_name;
  Color m_diffuse;
  std::string m_bitmap;
  bool m_multi = false;
  std::vector<const Mtl*> m_subs;
};

} // namespace maxhost
