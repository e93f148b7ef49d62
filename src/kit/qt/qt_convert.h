#pragma once

// The one place where the kit's own types meet Qt's.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>

#include <string>

#include "kit/color.h"
#include "kit/geometry.h"
#include "kit/image.h"
#include "kit/key_event.h"
#include "kit/text_engine.h"

class QKeyEvent;
class QWidget;

namespace vlm::kit {
class Window;
}

namespace vlm::kit::qt {

inline QPoint ToQt(Point p) { return QPoint(p.x(), p.y()); }
inline QSize ToQt(Size s) { return QSize(s.width(), s.height()); }
inline QRect ToQt(const Rect& r) { return QRect(r.x(), r.y(), r.width(), r.height()); }
inline QRectF ToQt(const RectF& r) { return QRectF(r.x, r.y, r.w, r.h); }
inline QColor ToQt(Color c) { return QColor::fromRgba(c.argb()); }
inline QString ToQt(const std::string& s) { return QString::fromStdString(s); }
inline Point FromQt(QPoint p) { return Point(p.x(), p.y()); }
inline Size FromQt(QSize s) { return Size(s.width(), s.height()); }
inline Rect FromQt(const QRect& r) { return Rect(r.x(), r.y(), r.width(), r.height()); }
inline Color FromQt(const QColor& c) { return Color::FromArgb(c.rgba()); }

QFont ToQFont(const Font& font);
// A QImage over the kit image's pixels (no copy; valid while the image lives unchanged).
QImage ToQImage(const Image& image);
// A writable QImage over the pixels, for painting into them.
QImage ToWritableQImage(Image& image);
Image FromQImage(const QImage& image);
KeyEvent FromQt(const QKeyEvent& event);

// The Qt widget of a kit window (nullptr before Create), for tests that give it real input.
QWidget* WidgetOf(const Window* window);

}  // namespace vlm::kit::qt
