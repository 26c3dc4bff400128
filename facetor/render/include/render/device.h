// device.h: what the engine draws through. The engine hands a RenderDevice
// pre-transformed, lit, clipped vertices (screen x, y, depth 0..1, reciprocal w);
// the device only rasterises. The software device (software_device.h) makes
// pictures without any GPU; the application's OpenGL device implements the same
// interface.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "render/maths.h"
#include "render/sc1_model.h"

namespace render {

// Screen-space vertex, as drawn: sx, sy in pixels, sz depth in [0, 1), rhw = 1/eye z,
// color 0xAARRGGBB (alpha unused), specular unused by the devices, tu/tv texture
// coordinates (1.0 = the texture's width/height; coordinates wrap).
struct D3DTLVERTEX {
  float sx, sy, sz, rhw;
  std::uint32_t color, specular;
  float tu, tv;
};
static_assert(sizeof(D3DTLVERTEX) == 32);

// An RGBA image, 8 bits per channel, rows top to bottom, 4 bytes per pixel (R, G,
// B, A). Texels with alpha 0 are the colour-keyed (transparent) ones.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  bool empty() const { return width <= 0 || height <= 0; }
};

using TextureHandle = int; // 0 = no texture

enum class BlendMode {
  Off,            // replace
  Additive,       // src ONE, dst ONE
  Multiplicative, // src ZERO, dst SRCCOLOR
};

enum class TransformKind { World, View, Projection };

class RenderDevice {
public:
  virtual ~RenderDevice() = default;

  virtual int width() const = 0;
  virtual int height() const = 0;

  virtual void beginScene() {}
  virtual void endScene() {}
  // Fills the rectangle [x0, x1) x [y0, y1) with rgb (0xRRGGBB) and, when the
  // device has a depth buffer, sets its depth to z.
  virtual void clear(int x0, int y0, int x1, int y1, std::uint32_t rgb, float z) = 0;

  // Textures. createTexture copies the image; 0 means the device refused it.
  virtual TextureHandle createTexture(const Image& image) = 0;
  virtual bool updateTexture(TextureHandle handle, const Image& image) = 0;
  virtual void releaseTexture(TextureHandle handle) = 0;
  // True while the device's copy of the texture is valid (false after a loss).
  virtual bool textureValid(TextureHandle handle) const = 0;

  // State. setTexture(0) draws flat (vertex colour only); texels are modulated by the
  // vertex colour and, with colour keying on, alpha-0 texels are not drawn.
  virtual void setTexture(TextureHandle handle) = 0;
  virtual void setBlend(BlendMode mode) = 0;
  virtual void setDepth(bool test, bool write) = 0;
  virtual void setColorKey(bool on) = 0;
  // Matrices for the device's own transform path (mesh vertex buffers); devices
  // without one ignore them.
  virtual void setTransform(TransformKind, const D3DMATRIX&) {}

  // Draws pre-transformed vertices without device clipping. Fans need 3 or more
  // vertices, line lists an even count.
  virtual void drawTriangleFan(std::span<const D3DTLVERTEX> vertices) = 0;
  virtual void drawLineList(std::span<const D3DTLVERTEX> vertices) = 0;
  virtual void drawPointList(std::span<const D3DTLVERTEX> vertices) = 0;
  // Consecutive triangle fans in one call: fan i is the next counts[i] vertices of
  // `vertices` (the counts add up to its size). The default hands each fan to
  // drawTriangleFan, so a device sees the same primitives either way; devices
  // override it to save a call per face when an object is drawn in one batch.
  virtual void drawTriangleFans(std::span<const D3DTLVERTEX> vertices,
                                std::span<const std::uint16_t> counts) {
    std::size_t at = 0;
    for (const std::uint16_t n : counts) {
      drawTriangleFan(vertices.subspan(at, n));
      at += n;
    }
  }

  // The device's own transform path for mesh vertex buffers (world, view and
  // projection set through setTransform). Devices without one return false from
  // hasMeshPath and the engine draws those meshes in software.
  virtual bool hasMeshPath() const { return false; }
  virtual void drawMeshFan(std::span<const MeshVertex>, std::span<const std::int16_t>,
                           TextureHandle) {}

  // Lost surfaces: the frame asks at its start and restores when lost.
  virtual bool isLost() const { return false; }
  virtual bool restore() { return true; }
};

// Accepts everything and draws nothing: for picking passes and measurements.
class NullDevice final : public RenderDevice {
public:
  NullDevice(int w = 640, int h = 480) : m_width{w}, m_height{h} {}
  int width() const override { return m_width; }
  int height() const override { return m_height; }
  void clear(int, int, int, int, std::uint32_t, float) override {}
  TextureHandle createTexture(const Image&) override { return ++m_next; }
  bool updateTexture(TextureHandle, const Image&) override { return true; }
  void releaseTexture(TextureHandle) override {}
  bool textureValid(TextureHandle h) const override { return h > 0 && h <= m_next; }
  void setTexture(TextureHandle) override {}
  void setBlend(BlendMode) override {}
  void setDepth(bool, bool) override {}
  void setColorKey(bool) override {}
  void drawTriangleFan(std::span<const D3DTLVERTEX>) override {}
  void drawLineList(std::span<const D3DTLVERTEX>) override {}
  void drawPointList(std::span<const D3DTLVERTEX>) override {}
  void drawTriangleFans(std::span<const D3DTLVERTEX>, std::span<const std::uint16_t>) override {}

private:
  int m_width, m_height;
  TextureHandle m_next = 0;
};

} // namespace render
