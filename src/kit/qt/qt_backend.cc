// The kit on Qt: native windows, the canvas, the text engine and the image codec.

#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <cstring>

#include "kit/global_manager.h"
#include "kit/native_window.h"
#include "kit/qt/qt_convert.h"
#include "kit/window.h"

namespace vlm::kit {
namespace qt {

// Families go in as a fallback list. Sizes under 1 are raised to 1 because Qt ignores a pixel size
// below that, and antialias only sets a style hint.
QFont ToQFont(const Font& f) {
  QStringList families;
  for (const auto& family : f.families) families << QString::fromStdString(family);
  QFont font;
  font.setFamilies(families);
  font.setPixelSize(std::max(1, f.pixelSize));
  font.setBold(f.bold);
  font.setUnderline(f.underline);
  font.setItalic(f.italic);
  font.setStyleStrategy(f.antialias ? QFont::PreferAntialias : QFont::NoAntialias);
  return font;
}

// Wraps the kit image's packed premultiplied ARGB pixels (stride width*4) without copying, so the
// QImage is only usable while the image lives. The device pixel ratio carries over, so painters
// see the logical size.
QImage ToQImage(const Image& image) {
  if (image.isNull()) return QImage();
  QImage q(reinterpret_cast<const uchar*>(image.pixels()), image.width(), image.height(), image.width() * 4,
           QImage::Format_ARGB32_Premultiplied);
  q.setDevicePixelRatio(image.devicePixelRatio());
  return q;
}

// Same wrap over writable memory: painting into the returned QImage writes straight into the kit
// image, which QtImageCanvas relies on.
QImage ToWritableQImage(Image& image) {
  if (image.isNull()) return QImage();
  QImage q(reinterpret_cast<uchar*>(image.pixels()), image.width(), image.height(), image.width() * 4,
           QImage::Format_ARGB32_Premultiplied);
  q.setDevicePixelRatio(image.devicePixelRatio());
  return q;
}

Image FromQImage(const QImage& source) {
  if (source.isNull()) return Image();
  QImage q = source.format() == QImage::Format_ARGB32_Premultiplied
                 ? source
                 : source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  Image image(q.width(), q.height());
  // Copies row by row through constScanLine so the source's own stride is honoured; pixels() steps
  // in whole pixels, hence y * width.
  for (int y = 0; y < q.height(); ++y)
    std::memcpy(image.pixels() + static_cast<size_t>(y) * q.width(), q.constScanLine(y), static_cast<size_t>(q.width()) * 4);
  image.SetDevicePixelRatio(q.devicePixelRatio());
  return image;
}

KeyEvent FromQt(const QKeyEvent& e) {
  KeyEvent k;
  // Only the keys listed map to a Key. Any other key keeps KeyEvent's default and reaches the kit
  // through text and the modifier flags.
  switch (e.key()) {
    case Qt::Key_Escape: k.key = Key::kEscape; break;
    case Qt::Key_Tab: k.key = Key::kTab; break;
    case Qt::Key_Backtab: k.key = Key::kBacktab; break;
    case Qt::Key_Return: k.key = Key::kReturn; break;
    case Qt::Key_Enter: k.key = Key::kEnter; break;
    case Qt::Key_Space: k.key = Key::kSpace; break;
    case Qt::Key_Backspace: k.key = Key::kBackspace; break;
    case Qt::Key_Delete: k.key = Key::kDelete; break;
    case Qt::Key_Left: k.key = Key::kLeft; break;
    case Qt::Key_Right: k.key = Key::kRight; break;
    case Qt::Key_Up: k.key = Key::kUp; break;
    case Qt::Key_Down: k.key = Key::kDown; break;
    case Qt::Key_Home: k.key = Key::kHome; break;
    case Qt::Key_End: k.key = Key::kEnd; break;
    case Qt::Key_PageUp: k.key = Key::kPageUp; break;
    case Qt::Key_PageDown: k.key = Key::kPageDown; break;
    case Qt::Key_A: k.key = Key::kA; break;
    default: break;
  }
  k.text = e.text().toStdString();
  k.shift = e.modifiers() & Qt::ShiftModifier;
  k.ctrl = e.modifiers() & Qt::ControlModifier;
  k.alt = e.modifiers() & Qt::AltModifier;
  return k;
}

// Whether the text's first strong letter reads left to right.
bool StartsLeftToRight(const QString& text) {
  for (QChar c : text) {
    switch (c.direction()) {
      case QChar::DirL: return true;
      case QChar::DirR:
      case QChar::DirAL: return false;
      default: break;
    }
  }
  // Text with no strong letter, empty text included, counts as not left to right.
  return false;
}

}  // namespace qt

namespace {

using qt::ToQt;

// Draws through a borrowed QPainter. Calls that change pen, brush or render hints save and restore
// around themselves, so the painter's state outside them is unchanged.
class QtCanvas : public Canvas {
 public:
  explicit QtCanvas(QPainter& painter) : p_(painter) {}
  QPainter& painter() { return p_; }

