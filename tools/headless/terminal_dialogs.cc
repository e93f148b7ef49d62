/*
 * Turns the launcher's dialog requests into terminal output, JSON events or yes/no questions, for
 * a run without windows. ShowMessageBox sorts each request by its buttons. A box whose yes button
 * has the retry key spends the retry budget taken from the options. A box with a single button is
 * printed and closed. A box with both buttons goes through Ask, which takes its answer from --yes
 * or --no, declines when stdin is not a terminal, or reads a line. Each result reaches the
 * request's onClose through a task posted to the UI thread, and HeadlessStrings supplies the
 * English texts the keys name.
 */
#include "terminal_dialogs.h"

#include <json/json.h>

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "base/thread_registry.h"
#include "base/tick.h"

namespace vlm::headless {

HeadlessStrings::HeadlessStrings()
    : texts_{
          {"STRING_ERROR_NOTICE", "Error"},
          {"STRING_UPDATE_NOTICE", "Update"},
          {"STRING_ERROR_UPDATE", "The update failed."},
          {"STRING_ERROR_RETRY", "Retry"},
          {"STRING_CANCEL", "Cancel"},
          {"STRING_CONFIRM", "OK"},
          {"STRING_DOWNLOAD_CONTINUE", "Continue"},
          {"STRING_ERROR_NEED_DISKSPACE_R",
           "Less than {p2} is free on {p1}. Download anyway?"},
          {"STRING_ERROR_NEED_DISKSPACE", "At least %ls of free disk space is needed."},
          {"STRING_ERROR_INVALID_DISKSPACE", "The free disk space could not be measured."},
          {"STRING_ERROR_DLC_CLOSE",
           "The pre-download of this version did not finish; the rest is downloaded now."},
          {"STRING_UPDATE_LAUNCHER", "The launcher was updated. Restart it now?"},
          {"STRING_ERROR_CHECK_GAME_FAILED", "The installed game could not be checked."},
          {"STRING_ERROR_EXCEED_MAX_GAME_INSTANCE", "The game is already running."},
      } {}

std::string HeadlessStrings::Get(const std::string& id) const {
  // An unknown id comes back as itself, so a missing text shows its key rather than an empty line.
  auto found = texts_.find(id);
  return found == texts_.end() ? id : found->second;
}

TerminalDialogs::TerminalDialogs(const HeadlessOptions& options, ConsoleProgress& console,
                                 const HeadlessStrings& strings)
    : options_(options), console_(console), strings_(strings), retriesLeft_(options.retries) {}

std::string TerminalDialogs::Text(const core::DialogText& text) const {
  // A text with a key is always looked up in the table; only a keyless text uses its literal, so a
  // key wins when both are set.
  return text.key.empty() ? text.literal : strings_.Get(text.key);
}

bool TerminalDialogs::Ask(const std::string& question) {
  // Reports the answer and returns it. In JSON mode every answer becomes a question event; in text
  // mode only answers not typed by the user are echoed, since a typed reply is already on screen.
  auto answered = [&](bool yes, const char* by) {
    if (console_.json()) {
      Json::Value event;
      event["event"] = "question";
      event["text"] = question;
      event["answer"] = yes ? "yes" : "no";
      event["by"] = by;
      console_.Event(event);
    } else if (std::string(by) != "terminal") {
      console_.Line(question + " [y/n] " + (yes ? "y" : "n") + " (" + by + ")");
    }
    return yes;
  };
  if (options_.answer == HeadlessOptions::Answer::kYes) return answered(true, "--yes");
  if (options_.answer == HeadlessOptions::Answer::kNo) return answered(false, "--no");
  // With no terminal on stdin nobody can answer, so the question is declined instead of waiting on
  // getline.
  if (!isatty(STDIN_FILENO)) return answered(false, "no terminal");
  console_.Finish();
  // The question goes to the terminal as text; a script reading JSON sees the answer.
  std::fprintf(console_.json() ? stderr : stdout, "%s [y/n] ", question.c_str());
  std::fflush(console_.json() ? stderr : stdout);
  std::string reply;
  std::getline(std::cin, reply);
  // Only a reply starting with y or Y counts as yes; an empty line or end of input is no.
  return answered(!reply.empty() && (reply[0] == 'y' || reply[0] == 'Y'), "terminal");
}

// Results arrive later, as the dialogs of the launcher deliver them, never nested.
void TerminalDialogs::Answer(const core::MessageBoxRequest& request, int choice) {
  // A request without a close handler is only shown; there is nothing to hand the choice to.
  if (!request.onClose) return;
  auto onClose = request.onClose;
  // onClose runs later as a task on the UI thread, so a handler that opens the next dialog does so
  // after this call has returned.
  base::ThreadRegistry::PostTask(base::kUiThread, [onClose, choice] { onClose(choice); });
}

void TerminalDialogs::ShowMessageBox(const core::MessageBoxRequest& request) {
  const std::string title = Text(request.title);
  std::string text = Text(request.content);
  const std::string detail = Text(request.detail);
  const bool hasNo = !request.noButton.empty();
  const bool hasYes = !request.yesButton.empty();
  // The error box is recognised only by the key of its yes button, not by its title or text.
  const bool errorBox = request.yesButton.key == "STRING_ERROR_RETRY";
  if (errorBox) {
    if (console_.json()) {
      Json::Value event;
      event["event"] = "error";
      event["title"] = title;
      event["text"] = text;
      event["detail"] = detail;
      event["retrying"] = retriesLeft_ > 0;
      console_.Event(event);
    } else {
      console_.Line(title + ": " + text + "\n  " + detail);
    }
    // Choice 1 presses Retry. For example, with retries 2 the first error box retries and leaves
    // 1, the second leaves 0, and the third answers 0 and calls onGiveUp.
    if (retriesLeft_ > 0) {
      --retriesLeft_;
      console_.Line("Retrying (" + std::to_string(retriesLeft_) + " retries left)");
      Answer(request, 1);
    } else {
      Answer(request, 0);
      if (onGiveUp) onGiveUp();
    }
    return;
  }
  if (!detail.empty()) text += " " + detail;
  // With both a yes and a no button it is a question; with one or none it is a notice, answered 1
  // when it has a yes button and 0 otherwise.
  if (!(hasNo && hasYes)) {
    // A notice: one button, nothing to decide.
    console_.Line(title + ": " + text);
    Answer(request, hasYes ? 1 : 0);
    return;
  }
  const bool yes = Ask(title + ": " + text);
  // The tick is ORed with 1, so a yes at tick 0 still gives a nonzero value and 0 keeps meaning no
  // yes yet.
  if (yes)
    lastContinueTick_ = base::TickCount() | 1;
  else
    declined_ = true;
  Answer(request, yes ? 1 : 0);
}

void TerminalDialogs::ShowOptionsBox(const core::OptionsBoxRequest& request) {
  console_.Line(strings_.Get(request.contentKey));
  if (request.onClose) {
    auto onClose = request.onClose;
    // Options boxes are printed as their text and always closed with choice 0.
    base::ThreadRegistry::PostTask(base::kUiThread, [onClose] { onClose(0); });
  }
}

}  // namespace vlm::headless
