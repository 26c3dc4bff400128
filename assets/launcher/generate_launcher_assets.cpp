// generate_launcher_assets: draws the launcher's two page pictures and its icon, and
// synthesises its start sound. Everything is made here from code, so the files can be
// remade at any time:
//
//   generate_launcher_assets OUTDIR
//
// writes OUTDIR/bitmap105.bmp (welcome picture, 204 x 205), OUTDIR/bitmap107.bmp
// (display and sound picture, 200 x 150), OUTDIR/launcher.png (64 x 64) and
// OUTDIR/wav/launch_start.wav (22050 Hz, 16-bit mono, a rising two-note chime).
// The picture sizes are the page rectangles at the usual dialog font (6 x 13 base units).
#include "audio/wave.h"

#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <vector>

namespace {

// A point on a simple perspective floor: x across, z into the picture.
QPointF project(double x, double y, double z, QSizeF size, double horizon) {
  // The divisor d = 2.2 + z pulls points that lie further into the picture (larger z) towards the
  // centre column and the horizon. The term 1.2 - y puts height 1.2 exactly on the horizon line
  // and floor points below it. For example, (0, 0, 0) on the 204 x 205 welcome picture, whose
  // horizon is at 86.1, lands at x = 102 and y = 86.1 + 1.2 * 102.5 / 2.2 ≈ 142.
  const double d = 2.2 + z;
  return {size.width() / 2 + x * size.width() * 0.6 / d,
          horizon + (1.2 - y) * size.height() * 0.5 / d};
}

// Draws a cube of side s standing on the floor, with its near left corner at (x0, 0, z0). Only the
// front (z0), right (x1) and top faces are drawn, in that order. The side is darkened and the top
// lightened from `base` to fake shading. Shared corners get their yellow dot drawn once per face.
void drawFacetedBox(QPainter& p, QSizeF size, double horizon, double x0, double z0, double s,
                    QColor base) {
  const auto P = [&](double x, double y, double z) { return project(x, y, z, size, horizon); };
  const double x1 = x0 + s, z1 = z0 + s, y0 = 0, y1 = s;
  const QPolygonF front{P(x0, y0, z0), P(x1, y0, z0), P(x1, y1, z0), P(x0, y1, z0)};
  const QPolygonF side{P(x1, y0, z0), P(x1, y0, z1), P(x1, y1, z1), P(x1, y1, z0)};
  const QPolygonF top{P(x0, y1, z0), P(x1, y1, z0), P(x1, y1, z1), P(x0, y1, z1)};
  p.setPen(QPen(QColor(255, 255, 255, 200), 1));
  p.setBrush(base);
  p.drawPolygon(front);
  p.setBrush(base.darker(150));
  p.drawPolygon(side);
  p.setBrush(base.lighter(140));
  p.drawPolygon(top);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 230, 80));
  for (const QPolygonF* poly : {&front, &side, &top})
    for (const QPointF& v : *poly) p.drawEllipse(v, 1.6, 1.6);
}

// Draws 13 lines running into the picture (x = -3 to 3 in steps of 0.5, z from 0 to 8) and 17
// cross lines (z = 0 to 8 in steps of 0.5), all on y = 0.
void drawFloor(QPainter& p, QSizeF size, double horizon) {
  p.setPen(QPen(QColor(60, 200, 120, 150), 1));
  for (int i = -6; i <= 6; ++i)
    p.drawLine(project(i * 0.5, 0, 0, size, horizon), project(i * 0.5, 0, 8, size, horizon));
  for (int j = 0; j <= 16; ++j)
    p.drawLine(project(-3, 0, j * 0.5, size, horizon), project(3, 0, j * 0.5, size, horizon));
}