  void Save() override { p_.save(); }
  void Restore() override { p_.restore(); }
  double opacity() const override { return p_.opacity(); }
  void SetOpacity(double opacity) override { p_.setOpacity(opacity); }
  void ClipRect(const Rect& rect) override { p_.setClipRect(ToQt(rect), Qt::IntersectClip); }
  void FillRect(const Rect& rect, Color color) override { p_.fillRect(ToQt(rect), ToQt(color)); }
  void FillRoundedRect(const RectF& rect, double radius, Color color) override {
    p_.save();
    p_.setRenderHint(QPainter::Antialiasing);
    p_.setPen(Qt::NoPen);
    p_.setBrush(ToQt(color));
    p_.drawRoundedRect(ToQt(rect), radius, radius);
    p_.restore();
  }
  void StrokeRoundedRect(const RectF& rect, double radius, double width, Color color) override {
    p_.save();
    p_.setRenderHint(QPainter::Antialiasing);
    p_.setPen(QPen(ToQt(color), width));
    p_.setBrush(Qt::NoBrush);
    p_.drawRoundedRect(ToQt(rect), radius, radius);
    p_.restore();
  }
  void DrawLine(Point from, Point to, Color color) override {
    p_.save();
    p_.setPen(ToQt(color));
    p_.drawLine(ToQt(from), ToQt(to));
    p_.restore();
  }
  void DrawImage(const Image& image, const Rect& dest, const Rect& source) override {
    p_.drawImage(ToQt(dest), qt::ToQImage(image), ToQt(source));
  }
  void DrawText(const Rect& rect, int flags, const std::string& text, const Font& font, Color color) override {
    p_.save();
    p_.setFont(qt::ToQFont(font));
    p_.setPen(ToQt(color));
    p_.setRenderHint(QPainter::TextAntialiasing, font.antialias);
    QString qtext = QString::fromStdString(text);
    if (flags & kTextRightToLeft) {
      // Qt turns left/right alignment round with the painter's direction.
      p_.setLayoutDirection(Qt::RightToLeft);
      // A run that starts left to right is wrapped in U+202A and U+202C (left-to-right embedding
      // and its pop) so it keeps its own order inside the right-to-left layout.
      if (qt::StartsLeftToRight(qtext)) qtext = QChar(0x202a) + qtext + QChar(0x202c);
    }
    // The kit's own flag is masked out; the other bits go to Qt as its alignment and text flags,
    // so they must share Qt's values.
    p_.drawText(ToQt(rect), flags & ~kTextRightToLeft, qtext);
    p_.restore();
  }

 private:
  QPainter& p_;
};

// Paints into a kit image; owns its painter.
class QtImageCanvas : public QtCanvas {
 public:
  // image_ is declared before painter_, so the QImage over target's pixels exists when the painter
  // opens on it and outlives the painter on destruction. target must outlive this canvas.
  QtImageCanvas(Image& target, bool antialias)
      : QtCanvas(painter_), image_(qt::ToWritableQImage(target)), painter_(&image_) {
    painter_.setRenderHint(QPainter::Antialiasing, antialias);
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, antialias);
  }

