// image_view.h: one view of a document: the chosen layer and channel entries, the zoom
// and the bitmap made from them, drawn stretched over the whole widget (or at the zoomed
// size, top left, while a window too small for its own title bar was widened for it).
#pragma once

#include "layerscope/document.h"

#include <QImage>
#include <QWidget>

#include <memory>

namespace layerscope {

class ImageView : public QWidget {
  Q_OBJECT
public:
  explicit ImageView(std::shared_ptr<Document> doc, QWidget* parent = nullptr);

  const std::shared_ptr<Document>& document() const { return m_doc; }
  int layer() const { return m_layer; }
  int channel() const { return m_channel; }
  double zoom() const { return m_zoom; }
  bool gameView() const { return m_gameView; }
  const Bitmap& bitmap() const { return m_bitmap; }
  // The bitmap as an image (null when there is none).
  const QImage& image() const { return m_image; }

  // Choosing a layer entry chooses "Composite", sets the entry's zoom and sizes the
  // window to it; choosing a channel remakes the bitmap only.
  void selectLayer(int layer);
  void selectChannel(int channel);
  void setGameView(bool on);
  // Resizes the enclosing window so that this view is the bitmap's size times `zoom`
  // (truncated), keeping the window's borders. Without a bitmap only the factor is kept.
  // A window is never made smaller than its title bar and buttons need: a tiny picture
  // (a 4 x 4 mip level) then keeps its zoomed size and the rest of the view is blank.
  void setZoom(double zoom);
  // Where the picture is drawn in the view.
  QRect pictureRect() const;

signals:
  void bitmapChanged();

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  void remake();
  void applyZoom();

  std::shared_ptr<Document> m_doc;
  int m_layer = 0;
  int m_channel = 0;
  double m_zoom = 1.0;
  bool m_gameView = false;
  Bitmap m_bitmap;
  QImage m_image;
  QSize m_zoomedSize;  // the bitmap's size times the zoom, as the last resize asked
  QSize m_widenedSize; // the view's size when its window had to be widened, else empty
};

// The bitmap as a QImage (RGB888, deep copy); null for an invalid bitmap.
QImage toImage(const Bitmap& bitmap);

} // namespace layerscope
