// Paints every image of the skin package. Run at build time; nothing it makes is
// committed. One look throughout: a dusk sky over violet mountains, gold for the
// primary actions, deep blue for dialog confirmations, slate for secondary ones.

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

// These painters live in the other painter files; main hands them a save callback so that, where
// it routes through this file's Save, their images land under g_root.
void PaintSettingImages(const std::function<void(const QImage&, const QString&)>& save);
namespace skin {
void PaintDialogImages(const std::function<void(const QImage&, const QString&)>& save);
}  // namespace skin

namespace {

// main sets g_root before any painting, and Save prefixes every relative path with it; g_count
// counts successful writes for the final report.
QString g_root;
int g_count = 0;

// These colors are shared by the gold buttons, the emblem, the logos and the checked controls.
const QColor kGoldLight(0xff, 0xec, 0xb0);
const QColor kGold(0xf0, 0xc0, 0x5a);
const QColor kGoldDark(0xa8, 0x6e, 0x1a);
const QColor kInk(0x24, 0x16, 0x36);

QImage Canvas(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// The parent folders are created first; any failed write ends the process with status 1, so a run
// never reports success with an image missing.
void Save(const QImage& image, const QString& path) {
  QString full = g_root + "/" + path;
  QDir().mkpath(QFileInfo(full).path());
  if (!image.save(full, "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", full.toUtf8().constData());
    std::exit(1);
  }
  // The count rises only after a successful write.
  ++g_count;
}

void Setup(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
}

QImage Grayed(const QImage& src, qreal alpha = 1.0) {
  // Converting to straight ARGB32 lets the loop read and write unscaled channels and set alpha
  // independently.
  QImage out = src.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      QRgb c = line[x];
      // Luma uses 30/59/11 percent weights and is then squeezed into 90 to 200, with blue raised
      // by 6 (capped at 255) for a cool cast. White becomes (200, 200, 206) and black becomes (90,
      // 90, 96).
      int g = (qRed(c) * 30 + qGreen(c) * 59 + qBlue(c) * 11) / 100;
      g = 90 + g * 110 / 255;
      line[x] = qRgba(g, g, g + 6 > 255 ? 255 : g + 6, static_cast<int>(qAlpha(c) * alpha));
    }
  }
  return out;
}

QFont Font(const QString& family, int px, bool bold) {
  QFont f;
  // The requested family comes first in the list, followed by a CJK family and a general fallback.
  f.setFamilies({family, "Noto Sans CJK JP", "DejaVu Sans"});
  f.setPixelSize(px);
  f.setBold(bold);
  return f;
}

// A rounded plate with a vertical gradient, a rim and a glossy top highlight.
QImage Plate(int w, int h, QColor top, QColor bottom, QColor rim, qreal radius, qreal lift = 0) {
  QImage image = Canvas(w, h);
  QPainter p(&image);
  Setup(p);
  // The 1.5-pixel inset leaves room for the 1.5-wide rim.
  QRectF r(1.5, 1.5, w - 3, h - 3);
  QLinearGradient g(0, 0, 0, h);
  // The lift works as in settings_images.cc: 0.18 gives lighter(118), and 0 keeps the colors.
  g.setColorAt(0, top.lighter(100 + static_cast<int>(lift * 100)));
  g.setColorAt(1, bottom.lighter(100 + static_cast<int>(lift * 100)));
  QPainterPath path;
  path.addRoundedRect(r, radius, radius);
  p.fillPath(path, g);
  QPainterPath gloss;
  // The gloss covers the top 45% of the inner height in white at alpha 46.
  gloss.addRoundedRect(QRectF(4, 3, w - 8, (h - 6) * 0.45), radius * 0.8, radius * 0.8);
  p.fillPath(gloss, QColor(255, 255, 255, 46));
  p.setPen(QPen(rim, 1.5));
  p.drawPath(path);
  p.setPen(QPen(QColor(255, 255, 255, 70), 1));
  // A faint inner line sits 1.5 pixels inside the rim, with its radius shrunk by the same amount
  // so the curves stay parallel.
  p.drawRoundedRect(r.adjusted(1.5, 1.5, -1.5, -1.5), radius - 1.5, radius - 1.5);
  return image;
}

