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

class GlView final : public QOpenGLWidget {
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
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

private:
  void contextGone();
  FacetorWindow& m_window;
  GlDevice& m_device;
  bool m_frameWanted = false, m_initialised = false;
  std::string m_failure;
};

class SoftwareView final : public QWidget {
public:
  explicit SoftwareView(FacetorWindow& window, QWidget* parent = nullptr);
  void setPicture(const QImage& picture);

protected:
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

private:
  FacetorWindow& m_window;
  QImage m_picture;
};

} // namespace facetor::app
