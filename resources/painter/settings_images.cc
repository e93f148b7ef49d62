// Images of the settings window: its card, the language box, the speed edits, the
// question mark and the three button families.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <functional>

namespace {

using SaveFn = std::function<void(const QImage&, const QString&)>;

// Each image starts fully transparent in premultiplied ARGB, so only what a helper paints ends up
// in the saved PNG.
QImage Blank(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

void Smooth(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
}

// The card shares the dialogs' parchment and gold rule; the label column gets a faint tint.
QImage SettingCard(int w, int h) {
  QImage image = Blank(w, h);
  QPainter p(&image);
  Smooth(p);
  QRectF r(0.5, 0.5, w - 1, h - 1);
  QLinearGradient g(0, 0, 0, h);
  g.setColorAt(0, QColor(0xff, 0xfc, 0xf5));
  g.setColorAt(1, QColor(0xf1, 0xe7, 0xd4));
  QPainterPath card;
  card.addRoundedRect(r, 14, 14);
  p.fillPath(card, g);
  // The tint rectangle is fixed in pixels (x 31 to 271, y 87 to 421), so it lines up with the
  // label column only at the 844x540 size that PaintSettingImages passes; an alpha of 18 keeps it
  // faint.
  p.fillRect(QRectF(31, 87, 240, 334), QColor(0xb0, 0x80, 0x30, 18));
  p.setPen(QPen(QColor(0xd8, 0xb0, 0x62), 2));
  // Two nested rules, inset 7 and 11 pixels with radii 9 and 6, repeat the frame of the dialog
  // Card in skin_painter.cc.
  p.drawRoundedRect(r.adjusted(7, 7, -7, -7), 9, 9);
  p.setPen(QPen(QColor(0xb0, 0x80, 0x30, 90), 1));
  p.drawRoundedRect(r.adjusted(11, 11, -11, -11), 6, 6);
  return image;
}

// The gradient is inset by 1.5 pixels so the 1.5-wide rim stays inside the canvas; lift brightens
// both stops by QColor::lighter(100 + lift*100), so lift 0.12 gives lighter(112) and lift 0 leaves
// the colors as given.
QImage Pill(int w, int h, QColor top, QColor bottom, QColor rim, qreal lift) {
  QImage image = Blank(w, h);
  QPainter p(&image);
  Smooth(p);
  QRectF r(1.5, 1.5, w - 3, h - 3);
  // A radius just under half the height gives round ends: a height of 56 gives a radius of 26 on a
  // 53-pixel-tall rect.
  qreal radius = h / 2.0 - 2;
  QLinearGradient g(0, 0, 0, h);
  g.setColorAt(0, top.lighter(100 + static_cast<int>(lift * 100)));
  g.setColorAt(1, bottom.lighter(100 + static_cast<int>(lift * 100)));
  QPainterPath path;
  path.addRoundedRect(r, radius, radius);
  p.fillPath(path, g);
  p.setPen(QPen(rim, 1.5));
  p.drawPath(path);
  return image;
}

void Buttons(const SaveFn& save, const QString& kind, int w, int h, QColor top, QColor bottom, QColor rim,
             bool disabled) {
  // File names carry the kind and size: kind "blue" at 188x56 becomes
  // "setting/img_btn_blue_188x56_" plus the state.
  QString base = QString("setting/img_btn_%1_%2x%3_").arg(kind).arg(w).arg(h);
  save(Pill(w, h, top, bottom, rim, 0), base + "normal.png");
  save(Pill(w, h, top, bottom, rim, 0.12), base + "hovered.png");
  // The pushed state darkens both stops by 6% through darker(106) and keeps the rim color.
  save(Pill(w, h, top.darker(106), bottom.darker(106), rim, 0), base + "pushed.png");
  // The disabled image ignores the family's colors and uses a fixed gray palette; of the three
  // families, only "white" asks for it.
  if (disabled) save(Pill(w, h, QColor(0xee, 0xee, 0xee), QColor(0xdd, 0xdd, 0xdd), QColor(0xc4, 0xc4, 0xc4), 0),
                     base + "disabled.png");
}

QImage EditFrame(int w, int h, QColor fill, QColor rim) {
  QImage image = Blank(w, h);
  QPainter p(&image);
  Smooth(p);
  // A 1-pixel pen on a half-pixel rect falls on pixel centres, so the rim stays crisp.
  p.setPen(QPen(rim, 1));
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 4, 4);
  return image;
}

QImage LanguageBox(int w, int h) {
  QImage image = EditFrame(w, h, Qt::white, QColor(0xb4, 0xb4, 0xb4));
  QPainter p(&image);
  Smooth(p);
  // The drop-down arrow at the right end.
  QPainterPath arrow;
  // The arrow sits 16 pixels from the right edge and is vertically centred: at 180x30 its centre
  // is (164, 15), and the triangle is 10 wide and 6 tall.
  qreal cx = w - 16, cy = h / 2.0;
  arrow.moveTo(cx - 5, cy - 2.5);
  arrow.lineTo(cx + 5, cy - 2.5);
  arrow.lineTo(cx, cy + 3.5);
  arrow.closeSubpath();
  p.fillPath(arrow, QColor(0x81, 0x81, 0x81));
  return image;
}

QImage QuestionMark(int size) {
  QImage image = Blank(size, size);
  QPainter p(&image);
  Smooth(p);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x9a, 0x9a, 0x9a));
  p.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
  QFont f;
  f.setFamilies({"DejaVu Sans"});
  // The glyph is two thirds of the disc by integer division, so a size of 18 gives 12-pixel text.
  f.setPixelSize(size * 2 / 3);
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, "?");
  return image;
}

}  // namespace

// Each call draws and saves on its own, so the order does not matter; the save callback decides
// where each relative path is written.
void PaintSettingImages(const SaveFn& save) {
  save(SettingCard(844, 540), "setting/bg.png");
  Buttons(save, "blue", 188, 56, QColor(0x4f, 0x93, 0xf2), QColor(0x1f, 0x58, 0xbd), QColor(0x16, 0x3f, 0x8c), false);
  // The secondary button: a white plate with a firm rim and dark words, so it reads as
  // a button one can press and not as a disabled one.
  Buttons(save, "gray", 188, 56, Qt::white, QColor(0xe9, 0xed, 0xf2), QColor(0x72, 0x79, 0x7f), false);
  Buttons(save, "white", 230, 46, Qt::white, QColor(0xf6, 0xf6, 0xf6), QColor(0x00, 0x6d, 0xd9), true);
  save(LanguageBox(180, 30), "setting/img_select_language.png");
  save(EditFrame(114, 36, Qt::white, QColor(0xb4, 0xb4, 0xb4)), "setting/img_edit_normal.png");
  save(EditFrame(114, 36, QColor(0xf0, 0xf0, 0xf0), QColor(0xd4, 0xd4, 0xd4)), "setting/img_edit_disable.png");
  save(QuestionMark(18), "setting/img_btn_QuestionMark.png");
}