void ButtonSet(const QString& folder, const QString& kind, int w, int h) {
  // The name pattern is folder, kind and size, for example
  // "msgbox/img_btn_blue_156x52_normal.png"; only the normal and hovered states are made.
  QString base = QString("%1/img_btn_%2_%3x%4_").arg(folder, kind).arg(w).arg(h);
  // Blue and gray get round ends: a height of 52 gives a radius of 24.
  qreal radius = h / 2.0 - 2;
  if (kind == "blue") {
    Save(Plate(w, h, QColor(0x4f, 0x93, 0xf2), QColor(0x1f, 0x58, 0xbd), QColor(0x16, 0x3f, 0x8c), radius), base + "normal.png");
    Save(Plate(w, h, QColor(0x4f, 0x93, 0xf2), QColor(0x1f, 0x58, 0xbd), QColor(0x16, 0x3f, 0x8c), radius, 0.18), base + "hovered.png");
  } else if (kind == "gray") {
    Save(Plate(w, h, QColor(0x8d, 0x97, 0xa6), QColor(0x5c, 0x66, 0x75), QColor(0x46, 0x4e, 0x5a), radius), base + "normal.png");
    Save(Plate(w, h, QColor(0x8d, 0x97, 0xa6), QColor(0x5c, 0x66, 0x75), QColor(0x46, 0x4e, 0x5a), radius, 0.15), base + "hovered.png");
  } else {
    // Any kind other than "blue" or "gray" (main passes "yellow") takes this gold branch with a
    // fixed radius of 10.
    Save(Plate(w, h, kGoldLight, kGold, kGoldDark, 10), base + "normal.png");
    Save(Plate(w, h, kGoldLight, kGold, kGoldDark, 10, 0.1), base + "hovered.png");
  }
}

// ---- Main window ------------------------------------------------------------------------

QPainterPath Ridge(int w, int baseY, int amplitude, int seed, int bottom) {
  // Seeding with the ridge's own seed makes every run draw the same outline, so rebuilt images
  // come out identical.
  QRandomGenerator rng(static_cast<quint32>(seed));
  QPainterPath path;
  path.moveTo(0, bottom);
  qreal y = baseY;
  path.lineTo(0, y);
  // Points step 40 pixels from x 0 through w+40, so the outline reaches past the right edge before
  // dropping to (w, bottom) to close the shape.
  for (int x = 0; x <= w + 40; x += 40) {
    // The sine term rises between 0 and amplitude, with the seed shifting its phase; the jitter
    // adds up to amplitude/3 more, for example 0 to 30 at amplitude 90. Both are subtracted
    // because smaller y is higher on screen.
    y = baseY - amplitude * (0.5 + 0.5 * std::sin(x / 170.0 + seed)) - rng.bounded(amplitude / 3 + 1);
    path.lineTo(x, y);
  }
  path.lineTo(w, bottom);
  path.closeSubpath();
  return path;
}

// Layers are painted back to front (sky, moons, ranges, citadel, mist, embers), and each covers
// the ones before it, so the order matters.
void MainBackground() {
  const int w = 1340, h = 750;
  QImage image = Canvas(w, h);
  QPainter p(&image);
  Setup(p);
  QLinearGradient sky(0, 0, 0, h);
  sky.setColorAt(0.00, QColor(0xfb, 0xf0, 0xd8));
  sky.setColorAt(0.30, QColor(0xf3, 0xcd, 0x9c));
  sky.setColorAt(0.52, QColor(0xc0, 0x78, 0x7c));
  sky.setColorAt(0.70, QColor(0x5e, 0x33, 0x5e));
  sky.setColorAt(1.00, QColor(0x1a, 0x0f, 0x27));
  p.fillRect(image.rect(), sky);

  // Twin moons with a soft halo.
  for (auto [cx, cy, r] : {std::tuple{470.0, 120.0, 44.0}, std::tuple{548.0, 82.0, 19.0}}) {
    QRadialGradient halo(cx, cy, r * 3.2);
    halo.setColorAt(0, QColor(255, 250, 235, 150));
    halo.setColorAt(1, QColor(255, 250, 235, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(QPointF(cx, cy), r * 3.2, r * 3.2);
    QRadialGradient disc(cx - r * 0.3, cy - r * 0.3, r * 1.3);
    disc.setColorAt(0, QColor(255, 255, 250));
    disc.setColorAt(1, QColor(250, 228, 196));
    p.setBrush(disc);
    p.drawEllipse(QPointF(cx, cy), r, r);
  }

  // Mountain ranges, far to near, each darker and more saturated.
  struct Range { int base; int amp; int seed; QColor color; };
  // The ranges run farthest to nearest; only the first is translucent (alpha 200), so the sky
  // tints it.
  for (const Range& r : {Range{410, 110, 3, QColor(0xa0, 0x6a, 0x8a, 200)}, Range{470, 90, 7, QColor(0x6e, 0x3f, 0x6c)},
                         Range{540, 70, 11, QColor(0x44, 0x25, 0x4f)}, Range{620, 50, 17, QColor(0x26, 0x15, 0x32)}}) {
    p.fillPath(Ridge(w, r.base, r.amp, r.seed, h), r.color);
  }

  // A citadel on the far ridge, right of centre.
  QPainterPath castle;
  // The citadel is placed by fixed pixels, with its base at y 372, above the far ridge's base line
  // at 410.
  const qreal bx = 1010, by = 372;
  castle.addRect(bx, by - 40, 120, 60);
  castle.addRect(bx + 10, by - 92, 22, 70);
  castle.addRect(bx + 88, by - 78, 20, 60);
  castle.addRect(bx + 48, by - 120, 26, 100);
  // Each tuple repeats one tower's left edge, width and top from the addRect calls above; the roof
  // reaches 4 pixels past both sides and rises to an apex tw*1.3 above the top.
  for (auto [tx, tw, ty] : {std::tuple{bx + 10, 22.0, by - 92}, std::tuple{bx + 88, 20.0, by - 78}, std::tuple{bx + 48, 26.0, by - 120}}) {
    QPainterPath roof;
    roof.moveTo(tx - 4, ty);
    roof.lineTo(tx + tw / 2, ty - tw * 1.3);
    roof.lineTo(tx + tw + 4, ty);
    roof.closeSubpath();
    castle.addPath(roof);
  }
  p.fillPath(castle, QColor(0x5a, 0x30, 0x5a));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 214, 140, 220));
  // Three small lit windows are drawn over the citadel's towers.
  for (auto [wx, wy] : {std::pair{bx + 58.0, by - 90.0}, std::pair{bx + 18.0, by - 64.0}, std::pair{bx + 95.0, by - 52.0}})
    p.drawRect(QRectF(wx, wy, 5, 9));

  // Drifting mist between the ranges.
  for (int i = 0; i < 3; ++i) {
    // The three bands start at y 470, 530 and 590, each 50 pixels tall, and fade in and out around
    // a mid-band alpha of 34, 26 and 18.
    QLinearGradient mist(0, 470 + i * 60, 0, 520 + i * 60);
    mist.setColorAt(0, QColor(255, 236, 230, 0));
    mist.setColorAt(0.5, QColor(255, 236, 230, 34 - i * 8));
    mist.setColorAt(1, QColor(255, 236, 230, 0));
    p.fillRect(QRectF(0, 470 + i * 60, w, 50), mist);
  }
  // Embers rising from the valley.
  QRandomGenerator rng(42);
  for (int i = 0; i < 70; ++i) {
    // x spans the full width, y runs from 420 to 719, alpha from 60 to 199, and the radius below
    // from 0.8 to 2.5.
    qreal x = rng.bounded(w), y = 420 + rng.bounded(300);
    int a = 60 + rng.bounded(140);
    p.setBrush(QColor(255, 196, 110, a));
    qreal r = 0.8 + rng.bounded(18) / 10.0;
    p.drawEllipse(QPointF(x, y), r, r);
  }
  Save(image, "main/bg.png");
}