 private:
  QImage image_;
  QPainter painter_;
};

class QtTextEngine : public TextEngine {
 public:
  int LineHeight(const Font& font) override { return QFontMetrics(qt::ToQFont(font)).height(); }
  double Advance(const Font& font, const std::string& text) override {
    return QFontMetrics(qt::ToQFont(font)).horizontalAdvance(QString::fromStdString(text));
  }
  // A box 1<<20 (1048576) pixels tall leaves width as the only limit on wrapping; the
  // right-to-left flag is dropped as in DrawText.
  Size Bounds(const Font& font, int width, int flags, const std::string& text) override {
    QFontMetrics fm(qt::ToQFont(font));
    return qt::FromQt(fm.boundingRect(QRect(0, 0, width, 1 << 20), flags & ~kTextRightToLeft, QString::fromStdString(text)).size());
  }
  std::string ElideRight(const Font& font, const std::string& text, int width) override {
    return QFontMetrics(qt::ToQFont(font)).elidedText(QString::fromStdString(text), Qt::ElideRight, width).toStdString();
  }
  size_t OffsetAt(const Font& font, const std::string& text, int x) override {
    // The last character boundary whose prefix still ends at or before x.
    QFontMetrics fm(qt::ToQFont(font));
    size_t best = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
      // Skips UTF-8 continuation bytes (10xxxxxx), so only code point boundaries are tried: for
      // "aé" (bytes 61 C3 A9) the candidates are 0, 1 and 3. An x below 0 returns 0.
      if (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
      if (fm.horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(i))) <= x) best = i;
    }
    return best;
  }
  bool AddFontFile(const std::string& path) override {
    return QFontDatabase::addApplicationFont(QString::fromStdString(path)) >= 0;
  }
};

