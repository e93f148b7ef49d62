/*
 * Backs the kit's tray icon with a Qt system tray icon and a context menu, both owned by Impl. The
 * constructor attaches the menu and turns double-click activations into calls to onDoubleClick,
 * while each AddMenuItem adds a menu action that calls onCommand with that item's command number.
 * Show and ShowBalloon first ask Qt whether the desktop offers a tray, and a balloon also needs
 * message support and an icon that is already visible.
 */
#include "kit/tray_icon.h"

#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "kit/qt/qt_convert.h"

namespace vlm::kit {

struct TrayIcon::Impl {
  std::unique_ptr<QSystemTrayIcon> icon = std::make_unique<QSystemTrayIcon>();
  std::unique_ptr<QMenu> menu = std::make_unique<QMenu>();
};

TrayIcon::TrayIcon() : impl_(std::make_unique<Impl>()) {
  auto& icon_ = impl_->icon;
  icon_->setContextMenu(impl_->menu.get());
  // The icon is the connection's context object, so the lambda that captures this is disconnected
  // once Impl's icon is destroyed.
  QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     if (reason == QSystemTrayIcon::DoubleClick && onDoubleClick) onDoubleClick();
                   });
}

TrayIcon::~TrayIcon() {
  impl_->icon->hide();
  // Impl's members are destroyed in reverse order, menu before icon, so the icon is detached from
  // its menu before that happens.
  impl_->icon->setContextMenu(nullptr);
}

void TrayIcon::SetIcon(const Image& image) { impl_->icon->setIcon(QIcon(QPixmap::fromImage(qt::ToQImage(image)))); }

void TrayIcon::SetTooltip(const std::string& text) { impl_->icon->setToolTip(QString::fromStdString(text)); }

void TrayIcon::AddMenuItem(int command, const std::string& text) {
  items_.emplace_back(command, text);
  QAction* action = impl_->menu->addAction(QString::fromStdString(text));
  QObject::connect(action, &QAction::triggered, action, [this, command]() {
    if (onCommand) onCommand(command);
  });
}

void TrayIcon::Show() {
  if (QSystemTrayIcon::isSystemTrayAvailable()) impl_->icon->show();
}

void TrayIcon::Hide() { impl_->icon->hide(); }

bool TrayIcon::ShowBalloon(const std::string& title, const std::string& text) {
  auto& icon = impl_->icon;
  // Returns false and shows nothing in any of these cases, so callers can fall back to another way
  // of telling the user.
  if (!QSystemTrayIcon::isSystemTrayAvailable() || !QSystemTrayIcon::supportsMessages() || !icon->isVisible())
    return false;
  icon->showMessage(QString::fromStdString(title), QString::fromStdString(text), icon->icon());
  return true;
}

}  // namespace vlm::kit