QPainterPath Crescent(QPointF c, qreal r, qreal cut) {
  QPainterPath a, b;
  a.addEllipse(c, r, r);
  // The cut disc is 0.86 as large and shifted up and to the right; at r 12 and cut 0.55 it moves
  // by (6.6, -3.96), which leaves a crescent opening toward the upper right.
  b.addEllipse(c + QPointF(r * cut, -r * cut * 0.6), r * 0.86, r * 0.86);
  return a.subtracted(b);
}

void Emblem(QPainter& p, QPointF c, qreal scale) {
  // A pointed shield with two crescents: the twin moons of the setting.
  QPainterPath shield;
  // The shield is drawn in a unit box from -30 to 30 wide and -30 to 32 tall, multiplied by scale
  // and placed at c.
  shield.moveTo(c + QPointF(0, -30) * scale);
  shield.cubicTo(c + QPointF(20, -26) * scale, c + QPointF(28, -22) * scale, c + QPointF(30, -20) * scale);
  shield.cubicTo(c + QPointF(30, 6) * scale, c + QPointF(18, 22) * scale, c + QPointF(0, 32) * scale);
  shield.cubicTo(c + QPointF(-18, 22) * scale, c + QPointF(-30, 6) * scale, c + QPointF(-30, -20) * scale);
  shield.cubicTo(c + QPointF(-28, -22) * scale, c + QPointF(-20, -26) * scale, c + QPointF(0, -30) * scale);
  QLinearGradient gold(c.x(), c.y() - 30 * scale, c.x(), c.y() + 32 * scale);
  gold.setColorAt(0, kGoldLight);
  gold.setColorAt(0.5, kGold);
  gold.setColorAt(1, kGoldDark);
  p.fillPath(shield, gold);
  // Shrinking the shield to 80% about c and filling it with ink leaves a gold band as its border.
  QTransform inner;
  inner.translate(c.x(), c.y());
  inner.scale(0.8, 0.8);
  inner.translate(-c.x(), -c.y());
  p.fillPath(inner.map(shield), kInk);
  p.fillPath(Crescent(c + QPointF(-6, -2) * scale, 12 * scale, 0.55), kGoldLight);
  p.fillPath(Crescent(c + QPointF(10, -10) * scale, 6 * scale, 0.55), kGold);
}

