#pragma once

#include <QCoreApplication>
#include <QTest>

#include <functional>

namespace vlm::ui::testing {

// Runs the event loop until `done` holds (or a generous limit passes).
inline bool PumpUntil(const std::function<bool()>& done, int limitMs = 3000) {
  for (int waited = 0; waited < limitMs; waited += 10) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (done()) return true;
    QTest::qWait(10);
  }
  return done();
}

inline void Pump() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace vlm::ui::testing
