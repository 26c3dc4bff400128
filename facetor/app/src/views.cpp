// views.cpp: the OpenGL and software views (views.h).
#include "views.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QPainter>

#include "facetor_window.h"
#include "gl_device.h"
#include "key_map.h"

namespace facetor::app {

void forwardKey(FacetorWindow& window, QKeyEvent* e, bool down) {
  // Auto-repeat: a held key stays one press; its character repeats for the console.
  if (e->isAutoRepeat() && !down) return;
  const int scan =
      scanCodeOfQtKey(e->key(), (e->modifiers() & Qt::KeypadModifier) != 0, e->nativeScanCode());
  if (scan != 0) window.viewKey(scan, down);
}

void forwardMouseMove(FacetorWindow& window, QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  window.viewMouseMove(p.x(), p.y());
}

void forwardMouseButton(FacetorWindow& window, QMouseEvent* e, bool down) {
  if (e->button() != Qt::LeftButton && e->button() != Qt::RightButton) return;
  const QPoint p = e->position().toPoint();
  window.viewMouseButton(e->button() == Qt::LeftButton, down, p.x(), p.y());
}

void forwardFocusLost(FacetorWindow& window) {
  window.viewFocusLost();
}

// --- OpenGL ---------------------------------------------------------------------------

GlView::GlView(FacetorWindow& window, GlDevice& device, QWidget* parent)
    : ForwardsInput(window, parent), m_device{device} {
  setUpdateBehavior(QOpenGLWidget::NoPartialUpdate);
}

GlView::~GlView() {
  // The base class destroys the context after this body: its aboutToBeDestroyed must not
  // reach contextGone on a view that is already gone.
  if (QOpenGLContext* gl = context()) gl->disconnect(this);
  makeCurrent();
  m_device.releaseGl();
  doneCurrent();
}

void GlView::frameWanted() {
  m_frameWanted = true;
  update();
}

void GlView::contextGone() {
  // The context is about to go (the widget moves to another window or screen): free
  // what lives in it; the next initializeGL builds it again and the frame restores the
  // textures.
  makeCurrent();
  m_device.releaseGl();
  m_device.markLost();
  doneCurrent();
}

void GlView::initializeGL() {
  connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &GlView::contextGone,
          Qt::UniqueConnection);
  const bool again = m_initialised;
  if (!m_device.initialize(m_window.renderWidth(), m_window.renderHeight(), &m_failure)) return;
  m_initialised = true;
  if (again) {
    m_device.markLost(); // the frame restores the textures into the new context
  } else {
    auto* f = context()->functions();
    const char* renderer = reinterpret_cast<const char*>(f->glGetString(GL_RENDERER));
    const char* vendor = reinterpret_cast<const char*>(f->glGetString(GL_VENDOR));
    std::string adapter = renderer ? renderer : "";
    if (vendor) adapter += std::string(" (") + vendor + ")";
    m_window.deviceReady(m_device, m_device.deviceKind(), adapter);
  }
  m_frameWanted = true;
}

void GlView::paintGL() {
  if (!m_initialised) return;
  bool more = false;
  if (m_frameWanted) {
    m_frameWanted = false;
    more = m_window.runFrame();
  }
  // The frame, scaled to the widget with its aspect kept; black bars elsewhere.
  auto* f = context()->extraFunctions();
  const qreal ratio = devicePixelRatio();
  const QSize size(static_cast<int>(width() * ratio), static_cast<int>(height() * ratio));
  f->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
  f->glDisable(GL_SCISSOR_TEST);
  f->glClearColor(0, 0, 0, 1);
  f->glClear(GL_COLOR_BUFFER_BIT);
  if (QOpenGLFramebufferObject* fbo = m_device.target()) {
    const QRect r = m_window.viewportIn(size);
    f->glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo->handle());
    f->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, defaultFramebufferObject());
    f->glBlitFramebuffer(0, 0, fbo->width(), fbo->height(), r.left(),
                         size.height() - r.bottom() - 1, r.right() + 1, size.height() - r.top(),
                         GL_COLOR_BUFFER_BIT, r.size() == fbo->size() ? GL_NEAREST : GL_LINEAR);
    f->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
  }
  if (more) m_window.requestFrame();
}

// --- software -----------------------------------------------------------------------------

SoftwareView::SoftwareView(FacetorWindow& window, QWidget* parent) : ForwardsInput(window, parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void SoftwareView::setPicture(const QImage& picture) {
  m_picture = picture;
  update();
}

void SoftwareView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  if (m_picture.isNull()) return;
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  p.drawImage(m_window.viewportIn(size()), m_picture);
}

} // namespace facetor::app