void Logo(const QString& suffix, const QString& word, const QString& family, int px) {
  QImage image = Canvas(182, 126);
  QPainter p(&image);
  Setup(p);
  // The emblem sits in the upper part of the 182x126 canvas, and the word's baseline sits at y
  // 112.
  Emblem(p, QPointF(91, 40), 1.15);
  QFont font = Font(family, px, true);
  // The default and "_en" logos (the Latin word) get 108% letter spacing; the CJK logos keep 100%.
  font.setLetterSpacing(QFont::PercentageSpacing, suffix.isEmpty() || suffix == "_en" ? 108 : 100);
  QPainterPath text;
  QFontMetricsF fm(font);
  qreal tw = fm.horizontalAdvance(word);
  // The text is centred using its measured advance, so (182 - width) / 2 is the left edge.
  text.addText(QPointF((182 - tw) / 2, 112), font, word);
  p.setPen(QPen(kInk, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // The 4-pixel ink stroke is drawn before the gold fill, and the fill covers the stroke's inner
  // half, which leaves a 2-pixel outline.
  p.drawPath(text);
  // The gold gradient runs from the top of the ascent down to the baseline.
  QLinearGradient gold(0, 112 - fm.ascent(), 0, 112);
  gold.setColorAt(0, kGoldLight);
  gold.setColorAt(1, kGold);
  p.fillPath(text, gold);
  Save(image, "main/img_logo" + suffix + ".png");
}

void Icon24() {
  QImage image = Canvas(24, 24);
  QPainter p(&image);
  Setup(p);
  // A scale of 0.36 shrinks the 60-by-62-unit shield to about 22 pixels, which fits the 24-pixel
  // canvas.
  Emblem(p, QPointF(12, 12), 0.36);
  Save(image, "main/img_icon_24x24.png");
}

using Glyph = std::function<void(QPainter&, QRectF, QColor)>;

void WindowButton(const QString& name, int w, int h, const Glyph& glyph) {
  for (bool hovered : {false, true}) {
    QImage image = Canvas(w, h);
    QPainter p(&image);
    Setup(p);
    if (hovered) {
      p.setPen(Qt::NoPen);
      // The red hover backing is used only for names that contain "close"; every other button gets
      // a faint white one.
      p.setBrush(name.contains("close") ? QColor(0xc6, 0x35, 0x35, 220) : QColor(255, 255, 255, 40));
      p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 4, 4);
    }
    glyph(p, QRectF(0, 0, w, h), hovered ? QColor(255, 255, 255) : QColor(0xd8, 0xd0, 0xc4));
    Save(image, name + (hovered ? "_hovered.png" : "_normal.png"));
  }
}

void GearGlyph(QPainter& p, QRectF r, QColor c) {
  QPointF ctr = r.center();
  QPainterPath gear;
  const int teeth = 8;
  // The gear has 16 vertices spaced pi/8 apart that alternate between radii 9.5 and 7.2, which
  // makes 8 teeth; the centre hole is then subtracted.
  for (int i = 0; i < teeth * 2; ++i) {
    qreal a = i * M_PI / teeth;
    qreal rad = (i % 2 == 0) ? 9.5 : 7.2;
    QPointF pt = ctr + QPointF(std::cos(a) * rad, std::sin(a) * rad);
    if (i == 0) gear.moveTo(pt);
    else gear.lineTo(pt);
  }
  gear.closeSubpath();
  QPainterPath hole;
  hole.addEllipse(ctr, 3.2, 3.2);
  p.fillPath(gear.subtracted(hole), c);
}

// The minimise bar is 14 by 2 pixels and sits 3 pixels below the centre.
void MinGlyph(QPainter& p, QRectF r, QColor c) { p.fillRect(QRectF(r.center().x() - 7, r.center().y() + 3, 14, 2), c); }

// half is the distance from the centre to each arm's end along both axes, and width is the stroke
// thickness.
void CrossGlyph(QPainter& p, QRectF r, QColor c, qreal half, qreal width) {
  p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap));
  QPointF m = r.center();
  p.drawLine(m + QPointF(-half, -half), m + QPointF(half, half));
  p.drawLine(m + QPointF(-half, half), m + QPointF(half, -half));
}