// Each Qt event becomes a delegate call, guarded by delegate_ so nothing reaches the delegate
// after ForgetDelegate. DestroyLater hands deletion to Qt's loop, and the destructor then reports
// OnNativeDestroyed.
class QtNativeWindow : public QWidget, public NativeWindow {
 public:
  QtNativeWindow(NativeWindowDelegate* delegate, NativeWindowKind kind) : delegate_(delegate) {
    switch (kind) {
      case NativeWindowKind::kNormal:
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        setFocusPolicy(Qt::StrongFocus);
        break;
      case NativeWindowKind::kNoActivatePopup:
        // Override-redirect on X11: the window manager neither activates nor decorates it.
        setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                       Qt::BypassWindowManagerHint);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
        break;
      case NativeWindowKind::kDropDown:
        setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
        setFocusPolicy(Qt::StrongFocus);
        break;
    }
    // The kit paints every pixel, transparent ones included (dimmed dialog backdrops).
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
  }

  ~QtNativeWindow() override {
    // delegate_ is cleared first so the handlers see no delegate for the rest of teardown.
    // OnNativeDestroyed is sent only when deletion came through DestroyLater.
    NativeWindowDelegate* delegate = delegate_;
    delegate_ = nullptr;
    if (destroyRequested_ && delegate) delegate->OnNativeDestroyed();
  }

  void SetTitle(const std::string& title) override {
    setWindowTitle(QString::fromStdString(title));
  }
  void SetOwner(NativeWindow* owner) override {
    // owner must be non-null and from this backend, since its Handle() is taken as a QWidget.
    // winId() on both forces native windows, without which windowHandle() is null.
    auto* ownerWidget = static_cast<QWidget*>(owner->Handle());
    winId();
    ownerWidget->winId();
    if (windowHandle() && ownerWidget->windowHandle()) windowHandle()->setTransientParent(ownerWidget->windowHandle());
  }
  void SetIcon(const Image& icon) override { setWindowIcon(QIcon(QPixmap::fromImage(qt::ToQImage(icon)))); }
  void SetMinimumSize(Size size) override { setMinimumSize(ToQt(size)); }
  Rect Geometry() const override { return qt::FromQt(geometry()); }
  void Move(Point topLeft) override { move(ToQt(topLeft)); }
  void Resize(Size size) override { resize(ToQt(size)); }
  Point MapToGlobal(Point pt) const override { return qt::FromQt(mapToGlobal(ToQt(pt))); }

  void Show(bool activate) override {
    // show() alone would leave a minimized window minimized. raise and activateWindow bring the
    // window forward and ask for focus only when activate is set.
    if (isMinimized()) showNormal();
    else show();
    if (activate) {
      raise();
      activateWindow();
    }
  }
  void Hide() override { hide(); }
  void Minimize() override { showMinimized(); }
  bool IsMinimized() const override { return isMinimized(); }
  bool IsVisible() const override { return isVisible(); }
  bool IsActive() const override { return isActiveWindow(); }
  void SetInputEnabled(bool enabled) override { setEnabled(enabled); }
  bool InputEnabled() const override { return isEnabled(); }
  void Update(const Rect& rect) override {
    if (rect.isEmpty()) update();
    else update(ToQt(rect));
  }
  void SetHandCursor(bool hand) override {
    if (hand) setCursor(Qt::PointingHandCursor);
    else unsetCursor();
  }
  void StartSystemMove() override {
    // The window manager takes over the drag; nothing happens before a native window exists.
    if (windowHandle()) windowHandle()->startSystemMove();
  }
  void Alert() override { QApplication::alert(this); }
  void PaintChildren(Canvas& canvas) override {
    // canvas must be a QtCanvas, as it is cast to one. Visible child widgets are rendered at their
    // positions, and children that are windows of their own are skipped.
    QPainter& painter = static_cast<QtCanvas&>(canvas).painter();
    for (QObject* o : children()) {
      auto* child = qobject_cast<QWidget*>(o);
      if (child && child->isVisible() && !child->isWindow())
        child->render(&painter, child->pos(), QRegion(), QWidget::DrawChildren);
    }
  }
  void* Handle() override { return static_cast<QWidget*>(this); }
  void DestroyLater() override {
    // The flag makes the destructor report OnNativeDestroyed. deleteLater deletes once control is
    // back in the event loop, after the caller's stack has unwound.
    destroyRequested_ = true;
    deleteLater();
  }
  void ForgetDelegate() override { delegate_ = nullptr; }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!delegate_) return;
    QPainter painter(this);
    // Source mode replaces instead of blending, so the fill clears the last frame to transparent.
    // Normal blending comes back for the kit's drawing, with antialiasing following the global
    // text setting.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    bool aa = GlobalManager::Instance().textAntiAlias();
    painter.setRenderHint(QPainter::Antialiasing, aa);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, aa);
    QtCanvas canvas(painter);
    delegate_->OnNativePaint(canvas);
  }
  void resizeEvent(QResizeEvent*) override {
    if (delegate_) delegate_->OnNativeResize();
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (delegate_) delegate_->OnNativeMouseMove(qt::FromQt(e->position().toPoint()));
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (delegate_ && e->button() == Qt::LeftButton) delegate_->OnNativeButtonDown(qt::FromQt(e->position().toPoint()));
  }
  // A double click arrives in Qt as press, release, double click, release; treating the third as a
  // press gives the delegate two full clicks.
  void mouseDoubleClickEvent(QMouseEvent* e) override { mousePressEvent(e); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (delegate_ && e->button() == Qt::LeftButton) delegate_->OnNativeButtonUp(qt::FromQt(e->position().toPoint()));
  }
  void wheelEvent(QWheelEvent* e) override {
    // The vertical delta wins, and a purely sideways wheel or tilt passes its x. Qt measures in
    // eighths of a degree, 120 per notch, the delegate's unit.
    int delta = e->angleDelta().y() ? e->angleDelta().y() : e->angleDelta().x();
    if (delegate_) delegate_->OnNativeWheel(qt::FromQt(e->position().toPoint()), delta);
  }
  void leaveEvent(QEvent*) override {
    if (delegate_) delegate_->OnNativeMouseLeave();
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (delegate_) delegate_->OnNativeKey(qt::FromQt(*e));
  }
  // Tab belongs to the kit's own focus order, not to Qt's widget chain.
  bool focusNextPrevChild(bool) override { return false; }
  void closeEvent(QCloseEvent* e) override {
    // With no delegate the close is accepted; otherwise the delegate decides, and an ignored event
    // keeps the window open.
    if (!delegate_ || delegate_->OnNativeCloseRequest()) e->accept();
    else e->ignore();
  }
  void showEvent(QShowEvent*) override {
    if (delegate_) delegate_->OnNativeShown(true);
  }
  void hideEvent(QHideEvent*) override {
    if (delegate_) delegate_->OnNativeShown(false);
  }
  bool event(QEvent* e) override {
    // The tooltip event is consumed whether or not there is text, so QWidget's own tooltip
    // handling never runs. Empty text hides any tip on show.
    if (e->type() == QEvent::ToolTip && delegate_) {
      auto* help = static_cast<QHelpEvent*>(e);
      std::string tip = delegate_->OnNativeTooltip(qt::FromQt(help->pos()));
      if (tip.empty()) QToolTip::hideText();
      else QToolTip::showText(help->globalPos(), QString::fromStdString(tip), this);
      return true;
    }
    return QWidget::event(e);
  }

 private:
  NativeWindowDelegate* delegate_;
  bool destroyRequested_ = false;
};

}  // namespace

