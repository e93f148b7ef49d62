#include "kit/qt/qt_task_runner.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>

namespace vlm::kit {

QtTaskRunner::QtTaskRunner() : anchor_(std::make_shared<QObject*>(new QObject())) {}

QtTaskRunner::~QtTaskRunner() {
  QObject* anchor = *anchor_;
  *anchor_ = nullptr;
  // Deleting the anchor drops every invocation still queued on it.
  delete anchor;
}

void QtTaskRunner::PostTask(base::Task task) {
  QObject* anchor = *anchor_;
  if (!anchor) return;
  // Safe from any thread: the functor is queued to the anchor's (primary) thread.
  QMetaObject::invokeMethod(anchor, [t = std::move(task)]() { t(); }, Qt::QueuedConnection);
}

void QtTaskRunner::PostDelayedTask(base::Task task, base::Duration delay) {
  QObject* anchor = *anchor_;
  if (!anchor) return;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(delay).count();
  if (ms < 0) ms = 0;
  // QTimer must be started on the anchor's thread; hop there first.
  QMetaObject::invokeMethod(
      anchor,
      [anchor, ms, t = std::move(task)]() mutable {
        QTimer::singleShot(std::chrono::milliseconds(ms), anchor, std::move(t));
      },
      Qt::QueuedConnection);
}

void QtTaskRunner::Quit() {
  QObject* anchor = *anchor_;
  if (!anchor) return;
  QMetaObject::invokeMethod(anchor, []() { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

}  // namespace vlm::kit