void GameButton() {
  const int w = 262, h = 94;
  auto draw = [&](qreal lift, bool pressed) {
    QImage image = Canvas(w, h);
    QPainter p(&image);
    Setup(p);
    // Pressing moves the plate down 2 pixels while the shadow stays put, so the button appears to
    // sink.
    QRectF outer(4, 6 + (pressed ? 2 : 0), w - 8, h - 12);
    // A soft drop shadow under the plate.
    for (int i = 0; i < 4; ++i) {
      // The four shadow rings grow 1 pixel outward each while their alpha falls from 26 to 11.
      p.setPen(QPen(QColor(0, 0, 0, 26 - i * 5), 2));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF(6 - i, 10 - i, w - 12 + 2 * i, h - 16 + 2 * i), 18, 18);
    }
    QPainterPath body;
    // Bevelled corners like a cut gem.
    const qreal cut = 16;
    body.moveTo(outer.left() + cut, outer.top());
    body.lineTo(outer.right() - cut, outer.top());
    body.lineTo(outer.right(), outer.center().y());
    body.lineTo(outer.right() - cut, outer.bottom());
    body.lineTo(outer.left() + cut, outer.bottom());
    body.lineTo(outer.left(), outer.center().y());
    body.closeSubpath();
    QLinearGradient g(0, outer.top(), 0, outer.bottom());
    // The push state's lift of -0.06 gives lighter(94), which darkens the gradient.
    int l = 100 + static_cast<int>(lift * 100);
    g.setColorAt(0, QColor(0xff, 0xf6, 0xd6).lighter(l));
    g.setColorAt(0.45, QColor(0xff, 0xdc, 0x7e).lighter(l));
    g.setColorAt(1, QColor(0xe8, 0xa8, 0x38).lighter(l));
    p.fillPath(body, g);
    p.setPen(QPen(kGoldDark, 2.5));
    p.drawPath(body);
    QTransform inset;
    inset.translate(w / 2.0, outer.center().y());
    // Scaling about the body's centre puts the highlight 6 pixels in on each side and 5 pixels in
    // at the top and bottom.
    inset.scale((outer.width() - 12) / outer.width(), (outer.height() - 10) / outer.height());
    inset.translate(-w / 2.0, -outer.center().y());
    p.setPen(QPen(QColor(255, 255, 255, 150), 1.2));
    p.drawPath(inset.map(body));
    // Diamonds at both tips.
    for (qreal x : {outer.left() + 10, outer.right() - 10}) {
      QPainterPath d;
      QPointF c(x, outer.center().y());
      d.moveTo(c + QPointF(0, -5));
      d.lineTo(c + QPointF(4, 0));
      d.lineTo(c + QPointF(0, 5));
      d.lineTo(c + QPointF(-4, 0));
      d.closeSubpath();
      p.fillPath(d, kGoldDark);
    }
    return image;
  };
  QImage normal = draw(0, false);
  Save(normal, "main/btn_game_normal.png");
  Save(draw(0.08, false), "main/btn_game_hover.png");
  Save(draw(-0.06, true), "main/btn_game_push.png");
  // The gray state comes from the finished normal image at 90% alpha, so the plate is not drawn
  // again.
  Save(Grayed(normal, 0.9), "main/btn_game_gray.png");
}

void Dots() {
  for (bool on : {false, true}) {
    QImage image = Canvas(12, 12);
    QPainter p(&image);
    Setup(p);
    p.setPen(QPen(QColor(255, 255, 255, 200), 1.2));
    p.setBrush(on ? kGold : QColor(255, 255, 255, 60));
    p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
    Save(image, on ? "main/dot_selected.png" : "main/dot_normal.png");
  }
}

void EditionBadges() {
  QImage pub = Plate(150, 64, QColor(0x2c, 0x3e, 0x66), QColor(0x16, 0x20, 0x3a), QColor(0x0c, 0x12, 0x22), 8);
  {
    // The braces end each QPainter before Save writes the image.
    QPainter p(&pub);
    Setup(p);
    p.setPen(Qt::white);
    p.setFont(Font("DejaVu Sans", 18, true));
    p.drawText(pub.rect(), Qt::AlignCenter, "PUBLISHER");
  }
  Save(pub, "main/img_publisher_logo.png");
  QImage age = Plate(56, 64, QColor(0xff, 0xff, 0xff), QColor(0xe0, 0xe0, 0xe0), QColor(0x30, 0x30, 0x30), 6);
  {
    QPainter p(&age);
    Setup(p);
    p.setPen(Qt::black);
    p.setFont(Font("DejaVu Sans", 22, true));
    p.drawText(age.rect(), Qt::AlignCenter, "16+");
  }
  Save(age, "main/img_age_rating.png");
}

// ---- Dialog cards ----------------------------------------------------------------------------

QImage Card(int w, int h) {
  QImage image = Canvas(w, h);
  QPainter p(&image);
  Setup(p);
  QRectF r(0.5, 0.5, w - 1, h - 1);
  QLinearGradient g(0, 0, 0, h);
  g.setColorAt(0, QColor(0xff, 0xfc, 0xf5));
  g.setColorAt(1, QColor(0xf1, 0xe7, 0xd4));
  QPainterPath path;
  path.addRoundedRect(r, 14, 14);
  p.fillPath(path, g);
  // A gold rule framing the card, with a crest notch on top.
  p.setPen(QPen(QColor(0xd8, 0xb0, 0x62), 2));
  p.drawRoundedRect(r.adjusted(7, 7, -7, -7), 9, 9);
  p.setPen(QPen(QColor(0xb0, 0x80, 0x30, 90), 1));
  p.drawRoundedRect(r.adjusted(11, 11, -11, -11), 6, 6);
  // The notch hangs from the outer rule at y 7 down to a point at y 15 in the centre, 20 pixels
  // wide.
  QPainterPath notch;
  notch.moveTo(w / 2.0 - 10, 7);
  notch.lineTo(w / 2.0, 15);
  notch.lineTo(w / 2.0 + 10, 7);
  p.fillPath(notch, QColor(0xd8, 0xb0, 0x62));
  return image;
}

