#include "kit/window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>

#include "kit/box.h"
#include "kit/global_manager.h"
#include "kit/option.h"

namespace vlm::kit {
namespace {

bool IsInSubtree(const Control* node, const Control* root) {
  for (const Control* c = node; c; c = c->parent())
    if (c == root) return true;
  return false;
}

bool Interactive(const Control* c) {
  return c && c->AcceptsMouse() && c->mouseEnabled() && c->IsEnabledInTree();
}

}  // namespace

Window::Window() {
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  // The kit paints every pixel, transparent ones included (dimmed dialog backdrops).
  setAttribute(Qt::WA_TranslucentBackground);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
}

Window::~Window() {
  *alive_ = false;
  alive_.reset();
  hot_ = pushed_ = focus_ = nullptr;
  graveyard_.clear();
  root_.reset();
  if (registered_) {
    auto& gm = GlobalManager::Instance();
    gm.RemoveWindow(this);
    if (Window* newest = gm.NewestWindow(); newest && !newest->closing_)
      newest->PostMessage(kMsgWindowActivated);
  }
}

bool Window::Create(Window* owner, const std::string& className, const std::string& title) {
  className_ = className;
  owner_ = owner;
  setObjectName(QString::fromStdString(className));
  setWindowTitle(QString::fromStdString(title.empty() ? className : title));
  if (!OnCreate()) return false;
  // A window that covers its owner needs no shadow of its own.
  if (shadowAttached_ && !expand_) shadowInsets_ = QMargins(kShadowSize, kShadowSize, kShadowSize, kShadowSize);
  if (expand_ && owner_) {
    QRect r = owner_->geometry().marginsRemoved(owner_->shadowInsets()).marginsAdded(shadowInsets_);
    r.adjust(expand_->width(), expand_->height(), -expand_->width(), -expand_->height());
    resize(r.size());
    move(r.topLeft());
  } else if (!initialSize_.isEmpty()) {
    resize(initialSize_.grownBy(shadowInsets_));
  }
  if (owner_) {
    winId();
    owner_->winId();
    if (windowHandle() && owner_->windowHandle()) windowHandle()->setTransientParent(owner_->windowHandle());
  }
  if (tracked_) {
    GlobalManager::Instance().AddWindow(this);
    registered_ = true;
    PostMessage(kMsgWindowActivated);
  }
  return true;
}

void Window::AttachRoot(std::unique_ptr<Control> root) {
  root_ = std::move(root);
  if (root_) root_->SetOwner(this, nullptr);
  Relayout();
}

Control* Window::FindControl(const std::string& name) const {
  if (!root_ || name.empty()) return nullptr;
  if (root_->name() == name) return root_.get();
  if (Box* b = root_->AsBox()) return b->FindSubControl(name);
  return nullptr;
}

Control* Window::FindControlIn(const std::string& scope, const std::string& name) const {
  Control* page = FindControl(scope);
  Box* box = page ? page->AsBox() : nullptr;
  return box ? box->FindSubControl(name) : nullptr;
}

void Window::ForEachControl(const std::function<void(Control*)>& fn) const {
  if (!root_) return;
  fn(root_.get());
  if (Box* b = root_->AsBox()) b->ForEachDescendant(fn);
}

std::vector<Option*> Window::OptionsInGroup(const std::string& group) const {
  std::vector<Option*> out;
  ForEachControl([&](Control* c) {
    if (auto* o = dynamic_cast<Option*>(c); o && o->group() == group) out.push_back(o);
  });
  return out;
}

void Window::SetWindowAttribute(const std::string& name, const std::string& value) {
  if (name == "size") {
    initialSize_ = ParseSize(value);
    resize(initialSize_);
  } else if (name == "caption") {
    caption_ = ParseMargins(value);
    hasCaption_ = true;
  } else if (name == "expand") {
    expand_ = ParseSize(value);
  } else if (name == "edging") {
    edging_ = ParseMargins(value);
  } else if (name == "shadowattached") {
    shadowAttached_ = ParseBool(value);
  } else if (name == "mininfo") {
    setMinimumSize(ParseSize(value));
  } else if (name == "title") {
    setWindowTitle(QString::fromStdString(value));
  }
}

QRect Window::FrameGeometry() const { return geometry().marginsRemoved(shadowInsets_); }

QRect Window::GlobalRectOf(const Control* control) const {
  if (!control) return {};
  return QRect(mapToGlobal(control->rect().topLeft()), control->rect().size());
}

void Window::MoveFrameTo(const QPoint& topLeft) {
  move(topLeft - QPoint(shadowInsets_.left(), shadowInsets_.top()));
}

QRect Window::ClampToScreen(const QRect& frame) {
  QScreen* screen = QGuiApplication::screenAt(frame.center());
  if (!screen) screen = QGuiApplication::screenAt(frame.topLeft());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return frame;
  QRect area = screen->availableGeometry();
  QRect r = frame;
  if (r.right() > area.right()) r.moveRight(area.right());
  if (r.bottom() > area.bottom()) r.moveBottom(area.bottom());
  if (r.left() < area.left()) r.moveLeft(area.left());
  if (r.top() < area.top()) r.moveTop(area.top());
  return r;
}

void Window::SetNoActivatePopup() {
  noActivate_ = true;
  // Override-redirect on X11: the window manager neither activates nor decorates it.
  setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                 Qt::BypassWindowManagerHint);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
}

