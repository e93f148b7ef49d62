// Images of the main window's asset strip and pre-download corner, in the look of the
// rest of the main window: dark translucent plates, gold rims, white glyphs.

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <cstdlib>

namespace {

const QColor kGold(0xf0, 0xc0, 0x5a);

QImage Blank(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

void Store(const QString& root, const QImage& image, const QString& path) {
  QString full = root + "/" + path;
  QDir().mkpath(QFileInfo(full).path());
  if (!image.save(full, "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", full.toUtf8().constData());
    std::exit(1);
  }
}

void Smooth(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
}

// A folder with a small pencil: change the install folder.
QImage FolderButton(bool hovered) {
  QImage image = Blank(25, 25);
  QPainter p(&image);
  Smooth(p);
  p.setPen(QPen(QColor(255, 255, 255, hovered ? 240 : 170), 1.2));
  p.setBrush(hovered ? QColor(0xf0, 0xc0, 0x5a, 230) : QColor(0, 0, 0, 110));
  p.drawRoundedRect(QRectF(0.5, 0.5, 24, 24), 4, 4);
  QPainterPath folder;
  folder.moveTo(5, 8);
  folder.lineTo(10, 8);
  folder.lineTo(11.5, 10);
  folder.lineTo(20, 10);
  folder.lineTo(20, 18);
  folder.lineTo(5, 18);
  folder.closeSubpath();
  p.setPen(Qt::NoPen);
  p.fillPath(folder, Qt::white);
  p.fillRect(QRectF(5, 11.5, 15, 1.2), hovered ? QColor(0xa8, 0x6e, 0x1a) : QColor(0x40, 0x30, 0x50));
  return image;
}

// The corner's card: a dark glass plate with a thin gold rim, stretched by its corners.
QImage HintPlate() {
  const int w = 188, h = 55;
  QImage image = Blank(w, h);
  QPainter p(&image);
  Smooth(p);
  QRectF r(0.75, 0.75, w - 1.5, h - 1.5);
  QLinearGradient g(0, 0, 0, h);
  g.setColorAt(0, QColor(0x2e, 0x1c, 0x44, 215));
  g.setColorAt(1, QColor(0x14, 0x0c, 0x22, 225));
  QPainterPath path;
  path.addRoundedRect(r, 8, 8);
  p.fillPath(path, g);
  p.setPen(QPen(QColor(kGold.red(), kGold.green(), kGold.blue(), 170), 1.2));
  p.drawPath(path);
  return image;
}

// A gold disc with a tick: the next version is waiting.
QImage FinishMark() {
  const int s = 40;
  QImage image = Blank(s, s);
  QPainter p(&image);
  Smooth(p);
  p.setPen(QPen(kGold, 2));
  p.setBrush(QColor(0x2a, 0x7a, 0x4a, 230));
  p.drawEllipse(QRectF(1.5, 1.5, s - 3, s - 3));
  p.setPen(QPen(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPolyline(QPolygonF({QPointF(12, 20.5), QPointF(17.5, 26), QPointF(28.5, 14)}));
  return image;
}

}  // namespace

void PaintMainComponentImages(const QString& root) {
  Store(root, FolderButton(false), "main/btn_set_path_normal.png");
  Store(root, FolderButton(true), "main/btn_set_path_hovered.png");
  Store(root, HintPlate(), "main/img_predownloadBG.png");
  Store(root, FinishMark(), "main/img_finish.png");
}