void PatternCard(int w, int h, const QString& path) {
  QImage image = Card(w, h);
  QPainter p(&image);
  Setup(p);
  // A faint lattice of moons behind the pre-download card's text.
  p.setPen(Qt::NoPen);
  // Rows are 46 pixels apart from y 40, and odd rows shift 23 pixels right for a staggered
  // lattice: y 86 gives 86/46 = 1, so that row starts at x 63. Drawing stops 30 pixels short of
  // the right and bottom edges.
  for (int y = 40; y < h - 30; y += 46)
    for (int x = 40 + (y / 46 % 2) * 23; x < w - 30; x += 46)
      p.fillPath(Crescent(QPointF(x, y), 7, 0.55), QColor(0xc8, 0xa0, 0x58, 26));
  Save(image, path);
}

// ---- Shared controls --------------------------------------------------------------------------

void Public() {
  {
    QImage image = Canvas(8, 34);
    QPainter p(&image);
    QLinearGradient g(0, 0, 0, 34);
    g.setColorAt(0, QColor(0x2e, 0x1c, 0x44));
    g.setColorAt(1, QColor(0x1c, 0x11, 0x2b));
    // The top 33 rows hold the gradient, and the last row is a gold line.
    p.fillRect(QRect(0, 0, 8, 33), g);
    p.fillRect(QRect(0, 33, 8, 1), QColor(0xd8, 0xb0, 0x62));
    Save(image, "public/caption.png");
  }
  {
    QImage image = Canvas(24, 24);
    QPainter p(&image);
    Setup(p);
    // Twelve rounded rects step inward by half a pixel each, and their alpha rises from 10 to 32,
    // so the shadow is darkest toward the inside.
    for (int i = 0; i < 12; ++i) {
      p.setPen(QPen(QColor(0, 0, 0, 10 + i * 2), 1));
      p.drawRoundedRect(QRectF(i / 2.0, i / 2.0, 24 - i, 24 - i), 8, 8);
    }
    Save(image, "public/shadow.png");
  }
  // Each round icon has two states; the ring and fill brighten on hover, and the glyph is always
  // white.
  auto roundIcon = [](const QString& name, int size, const Glyph& glyph) {
    for (bool hovered : {false, true}) {
      QImage image = Canvas(size, size);
      QPainter p(&image);
      Setup(p);
      p.setPen(QPen(QColor(255, 255, 255, hovered ? 230 : 170), 1.5));
      p.setBrush(hovered ? QColor(0xf0, 0xc0, 0x5a, 220) : QColor(0, 0, 0, 90));
      p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
      glyph(p, QRectF(0, 0, size, size), Qt::white);
      Save(image, name + (hovered ? "_hovered.png" : "_normal.png"));
    }
  };
  Glyph play = [](QPainter& p, QRectF r, QColor c) {
    QPainterPath t;
    QPointF m = r.center();
    t.moveTo(m + QPointF(-4, -6));
    t.lineTo(m + QPointF(7, 0));
    t.lineTo(m + QPointF(-4, 6));
    t.closeSubpath();
    p.fillPath(t, c);
  };
  Glyph pause = [](QPainter& p, QRectF r, QColor c) {
    QPointF m = r.center();
    p.fillRect(QRectF(m.x() - 5, m.y() - 6, 3.5, 12), c);
    p.fillRect(QRectF(m.x() + 1.5, m.y() - 6, 3.5, 12), c);
  };
  Glyph down = [](QPainter& p, QRectF r, QColor c) {
    QPointF m = r.center();
    p.setPen(QPen(c, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(m + QPointF(0, -8), m + QPointF(0, 5));
    p.drawLine(m + QPointF(-6, -1), m + QPointF(0, 5));
    p.drawLine(m + QPointF(6, -1), m + QPointF(0, 5));
    p.drawLine(m + QPointF(-8, 9), m + QPointF(8, 9));
  };
  roundIcon("public/btn_continue", 28, play);
  roundIcon("public/btn_pause", 28, pause);
  // The pre-download corner's buttons: four states each.
  auto corner = [](const QString& name, const Glyph& glyph) {
    const int s = 40;
    struct State { const char* suffix; QColor fill; int ring; };
    for (const State& st : {State{"normal", QColor(0x24, 0x16, 0x36, 200), 170}, State{"hovered", QColor(0xb0, 0x7a, 0x26, 230), 255},
                            State{"pushed", QColor(0x8a, 0x5a, 0x16, 240), 255}, State{"disabled", QColor(0x50, 0x50, 0x58, 160), 90}}) {
      QImage image = Canvas(s, s);
      QPainter p(&image);
      Setup(p);
      p.setPen(QPen(QColor(0xf0, 0xc0, 0x5a, st.ring), 2));
      p.setBrush(st.fill);
      p.drawEllipse(QRectF(1.5, 1.5, s - 3, s - 3));
      // Only the disabled state has a ring alpha below 100, so only it gets the gray glyph.
      glyph(p, QRectF(0, 0, s, s), st.ring < 100 ? QColor(180, 180, 180) : QColor(255, 255, 255));
      Save(image, name + "_" + st.suffix + ".png");
    }
  };
  corner("public/btn_download_predlc", down);
  corner("public/btn_continue_predlc", play);
  corner("public/btn_pause_predlc", pause);
  for (bool hovered : {false, true}) {
    QImage image = Canvas(17, 16);
    QPainter p(&image);
    Setup(p);
    // The close cross is plain with no backing; hovering only turns it red.
    CrossGlyph(p, QRectF(0, 0, 17, 16), hovered ? QColor(0xc6, 0x35, 0x35) : QColor(0x6a, 0x5a, 0x4a), 5.5, 2.2);
    Save(image, hovered ? "public/btn_close_hovered.png" : "public/btn_close_normal.png");
  }
  // One pass makes both the radio and the check image for each state.
  for (bool selected : {false, true}) {
    QImage radio = Canvas(24, 24);
    {
      QPainter p(&radio);
      Setup(p);
      p.setPen(QPen(selected ? kGoldDark : QColor(0x9a, 0x8c, 0x7a), 2));
      p.setBrush(QColor(255, 255, 255));
      p.drawEllipse(QRectF(2, 2, 20, 20));
      if (selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(kGold.darker(110));
        p.drawEllipse(QRectF(7, 7, 10, 10));
      }
    }
    Save(radio, selected ? "public/radio_selected.png" : "public/radio_normal.png");
    QImage check = Canvas(26, 26);
    {
      QPainter p(&check);
      Setup(p);
      p.setPen(QPen(selected ? kGoldDark : QColor(0x9a, 0x8c, 0x7a), 2));
      p.setBrush(selected ? kGold : QColor(255, 255, 255));
      p.drawRoundedRect(QRectF(2, 2, 22, 22), 5, 5);
      if (selected) {
        p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(7, 13.5), QPointF(11.5, 18), QPointF(19.5, 8.5)}));
      }
    }
    Save(check, selected ? "public/check_selected.png" : "public/check_normal.png");
  }
  for (bool vertical : {true, false}) {
    // The same rounded bar is drawn upright or lying down, 6 pixels thick with 2 pixels of
    // clearance at its ends.
    QImage image = vertical ? Canvas(14, 40) : Canvas(40, 14);
    QPainter p(&image);
    Setup(p);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x7a, 0x6a, 0x8a, 220));
    p.drawRoundedRect(vertical ? QRectF(4, 2, 6, 36) : QRectF(2, 4, 36, 6), 3, 3);
    Save(image, vertical ? "public/scrollbar_thumb_v.png" : "public/scrollbar_thumb_h.png");
  }
}

