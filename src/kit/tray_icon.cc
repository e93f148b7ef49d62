/*
 * Wraps a Qt tray icon and its context menu. The constructor attaches the menu and sends
 * double-clicks to onDoubleClick, and each menu item passes its command number to onCommand. Show
 * and ShowBalloon do nothing when the desktop has no tray.
 */
#include "kit/tray_icon.h"

#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace vlm::kit {

TrayIcon::TrayIcon() : icon_(std::make_unique<QSystemTrayIcon>()), menu_(std::make_unique<QMenu>()) {
  icon_->setContextMenu(menu_.get());
  QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     if (reason == QSystemTrayIcon::DoubleClick && onDoubleClick) onDoubleClick();
                   });
}

// The icon is hidden so its tray entry goes away with this object, and the menu is detached before
// the members holding both are destroyed.
TrayIcon::~TrayIcon() {
  icon_->hide();
  icon_->setContextMenu(nullptr);
}

void TrayIcon::SetIcon(const QImage& image) { icon_->setIcon(QIcon(QPixmap::fromImage(image))); }

void TrayIcon::SetTooltip(const std::string& text) { icon_->setToolTip(QString::fromStdString(text)); }

void TrayIcon::AddMenuItem(int command, const std::string& text) {
  items_.emplace_back(command, text);
  QAction* action = menu_->addAction(QString::fromStdString(text));
  // Each action captures its own command number, so onCommand gets it without a lookup in items_.
  // The connection uses the action as its context, so it ends with the action.
  QObject::connect(action, &QAction::triggered, action, [this, command]() {
    if (onCommand) onCommand(command);
  });
}

void TrayIcon::Show() {
  if (QSystemTrayIcon::isSystemTrayAvailable()) icon_->show();
}

void TrayIcon::Hide() { icon_->hide(); }

bool TrayIcon::Available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

// Also false while the icon itself is hidden. The balloon reuses the icon's current image.
bool TrayIcon::ShowBalloon(const std::string& title, const std::string& text) {
  if (!QSystemTrayIcon::isSystemTrayAvailable() || !QSystemTrayIcon::supportsMessages() || !icon_->isVisible())
    return false;
  icon_->showMessage(QString::fromStdString(title), QString::fromStdString(text), icon_->icon());
  return true;
}

}  // namespace vlm::kit