void Window::CenterWindow() {
  QRect area;
  if (owner_ && owner_->isVisible()) area = owner_->geometry();
  else if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) area = s->availableGeometry();
  if (area.isEmpty()) return;
  QRect r(QPoint(0, 0), size());
  r.moveCenter(area.center());
  move(r.topLeft());
}

void Window::ShowWindow(bool visible, bool takeFocus) {
  if (!visible) {
    hide();
    return;
  }
  if (isMinimized()) showNormal();
  else show();
  if (takeFocus && !noActivate_) {
    raise();
    activateWindow();
  }
}

void Window::Close(int) {
  if (closing_) return;
  closing_ = true;
  hide();
  OnFinalMessage();
  deleteLater();
}

void Window::SetOwnerEnabled(bool enabled) {
  setEnabled(enabled);
  if (enabled && isVisible()) {
    raise();
    activateWindow();
  }
}

void Window::AttachEvent(EventType type, EventHandler handler) { windowHandlers_[type].push_back(std::move(handler)); }

void Window::DispatchWindowEvent(const EventArgs& args) {
  for (EventType t : {args.type, EventType::kAll}) {
    auto it = windowHandlers_.find(t);
    if (it == windowHandlers_.end()) continue;
    auto copy = it->second;
    for (auto& h : copy)
      if (!h(args)) return;
  }
  // Window buttons the kit handles by their name.
  if (args.type == EventType::kClick && args.sender && args.sender->name() == "minbtn") showMinimized();
}

int64_t Window::SendMessage(uint32_t msg, uint64_t wparam, int64_t lparam) {
  bool handled = false;
  return HandleMessage(msg, wparam, lparam, handled);
}

void Window::PostMessage(uint32_t msg, uint64_t wparam, int64_t lparam) {
  QMetaObject::invokeMethod(this, [this, msg, wparam, lparam]() { SendMessage(msg, wparam, lparam); },
                            Qt::QueuedConnection);
}

int64_t Window::HandleMessage(uint32_t, uint64_t, int64_t, bool& handled) {
  handled = false;
  return 0;
}

void Window::Relayout() {
  layoutDirty_ = true;
  update();
}

void Window::InvalidateRect(const QRect& rect) { update(rect.isEmpty() ? this->rect() : rect.adjusted(-1, -1, 1, 1)); }

void Window::EnsureLayout() {
  if (!layoutDirty_ || !root_) return;
  const QMargins& m = root_->margin();
  root_->SetPos(QRect(0, 0, width(), height()).marginsRemoved(shadowInsets_).marginsRemoved(m));
  layoutDirty_ = false;
}