// ---- Link bar icons ------------------------------------------------------------------------------

void LinkIcon(const QString& name, QColor brand, const Glyph& glyph, bool withGray) {
  // The disc is inset 5 pixels so the hover glow has room around it; the glow fades from 60% of
  // the radius out to the edge.
  const int s = 44;
  auto draw = [&](bool hovered) {
    QImage image = Canvas(s, s);
    QPainter p(&image);
    Setup(p);
    if (hovered) {
      QRadialGradient glow(s / 2.0, s / 2.0, s / 2.0);
      glow.setColorAt(0.6, QColor(255, 220, 150, 120));
      glow.setColorAt(1, QColor(255, 220, 150, 0));
      p.fillRect(image.rect(), glow);
    }
    p.setPen(QPen(hovered ? kGoldLight : QColor(255, 255, 255, 120), 1.5));
    p.setBrush(hovered ? brand.lighter(115) : brand);
    p.drawEllipse(QRectF(5, 5, s - 10, s - 10));
    glyph(p, QRectF(5, 5, s - 10, s - 10), Qt::white);
    return image;
  };
  QImage normal = draw(false);
  Save(normal, "menu/" + name + "_normal.png");
  Save(draw(true), "menu/" + name + "_hovered.png");
  // The gray image comes from the unhovered image, and only for icons that pass withGray.
  if (withGray) Save(Grayed(normal), "menu/" + name + "_gray.png");
}

Glyph Letters(const QString& text, int px) {
  // text and px are captured by copy, so the returned glyph still works after Letters returns.
  return [text, px](QPainter& p, QRectF r, QColor c) {
    p.setPen(c);
    p.setFont(Font("DejaVu Sans", px, true));
    p.drawText(r, Qt::AlignCenter, text);
  };
}