// Shapes are painted back to front in call order, with no depth test, so anything drawn later
// covers earlier shapes where they overlap. The frame is drawn last so it sits on top of
// everything.
QImage welcomePicture() {
  QImage img(204, 205, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, img.height());
  sky.setColorAt(0, QColor(10, 14, 40));
  sky.setColorAt(0.45, QColor(40, 30, 90));
  sky.setColorAt(1, QColor(5, 5, 15));
  p.fillRect(img.rect(), sky);
  const QSizeF size = img.size();
  const double horizon = img.height() * 0.42;
  drawFloor(p, size, horizon);
  drawFacetedBox(p, size, horizon, 0.6, 1.8, 0.9, QColor(170, 60, 40));
  drawFacetedBox(p, size, horizon, -1.2, 0.6, 0.8, QColor(50, 90, 170));
  // A pyramid on the left, its faces flat-shaded.
  const auto P = [&](double x, double y, double z) { return project(x, y, z, size, horizon); };
  // Only the front face (z = 2.6) and the right face (x = 0.2) are drawn. They share this apex.
  const QPointF apex = P(-0.6, 1.6, 3.2);
  p.setPen(QPen(QColor(255, 255, 255, 200), 1));
  p.setBrush(QColor(200, 160, 40));
  p.drawPolygon(QPolygonF{P(-1.4, 0, 2.6), P(0.2, 0, 2.6), apex});
  p.setBrush(QColor(140, 110, 30));
  p.drawPolygon(QPolygonF{P(0.2, 0, 2.6), P(0.2, 0, 3.8), apex});
  // A frame around the picture, as the page's sunken bitmap has.
  p.setPen(QPen(QColor(120, 120, 160), 2));
  p.setBrush(Qt::NoBrush);
  // Inset by one pixel so that the 2-pixel pen stays inside the image.
  p.drawRect(QRectF(1, 1, img.width() - 2, img.height() - 2));
  return img;
}

QImage setupPicture() {
  QImage img(200, 150, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient back(0, 0, img.width(), img.height());
  back.setColorAt(0, QColor(30, 34, 60));
  back.setColorAt(1, QColor(8, 8, 20));
  p.fillRect(img.rect(), back);
  // A monitor with the floor grid on its screen.
  const QRectF screen(18, 22, 108, 76);
  p.setPen(QPen(QColor(200, 200, 215), 3));
  p.setBrush(QColor(12, 16, 36));
  p.drawRoundedRect(screen.adjusted(-6, -6, 6, 6), 5, 5);
  // The grid lines are longer than the screen is wide, so clipping keeps them within the screen
  // rectangle. Clipping is switched off again before the stand is drawn.
  p.setClipRect(screen);
  drawFloor(p, QSizeF(screen.width(), screen.height()) * 1.0,
            screen.top() + screen.height() * 0.35);
  p.setClipping(false);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(200, 200, 215));
  // The neck and foot of the monitor, below the screen's frame.
  p.drawRect(QRectF(62, 104, 20, 10));
  p.drawRoundedRect(QRectF(46, 113, 52, 7), 3, 3);
  // A loudspeaker with its sound waves.
  QPainterPath speaker;
  speaker.moveTo(142, 62);
  speaker.lineTo(150, 62);
  speaker.lineTo(162, 50);
  speaker.lineTo(162, 90);
  speaker.lineTo(150, 78);
  speaker.lineTo(142, 78);
  speaker.closeSubpath();
  p.setBrush(QColor(230, 190, 60));
  p.drawPath(speaker);
  p.setBrush(Qt::NoBrush);
  for (int i = 0; i < 3; ++i) {
    p.setPen(QPen(QColor(230, 190, 60, 220 - i * 50), 2.5));
    const double r = 10 + i * 8;
    // Qt arc angles are in sixteenths of a degree. Each arc starts at -50° and spans 100°, so it
    // is centred on the rightward direction from the speaker's mouth at (162, 70). The radii are
    // 10, 18 and 26, and the arcs fade with alpha 220, 170 and 120.
    p.drawArc(QRectF(162 - r, 70 - r, 2 * r, 2 * r), -50 * 16, 100 * 16);
  }
  p.setPen(QPen(QColor(120, 120, 160), 2));
  p.drawRect(QRectF(1, 1, img.width() - 2, img.height() - 2));
  return img;
}

