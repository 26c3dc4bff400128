// app_icon.cpp: the program icon ("AppIcon"), drawn rather than loaded: a faceted box
// in three shades on a dark tile, one corner picked out as the editor marks a vertex.
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

#include "facetor_dialogs/editor_dialogs.h"

namespace facetor_dialogs {

namespace {
QPixmap drawIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 32.0, size / 32.0);

  QPainterPath tile;
  tile.addRoundedRect(QRectF(0.5, 0.5, 31, 31), 5, 5);
  p.fillPath(tile, QColor(28, 36, 52));

  // An isometric box: top, left and right faces around the near corner (16, 17).
  const QPointF top(16, 4), left(5, 10.5), right(27, 10.5), near(16, 17);
  const QPointF bottom(16, 29), bottomLeft(5, 23.5), bottomRight(27, 23.5);
  const QPolygonF topFace{top, right, near, left};
  const QPolygonF leftFace{left, near, bottom, bottomLeft};
  const QPolygonF rightFace{near, right, bottomRight, bottom};
  p.setPen(QPen(QColor(232, 236, 244), 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(QColor(150, 190, 235));
  p.drawPolygon(topFace);
  p.setBrush(QColor(70, 120, 190));
  p.drawPolygon(leftFace);
  p.setBrush(QColor(40, 80, 140));
  p.drawPolygon(rightFace);
  // One face split into two triangles, as the editor subdivides.
  p.drawLine(left, bottom);

  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 200, 40));
  p.drawEllipse(near, 2.4, 2.4);
  return pixmap;
}
} // namespace

QIcon facetorAppIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64}) icon.addPixmap(drawIcon(size));
  return icon;
}

} // namespace facetor_dialogs
