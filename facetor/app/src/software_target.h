// software_target.h: the software device behind one RenderDevice that can change
// size. The editor session keeps its device for its whole life; a new display mode
// replaces the picture underneath (its textures go with it and are loaded again by
// the session's renderSizeChanged).
#pragma once

#include <memory>

#include "render/software_device.h"

namespace facetor::app {

class SoftwareTarget final : public render::RenderDevice {
public:
  SoftwareTarget(int width, int height) { resize(width, height); }
  void resize(int width, int height) {
    m_device = std::make_unique<render::SoftwareDevice>(width, height);
  }
  const render::Image& colour() const { return m_device->colour(); }
  int drawCalls() const { return m_device->drawCalls(); }

  int width() const override { return m_device->width(); }
  int height() const override { return m_device->height(); }
  void beginScene() override { m_device->beginScene(); }
  void endScene() override { m_device->endScene(); }
  void clear(int x0, int y0, int x1, int y1, std::uint32_t rgb, float z) override {
    m_device->clear(x0, y0, x1, y1, rgb, z);
  }
  render::TextureHandle createTexture(const render::Image& image) override {
    return m_device->createTexture(image);
  }
  bool updateTexture(render::TextureHandle h, const render::Image& image) override {
    return m_device->updateTexture(h, image);
  }
  void releaseTexture(render::TextureHandle h) override { m_device->releaseTexture(h); }
  bool textureValid(render::TextureHandle h) const override { return m_device->textureValid(h); }
  void setTexture(render::TextureHandle h) override { m_device->setTexture(h); }
  void setBlend(render::BlendMode mode) override { m_device->setBlend(mode); }
  void setDepth(bool test, bool write) override { m_device->setDepth(test, write); }
  void setColorKey(bool on) override { m_device->setColorKey(on); }
  void drawTriangleFan(std::span<const render::D3DTLVERTEX> v) override {
    m_device->drawTriangleFan(v);
  }
  void drawLineList(std::span<const render::D3DTLVERTEX> v) override { m_device->drawLineList(v); }
  void drawPointList(std::span<const render::D3DTLVERTEX> v) override {
    m_device->drawPointList(v);
  }
  void drawTriangleFans(std::span<const render::D3DTLVERTEX> v,
                        std::span<const std::uint16_t> counts) override {
    m_device->drawTriangleFans(v, counts);
  }

private:
  std::unique_ptr<render::SoftwareDevice> m_device;
};

} // namespace facetor::app
