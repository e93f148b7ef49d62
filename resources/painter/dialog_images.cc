// Images of the dialogs that the shared painter does not make: the focus ring drawn
// around the focused button, stretched by its nine-grid corners to any button size.

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace skin {

void PaintDialogImages(const std::function<void(const QImage&, const QString&)>& save) {
  QImage ring(32, 32, QImage::Format_ARGB32_Premultiplied);
  ring.fill(Qt::transparent);
  QPainter p(&ring);
  p.setRenderHint(QPainter::Antialiasing);
  // A bright inner ring over a dark halo reads on the gold, blue and gray plates alike.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(0x24, 0x16, 0x36, 150), 3));
  p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 10, 10);
  p.setPen(QPen(QColor(0xff, 0xf4, 0xd0, 235), 1.6));
  p.drawRoundedRect(QRectF(3, 3, 26, 26), 8.5, 8.5);
  p.end();
  save(ring, "public/focus_ring.png");
}

}  // namespace skin