QImage Window::RenderToImage() {
  EnsureLayout();
  // Painting at the device scale keeps text and edges crisp; layout stays in logical
  // pixels, so everything keeps its proportions.
  qreal scale = GlobalManager::Instance().displayScale() / 100.0;
  QSize logical = size().expandedTo(QSize(1, 1));
  QImage image(QSize(qRound(logical.width() * scale), qRound(logical.height() * scale)),
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  bool aa = GlobalManager::Instance().textAntiAlias();
  painter.setRenderHint(QPainter::Antialiasing, aa);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, aa);
  PaintShadow(painter);
  if (root_) root_->Paint(painter);
  // Native children (the web view) paint themselves; only their own pixels are wanted.
  for (QObject* o : children()) {
    auto* child = qobject_cast<QWidget*>(o);
    if (child && child->isVisible() && !child->isWindow())
      child->render(&painter, child->pos(), QRegion(), QWidget::DrawChildren);
  }
  return image;
}

void Window::paintEvent(QPaintEvent*) {
  EnsureLayout();
  QPainter painter(this);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(rect(), Qt::transparent);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  bool aa = GlobalManager::Instance().textAntiAlias();
  painter.setRenderHint(QPainter::Antialiasing, aa);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, aa);
  PaintShadow(painter);
  if (root_) root_->Paint(painter);
}

void Window::PaintShadow(QPainter& painter) {
  if (shadowInsets_.isNull()) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  // Rings that darken towards the window's edge read as a soft, even shadow.
  QRectF inner = QRectF(rect()).marginsRemoved(QMarginsF(shadowInsets_));
  for (int i = kShadowSize; i > 0; --i) {
    int alpha = 3 + (kShadowSize - i) * 40 / kShadowSize;
    painter.setPen(QPen(QColor(0, 0, 0, alpha * (kShadowSize - i + 1) / kShadowSize), 1.0));
    painter.drawRoundedRect(inner.adjusted(-i + 0.5, -i + 0.5, i - 0.5, i - 0.5), i + 2, i + 2);
  }
  painter.restore();
}

void Window::resizeEvent(QResizeEvent*) { Relayout(); }

void Window::SetHot(Control* control) {
  if (control == hot_) return;
  Control* old = hot_;
  hot_ = control;
  if (old) old->OnMouseLeave();
  if (hot_ && hot_ == control) hot_->OnMouseEnter();
  if (hot_ && hot_->handCursor()) setCursor(Qt::PointingHandCursor);
  else unsetCursor();
}

bool Window::InCaption(const QPoint& pt) const {
  QPoint p = pt - QPoint(shadowInsets_.left(), shadowInsets_.top());
  int w = width() - shadowInsets_.left() - shadowInsets_.right();
  return hasCaption_ && p.x() >= caption_.left() && p.x() < w - caption_.right() && p.y() >= caption_.top() &&
         p.y() < caption_.bottom();
}

void Window::mouseMoveEvent(QMouseEvent* event) {
  EnsureLayout();
  QPoint pt = event->position().toPoint();
  if (pushed_) {
    pushed_->OnMouseMove(pt);
    return;
  }
  Control* hit = root_ ? root_->FindControlAt(pt) : nullptr;
  if (!Interactive(hit)) hit = nullptr;
  SetHot(hit);
  if (hit) hit->OnMouseMove(pt);
}

void Window::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  EnsureLayout();
  QPoint pt = event->position().toPoint();
  Control* hit = root_ ? root_->FindControlAt(pt) : nullptr;
  if (!Interactive(hit)) hit = nullptr;
  SetFocusControl(hit && hit->WantsFocus() ? hit : nullptr);
  if (hit) {
    SetHot(hit);
    pushed_ = hit;
    hit->OnButtonDown(pt);
  } else if (InCaption(pt) && windowHandle()) {
    windowHandle()->startSystemMove();
  }
}

void Window::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void Window::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pushed_) return;
  Control* p = pushed_;
  pushed_ = nullptr;
  QPoint pt = event->position().toPoint();
  p->OnButtonUp(pt, p->rect().contains(pt) && p->IsVisibleInTree());
}

void Window::wheelEvent(QWheelEvent* event) {
  EnsureLayout();
  Control* c = root_ ? root_->FindControlAt(event->position().toPoint()) : nullptr;
  int delta = event->angleDelta().y() ? event->angleDelta().y() : event->angleDelta().x();
  for (; c; c = c->parent())
    if (c->OnWheel(delta)) return;
}

void Window::leaveEvent(QEvent*) {
  if (!pushed_) SetHot(nullptr);
}