TextEngine& TextEngine::Get() {
  static QtTextEngine engine;
  return engine;
}

QWidget* qt::WidgetOf(const Window* window) {
  return window && window->native() ? static_cast<QWidget*>(window->native()->Handle()) : nullptr;
}

namespace codec {

Image Decode(const std::string& bytes) {
  QImage image;
  // Qt detects the format from the bytes. Bytes it cannot decode leave the QImage null, which
  // FromQImage turns into an empty Image.
  image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
  return qt::FromQImage(image);
}

bool EncodePng(const Image& image, std::string& out) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  if (!qt::ToQImage(image).save(&buffer, "PNG")) return false;
  out.assign(data.constData(), static_cast<size_t>(data.size()));
  return true;
}

bool SavePng(const Image& image, const std::string& path) {
  // A null image fails before Qt is asked.
  return !image.isNull() && qt::ToQImage(image).save(QString::fromStdString(path), "PNG");
}

}  // namespace codec

namespace backend {

std::unique_ptr<NativeWindow> CreateNativeWindow(NativeWindowDelegate* delegate, NativeWindowKind kind) {
  return std::make_unique<QtNativeWindow>(delegate, kind);
}

void PostUiTask(std::function<void()> task, int delayMs) {
  // Negative delays count as 0. The application object as context runs the task on the UI thread,
  // and drops it if the application is gone first.
  QTimer::singleShot(std::max(0, delayMs), QCoreApplication::instance(), std::move(task));
}

Rect AvailableScreenArea(Point pt) {
  QScreen* screen = QGuiApplication::screenAt(qt::ToQt(pt));
  // Points outside every screen fall back to the primary screen; with no screen at all the result
  // is an empty Rect.
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? qt::FromQt(screen->availableGeometry()) : Rect();
}

int ScreenScalePercent() {
  QScreen* screen = QGuiApplication::primaryScreen();
  // A device pixel ratio of 1.5 gives 150; 100 when there is no primary screen.
  return screen ? qRound(screen->devicePixelRatio() * 100) : 100;
}

std::unique_ptr<Canvas> CreateImageCanvas(Image& target, bool antialias) {
  return std::make_unique<QtImageCanvas>(target, antialias);
}

// exec() returns 0 once control is back in the loop.
void QuitUiLoop() { QCoreApplication::exit(0); }

}  // namespace backend
}  // namespace vlm::kit
