// views.h: the widgets that show the editor's frame: an OpenGL view drawing through
// GlDevice, and a plain view painting the software device's picture when no OpenGL
// context can be had. Both scale the render size to the widget keeping its aspect
// and pass keys and mouse to the window.
#pragma once

#include <QOpenGLWidget>
#include <QWidget>

namespace facetor::app {

class FacetorWindow;
class GlDevice;

// Shared input handling of both views.
void forwardKey(FacetorWindow& window, QKeyEvent* event, bool down);
void forwardMouseMove(FacetorWindow& window, QMouseEvent* event);
void forwardMouseButton(FacetorWindow& window, QMouseEvent* event, bool down);
void forwardFocusLost(FacetorWindow& window);

// A view widget (Base: QOpenGLWidget or QWidget) that takes the keyboard focus and
// passes keys, mouse and the loss of focus to the window.
template <class Base>
class ForwardsInput : public Base {
public:
  ForwardsInput(FacetorWindow& window, QWidget* parent) : Base(parent), m_window{window} {
    this->setFocusPolicy(Qt::StrongFocus);
    this->setMouseTracking(true);
  }

protected:
  void keyPressEvent(QKeyEvent* e) override { forwardKey(m_window, e, true); }
  void keyReleaseEvent(QKeyEvent* e) override { forwardKey(m_window, e, false); }
  void mouseMoveEvent(QMouseEvent* e) override { forwardMouseMove(m_window, e); }
  void mousePressEvent(QMouseEvent* e) override { forwardMouseButton(m_window, e, true); }
  void mouseReleaseEvent(QMouseEvent* e) override { forwardMouseButton(m_window, e, false); }
  void focusOutEvent(QFocusEvent* e) override {
    forwardFocusLost(m_window);
    Base::focusOutEvent(e);
  }

  FacetorWindow& m_window;
};

class GlView final : public ForwardsInput<QOpenGLWidget> {
public:
  GlView(FacetorWindow& window, GlDevice& device, QWidget* parent = nullptr);
  ~GlView() override;
  // Runs a frame at the next paint.
  void frameWanted();
  bool initialised() const { return m_initialised; }
  std::string failure() const { return m_failure; }

protected:
  void initializeGL() override;
  void paintGL() override;

private:
  void contextGone();
  GlDevice& m_device;
  bool m_frameWanted = false, m_initialised = false;
  std::string m_failure;
};

class SoftwareView final : public ForwardsInput<QWidget> {
public:
  explicit SoftwareView(FacetorWindow& window, QWidget* parent = nullptr);
  void setPicture(const QImage& picture);

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  QImage m_picture;
};

} // namespace facetor::app