QImage icon() {
  // ARGB filled with transparent, so everything outside the cube's hexagon stays transparent in
  // the PNG.
  QImage img(64, 64, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // A cube seen from above a corner, each face flat-shaded, corners marked.
  const QPointF top(32, 6), upperRight(55, 19), lowerRight(55, 45), bottom(32, 58),
      lowerLeft(9, 45), upperLeft(9, 19), centre(32, 32);
  p.setPen(QPen(QColor(255, 255, 255), 1.5));
  p.setBrush(QColor(250, 150, 110));
  p.drawPolygon(QPolygonF{top, upperRight, centre, upperLeft});
  p.setBrush(QColor(220, 90, 60));
  p.drawPolygon(QPolygonF{upperLeft, centre, bottom, lowerLeft});
  p.setBrush(QColor(150, 50, 35));
  p.drawPolygon(QPolygonF{centre, upperRight, lowerRight, bottom});
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 230, 80));
  for (const QPointF& v : {top, upperRight, lowerRight, bottom, lowerLeft, upperLeft, centre})
    p.drawEllipse(v, 2.5, 2.5);
  return img;
}

// Two bell-like notes a fifth apart, each with a soft attack and an exponential decay.
std::vector<std::uint8_t> startSound() {
  constexpr int rate = 22050;
  // 0.7 s at 22050 Hz gives 15435 samples.
  const int count = rate * 7 / 10;
  std::vector<std::int16_t> samples(static_cast<std::size_t>(count));
  struct Note {
    double start, freq;
  };
  const Note notes[] = {{0.0, 523.25}, {0.12, 783.99}};
  for (int i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / rate;
    double v = 0;
    for (const Note& n : notes) {
      const double u = t - n.start;
      if (u < 0) continue;
      // The envelope rises linearly to full over the first 8 ms (avoiding a click), then decays as
      // e^(-6u). The second note only begins at 0.12 s; before that, u < 0 skips it.
      const double env = std::min(1.0, u / 0.008) * std::exp(-u * 6.0);
      const double w = 2 * std::numbers::pi * n.freq * u;
      v += env * (0.6 * std::sin(w) + 0.25 * std::sin(2 * w) + 0.1 * std::sin(3 * w));
    }
    // Scales the mix by 0.45 and clamps it to [-1, 1] before converting to 16-bit. Where both
    // notes overlap, their harmonic weights (0.6 + 0.25 + 0.1 each) can add up past 1.
    samples[static_cast<std::size_t>(i)] =
        static_cast<std::int16_t>(std::lround(std::clamp(v * 0.45, -1.0, 1.0) * 32767));
  }
  std::vector<std::uint8_t> pcm;
  pcm.reserve(samples.size() * 2);
  for (std::int16_t v : samples) {
    // WAVE PCM stores samples little-endian, so the low byte goes first.
    pcm.push_back(static_cast<std::uint8_t>(v & 0xFF));
    pcm.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
  }
  // One channel of 2-byte samples gives a block size of 2 and a byte rate of rate * 2.
  return audio::makeWaveFile({1, 1, rate, rate * 2, 2, 16}, pcm);
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: generate_launcher_assets OUTDIR\n");
    return 2;
  }
  const QDir dir(QString::fromLocal8Bit(argv[1]));
  // mkpath creates OUTDIR and its wav subdirectory in one step, including any missing parents.
  if (!dir.mkpath(QStringLiteral("wav"))) {
    std::fprintf(stderr, "generate_launcher_assets: cannot create %s/wav\n", argv[1]);
    return 3;
  }
  // `&&` short-circuits, so once one picture fails to save, the later ones are not attempted. The
  // sound is still written either way.
  bool ok = welcomePicture().save(dir.filePath(QStringLiteral("bitmap105.bmp")), "BMP") &&
            setupPicture().save(dir.filePath(QStringLiteral("bitmap107.bmp")), "BMP") &&
            icon().save(dir.filePath(QStringLiteral("launcher.png")), "PNG");
  const auto wav = startSound();
  std::ofstream out(dir.filePath(QStringLiteral("wav/launch_start.wav")).toStdString(),
                    std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
  // good() is also false when the stream never opened, so an unopenable WAV path is reported here
  // too.
  ok = ok && out.good();
  if (!ok) {
    std::fprintf(stderr, "generate_launcher_assets: writing into %s failed\n", argv[1]);
    return 3;
  }
  return 0;
}