void Menu() {
  Glyph discord = [](QPainter& p, QRectF r, QColor c) {
    QPointF m = r.center();
    QPainterPath pad;
    pad.addRoundedRect(QRectF(m.x() - 10, m.y() - 7, 20, 14), 6, 6);
    p.fillPath(pad, c);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x58, 0x65, 0xf2));
    p.drawEllipse(m + QPointF(-4.5, 0), 2.3, 2.6);
    p.drawEllipse(m + QPointF(4.5, 0), 2.3, 2.6);
  };
  Glyph youtube = [](QPainter& p, QRectF r, QColor c) {
    QPointF m = r.center();
    QPainterPath t;
    t.moveTo(m + QPointF(-4, -6));
    t.lineTo(m + QPointF(7, 0));
    t.lineTo(m + QPointF(-4, 6));
    t.closeSubpath();
    p.fillPath(t, c);
  };
  Glyph instagram = [](QPainter& p, QRectF r, QColor c) {
    QPointF m = r.center();
    p.setPen(QPen(c, 2.2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(m.x() - 9, m.y() - 9, 18, 18), 5, 5);
    p.drawEllipse(m, 4.2, 4.2);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(m + QPointF(5.2, -5.2), 1.3, 1.3);
  };
  LinkIcon("appmedia", QColor(0x2d, 0x9c, 0xdb), Letters("A", 18), false);
  LinkIcon("Bahamut", QColor(0x00, 0x8c, 0xa8), Letters("B", 18), false);
  LinkIcon("cafenaver", QColor(0x03, 0xc7, 0x5a), Letters("N", 18), false);
  LinkIcon("discord", QColor(0x58, 0x65, 0xf2), discord, false);
  LinkIcon("facebook", QColor(0x18, 0x77, 0xf2), Letters("f", 22), true);
  LinkIcon("facebookgroup", QColor(0x18, 0x77, 0xf2), Letters("fG", 14), false);
  LinkIcon("faq", QColor(0x8a, 0x5a, 0x16), Letters("?", 20), false);
  LinkIcon("Instagram", QColor(0xc1, 0x35, 0x84), instagram, false);
  LinkIcon("mycard", QColor(0xe6, 0x5c, 0x1e), Letters("M", 18), false);
  LinkIcon("Reddit", QColor(0xff, 0x45, 0x00), Letters("r", 20), false);
  LinkIcon("twitter", QColor(0x14, 0x17, 0x1a), Letters("X", 18), true);
  LinkIcon("vk", QColor(0x00, 0x77, 0xff), Letters("VK", 13), false);
  LinkIcon("youtube", QColor(0xff, 0x00, 0x00), youtube, true);
  // This makes five emblem badges numbered 15 to 19, saved as "menu/15.png" through "menu/19.png".
  for (int n = 15; n <= 19; ++n) {
    QImage image = Canvas(44, 44);
    QPainter p(&image);
    Setup(p);
    Emblem(p, QPointF(22, 22), 0.55);
    p.setPen(Qt::white);
    p.setFont(Font("DejaVu Sans", 9, true));
    p.drawText(QRectF(0, 30, 44, 14), Qt::AlignCenter, QString::number(n));
    Save(image, QString("menu/%1.png").arg(n));
  }
}

}  // namespace

void PaintMainComponentImages(const QString& root);

int main(int argc, char** argv) {
  // The tool needs exactly one argument, the output folder; anything else prints the usage and
  // exits with status 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <theme folder>\n", argv[0]);
    return 2;
  }
  // An offscreen platform is set only when none is configured, so the tool runs without a display
  // and a value already in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The QGuiApplication exists before any painting starts, since the painters draw text with
  // QFont.
  QGuiApplication app(argc, argv);
  // g_root must be set before the first Save, because every write is relative to it.
  g_root = QString::fromLocal8Bit(argv[1]);

  MainBackground();
  Logo("", "VELMORA", "Noto Serif CJK JP", 34);
  Logo("_en", "VELMORA", "Noto Serif CJK JP", 34);
  Logo("_ja", QString::fromUtf8("ヴェルモア"), "Noto Serif CJK JP", 32);
  Logo("_zh_CN", QString::fromUtf8("维尔莫拉"), "Noto Serif CJK SC", 34);
  Logo("_zh_TW", QString::fromUtf8("維爾莫拉"), "Noto Serif CJK TC", 34);
  Icon24();
  WindowButton("main/btn_settings", 30, 30, GearGlyph);
  WindowButton("main/btn_min", 30, 30, MinGlyph);
  WindowButton("main/btn_close", 30, 30, [](QPainter& p, QRectF r, QColor c) { CrossGlyph(p, r, c, 6, 1.8); });
  GameButton();
  Dots();
  EditionBadges();

  Save(Card(504, 320), "msgbox/bg.png");
  ButtonSet("msgbox", "blue", 156, 52);
  ButtonSet("msgbox", "gray", 156, 52);
  Save(Card(504, 320), "optionsbox/bg.png");
  ButtonSet("optionsbox", "blue", 156, 52);
  Save(Card(584, 420), "setup/bg.png");
  ButtonSet("setup", "blue", 100, 40);
  ButtonSet("setup", "yellow", 388, 84);
  PatternCard(580, 418, "predlc/img_predownloadPatternBG.png");
  ButtonSet("predlc", "blue", 156, 52);
  ButtonSet("predlc", "gray", 156, 52);
  Public();
  Menu();
  // This lambda wraps Save in the callback type that PaintSettingImages takes, so those images are
  // counted too.
  PaintSettingImages([](const QImage& image, const QString& path) { Save(image, path); });
  // This painter writes through its own Store helper with the root folder, so its images are not
  // included in g_count.
  PaintMainComponentImages(g_root);
  skin::PaintDialogImages(Save);
  // The printed count covers only the images written through Save.
  std::printf("painted %d images\n", g_count);
  return 0;
}
