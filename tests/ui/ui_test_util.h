/*
 * Helpers for UI tests: KeyOf builds a key event with optional text, and PumpUntil and Pump drive
 * the Qt event loop, including deferred deletions, so that queued work finishes before a check.
 */
#pragma once

#include <QCoreApplication>
#include <QTest>

#include <functional>
#include <string>

#include "kit/key_event.h"

namespace vlm::ui::testing {

inline kit::KeyEvent KeyOf(kit::Key key, const std::string& text = {}) {
  kit::KeyEvent e;
  e.key = key;
  e.text = text;
  return e;
}

// Runs the event loop until `done` holds (or a generous limit passes).
inline bool PumpUntil(const std::function<bool()>& done, int limitMs = 3000) {
  // Polls every 10 ms; with the default limit that is up to 300 rounds, followed by one final
  // check after the limit.
  for (int waited = 0; waited < limitMs; waited += 10) {
    QCoreApplication::processEvents();
    // processEvents does not deliver DeferredDelete events, so objects released with deleteLater
    // are destroyed here in each round.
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
