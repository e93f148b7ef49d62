#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "core/message_sink.h"

namespace Json {
class Value;
}

namespace vlm::headless {

// The main window of the headless driver: turns the pipeline's window messages into a
// progress bar with bytes, speed and time remaining. On a terminal the bar is redrawn
// in place; otherwise a line is written at most every half second.
class ConsoleProgress : public core::MessageSink {
 public:
  // With `json`, every line is one JSON object with an "event" member ("state",
  // "progress", "message", "question", "error", "result"), and nothing else is written.
  ConsoleProgress(std::FILE* out, bool quiet, bool json = false);
  int64_t Send(uint32_t message, uint64_t wparam, int64_t lparam) override;

  // A line of its own (a result, a question), after the bar if one is showing.
  void Line(const std::string& text);
  // One event; in the plain form its "text" member is written as a line, when it has one.
  void Event(const Json::Value& event);
  bool json() const { return json_; }
  void Finish();

  // The launcher is asked to end (message 2028), for example to put its update in place.
  std::function<void()> onExitRequested;

 private:
  void StepChanged();
  void Draw(bool force);

  std::FILE* out_;
  bool quiet_;
  bool json_;
  bool terminal_;
  bool barShown_ = false;
  uint32_t lastDraw_ = 0;
  int lastType_ = -1;
  int lastPass_ = -1;
  std::string step_;
  int checkPercent_ = 0;
  int64_t total_ = 0;
  int64_t done_ = 0;
  int64_t speed_ = 0;
  uint32_t downloadStart_ = 0;  // tick of the download step's start
  int64_t remaining_ = 0;
};

// What the pipeline is doing, by state type, for the progress line.
const char* StepName(int stateType);

}  // namespace vlm::headless
