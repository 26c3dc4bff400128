// test_support.h: a device that records what the engine hands it, and engine set-up.
#pragma once

#include <vector>

#include "render/device.h"
#include "render/display.h"
#include "render/frame.h"
#include "render/overlay.h"
#include "render/primitives.h"

namespace render::test {

struct Draw {
  enum Kind { Fan, Lines, Points } kind;
  std::vector<D3DTLVERTEX> vertices;
  TextureHandle texture;
  BlendMode blend;
};

class RecordingDevice final : public RenderDevice {
public:
  int width() const override { return 640; }
  int height() const override { return 480; }
  void clear(int, int, int, int, std::uint32_t, float) override {}
  TextureHandle createTexture(const Image&) override { return ++next; }
  bool updateTexture(TextureHandle, const Image&) override { return true; }
  void releaseTexture(TextureHandle) override {}
  bool textureValid(TextureHandle) const override { return true; }
  void setTexture(TextureHandle h) override { texture = h; }
  void setBlend(BlendMode m) override { blend = m; }
  void setDepth(bool, bool) override {}
  void setColorKey(bool) override {}
  void drawTriangleFan(std::span<const D3DTLVERTEX> v) override { record(Draw::Fan, v); }
  void drawLineList(std::span<const D3DTLVERTEX> v) override { record(Draw::Lines, v); }
  void drawPointList(std::span<const D3DTLVERTEX> v) override { record(Draw::Points, v); }

  std::vector<Draw> draws;
  TextureHandle texture = 0, next = 0;
  BlendMode blend = BlendMode::Off;

private:
  void record(Draw::Kind k, std::span<const D3DTLVERTEX> v) {
    draws.push_back({k, {v.begin(), v.end()}, texture, blend});
  }
};

// Engine reset to a 640 x 480 target with a 90-degree projection (gTransC 1, near 1,
// far 125) and no interface bitmaps.
inline void resetEngine() {
  resetPipeline();
  resetDisplay();
  resetFrame();
  resetOverlay();
  facetor::resetGeomToolState(); // the edit level and unit of length
  init_tables();
  setClipWindow(640, 480);
  D3DMATRIX m;
  SetProjectionMatrixGlobals(m, 3.14159265f / 2.0f, 1.0f, 1.0f, 125.0f);
}

// Camera at the origin looking along +z, y up; eye space = world space with y down
// (scaled by 1: no perspective matrix).
inline view_transform identityView() {
  return view_transform(point_4{0, 0, 0}, vector_4{0, 0, 1}, vector_4{0, 1, 0});
}

} // namespace render::test