void Window::keyPressEvent(QKeyEvent* event) {
  auto hooks = keyHooks_;
  for (auto& hook : hooks)
    if (hook(event, focus_)) return;
  bool plainTab = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
  if (plainTab && (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)) {
    MoveFocus(event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier));
    return;
  }
  if (focus_ && focus_->OnKeyDown(event)) return;
  if (OnKeyDown(event)) return;
  QWidget::keyPressEvent(event);
}

void Window::closeEvent(QCloseEvent* event) {
  if (closing_) {
    event->accept();
    return;
  }
  event->ignore();
  OnSystemClose();
}

bool Window::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    EnsureLayout();
    Control* c = root_ ? root_->FindControlAt(help->pos()) : nullptr;
    std::string tip;
    for (; c && tip.empty(); c = c->parent()) tip = c->TooltipText();
    if (tip.empty()) QToolTip::hideText();
    else QToolTip::showText(help->globalPos(), QString::fromStdString(tip), this);
    return true;
  }
  return QWidget::event(event);
}

void Window::SetFocusControl(Control* control) {
  if (control == focus_) return;
  Control* old = focus_;
  focus_ = control;
  if (old) old->OnKillFocus();
  if (focus_ && focus_ == control) focus_->OnSetFocus();
}

bool Window::MoveFocus(bool forward) {
  EnsureLayout();
  std::vector<Control*> order;
  ForEachControl([&](Control* c) {
    if (c->WantsFocus() && c->IsVisibleInTree() && c->IsEnabledInTree() && c->mouseEnabled()) order.push_back(c);
  });
  if (order.empty()) return false;
  auto it = std::find(order.begin(), order.end(), focus_);
  size_t next;
  if (it == order.end()) next = forward ? 0 : order.size() - 1;
  else {
    size_t at = static_cast<size_t>(it - order.begin());
    next = forward ? (at + 1) % order.size() : (at + order.size() - 1) % order.size();
  }
  SetFocusControl(order[next]);
  return true;
}

void Window::ForgetControl(Control* control) {
  if (hot_ == control) hot_ = nullptr;
  if (pushed_ == control) pushed_ = nullptr;
  if (focus_ == control) focus_ = nullptr;
}

void Window::ControlHidden(Control* control) {
  if (hot_ && IsInSubtree(hot_, control)) hot_ = nullptr;
  if (pushed_ && IsInSubtree(pushed_, control)) pushed_ = nullptr;
  if (focus_ && IsInSubtree(focus_, control)) SetFocusControl(nullptr);
}

void Window::DeferDelete(std::unique_ptr<Control> control) {
  if (!control) return;
  ControlHidden(control.get());
  control->SetOwner(this, nullptr);
  bool first = graveyard_.empty();
  graveyard_.push_back(std::move(control));
  if (first) {
    QTimer::singleShot(0, this, [this]() {
      auto doomed = std::move(graveyard_);
      graveyard_.clear();
    });
  }
}

bool Window::ClickControl(Control* control) {
  EnsureLayout();
  // What a person could not click (a window under a modal dialog) is not clicked.
  if (!isEnabled()) return false;
  if (!control || !control->IsVisibleInTree() || !control->IsEnabledInTree()) return false;
  QPoint center = control->rect().center();
  SetFocusControl(control->WantsFocus() ? control : nullptr);
  control->OnButtonDown(center);
  control->OnButtonUp(center, true);
  return true;
}

void Window::TypeKey(int qtKey, const QString& text, Qt::KeyboardModifiers modifiers) {
  QKeyEvent event(QEvent::KeyPress, qtKey, modifiers, text);
  keyPressEvent(&event);
}

void Window::HoverControl(Control* control) {
  EnsureLayout();
  if (!control) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(this, &leave);
    return;
  }
  QPointF at = control->rect().center();
  QMouseEvent move(QEvent::MouseMove, at, mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(this, &move);
}

void Window::WheelOver(Control* control, int delta) {
  EnsureLayout();
  if (!control) return;
  QPointF at = control->rect().center();
  QWheelEvent wheel(at, mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                    false);
  QApplication::sendEvent(this, &wheel);
}

}  // namespace vlm::kit
