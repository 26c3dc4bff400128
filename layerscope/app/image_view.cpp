/*
 * Keeps one view's selection (layer entry, channel entry, zoom, game view) over a shared document
 * and turns it into a picture. remake rebuilds the bitmap and its QImage, repaints and emits
 * bitmapChanged. applyZoom sizes the enclosing MDI frame so the view becomes the bitmap size times
 * the zoom. When the frame has to be wider than that for its title bar, the widened size is
 * remembered, and paintEvent then draws the picture at the zoomed size in the top left and fills
 * the rest with the window colour.
 */
#include "image_view.h"

#include <QMdiSubWindow>
#include <QPainter>

namespace layerscope {

QImage toImage(const Bitmap& bitmap) {
  if (!bitmap.valid()) return {};
  // The QImage only wraps the bitmap's RGB bytes with a row stride of width * 3; copy() detaches
  // it so the result outlives the Bitmap.
  QImage view(bitmap.rgb.data(), static_cast<int>(bitmap.width), static_cast<int>(bitmap.height),
              static_cast<qsizetype>(bitmap.width) * 3, QImage::Format_RGB888);
  return view.copy();
}

ImageView::ImageView(std::shared_ptr<Document> doc, QWidget* parent)
    : QWidget(parent), m_doc(std::move(doc)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(1, 1);
  remake();
}

void ImageView::remake() {
  m_bitmap = m_gameView ? layerscope::gameView(*m_doc) : makeBitmap(*m_doc, m_layer, m_channel);
  m_image = toImage(m_bitmap);
  update();
  emit bitmapChanged();
}

void ImageView::selectLayer(int layer) {
  m_layer = layer;
  // A new layer always falls back to channel 0, because a channel index of one layer need not
  // exist in another.
  m_channel = 0;
  m_zoom = zoomForLayer(*m_doc, layer);
  remake();
  applyZoom();
}

void ImageView::selectChannel(int channel) {
  m_channel = channel;
  remake();
}

void ImageView::setGameView(bool on) {
  if (on == m_gameView) return;
  m_gameView = on;
  remake();
  // Turning game view off keeps the current size; only turning it on resets to 1:1 and resizes.
  if (on) {
    m_zoom = 1.0;
    applyZoom();
  }
}

void ImageView::setZoom(double zoom) {
  m_zoom = zoom;
  applyZoom();
}

void ImageView::applyZoom() {
  if (!m_bitmap.valid()) return;
  const int w = std::max(1, static_cast<int>(m_bitmap.width * m_zoom));
  const int h = std::max(1, static_cast<int>(m_bitmap.height * m_zoom));
  // A top-level view is resized directly; otherwise its parent is tried as an MDI frame.
  QWidget* frame = window() == this ? this : parentWidget();
  auto* sub = qobject_cast<QMdiSubWindow*>(frame);
  if (!sub) {
    resize(w, h);
    return;
  }
  // Borders are the frame size minus the view size. A 120x150 frame around a 100x120 view gives
  // 20x30, so a 4x4 bitmap at zoom 2 asks for 28x38 before the title-bar minimum is applied.
  const QSize borders = sub->size() - size();
  const QSize wanted = QSize(w, h) + borders;
  // The frame cannot be narrower than its title bar: with a tiny picture the buttons
  // would lie over one another and outside the frame.
  const QSize outer = wanted.expandedTo(sub->minimumSizeHint());
  m_zoomedSize = QSize(w, h);
  // Stays empty unless the frame was enlarged, so pictureRect then covers the whole widget.
  m_widenedSize = outer == wanted ? QSize() : outer - borders;
  sub->resize(outer);
  update();
}

QRect ImageView::pictureRect() const {
  // This holds only while the view keeps exactly the widened size; once the user resizes the
  // frame, the picture stretches over the widget again.
  if (m_widenedSize.isValid() && size() == m_widenedSize) return QRect(QPoint(), m_zoomedSize);
  return rect();
}

void ImageView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (m_image.isNull()) {
    p.fillRect(rect(), palette().window());
    return;
  }
  const QRect target = pictureRect();
  if (target != rect()) p.fillRect(rect(), palette().window());
  p.drawImage(target, m_image);
}

} // namespace layerscope
