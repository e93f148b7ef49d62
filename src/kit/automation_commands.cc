// The automation channel's commands, the same on every backend; the backends bring the
// transport (a local socket, a named pipe) and the folder picker's answer.

#include <json/json.h>

#include <algorithm>

#include "kit/automation_server.h"
#include "kit/box.h"
#include "kit/combo.h"
#include "kit/folder_dialog.h"
#include "kit/global_manager.h"
#include "kit/label.h"
#include "kit/list_box.h"
#include "kit/progress.h"
#include "kit/rich_edit.h"
#include "kit/window.h"

namespace vlm::kit {
namespace {

// The array is [x, y, width, height], the form every rect takes in the answers.
Json::Value RectOf(const Rect& r) {
  Json::Value a(Json::arrayValue);
  for (int v : {r.x(), r.y(), r.width(), r.height()}) a.append(v);
  return a;
}

// Every answer is an object whose "ok" says whether the command succeeded; a failure adds an
// "error" text.
Json::Value Error(const std::string& what) {
  Json::Value e;
  e["ok"] = false;
  e["error"] = what;
  return e;
}

Json::Value Ok() {
  Json::Value o;
  o["ok"] = true;
  return o;
}

// Values as the requests give them; a missing or mistyped one reads as the fallback.
std::string Str(const Json::Value& v) { return v.isString() ? v.asString() : std::string(); }
// Only a JSON true counts: the string "true" or the number 1 reads as false.
bool Bool(const Json::Value& v) { return v.isBool() && v.asBool(); }
int Int(const Json::Value& v, int fallback = 0) { return v.isNumeric() ? v.asInt() : fallback; }
double Num(const Json::Value& v) { return v.isNumeric() ? v.asDouble() : 0; }

// Kit windows the registry leaves out (a combo's drop-down), after the registered ones.
std::vector<Window*> AllWindows() {
  std::vector<Window*> all = GlobalManager::Instance().windows();
  // Registered windows come first, in the registry's order. Other kit windows are appended only
  // when visible and not closing, each once, and the windows command numbers this same list.
  for (Window* w : Window::AllWindows()) {
    if (w->IsVisible() && !w->closing() && std::find(all.begin(), all.end(), w) == all.end()) all.push_back(w);
  }
  return all;
}

// A window by class name (the newest of that class), "newest", or its number in the list.
Window* FindWindow(const Json::Value& which) {
  auto windows = AllWindows();
  auto& registered = GlobalManager::Instance().windows();
  if (windows.empty()) return nullptr;
  // A number indexes the list AllWindows returns, in the order the windows command reports; an
  // index out of range gives null.
  if (which.isNumeric()) {
    int i = which.asInt();
    return i >= 0 && i < static_cast<int>(windows.size()) ? windows[static_cast<size_t>(i)] : nullptr;
  }
  std::string name = Str(which);
  // "newest" and a missing name look only at registered windows, so an unregistered drop-down is
  // never picked this way.
  if (name.empty() || name == "newest") return registered.empty() ? nullptr : registered.back();
  // Searching from the end makes the last window of that class in the list win, skipping windows
  // already closing.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it)
    if ((*it)->className() == name && !(*it)->closing()) return *it;
  return nullptr;
}

// Every control gets the same base fields. Each of the four casts that succeeds adds its own
// fields, and a label's text id and normal text colour appear only when set.
Json::Value Describe(Control* c) {
  Json::Value d;
  d["name"] = c->name();
  d["kind"] = c->GetType();
  d["text"] = c->GetText();
  d["visible"] = c->IsVisibleInTree();
  d["enabled"] = c->IsEnabledInTree();
  d["selected"] = c->IsSelected();
  d["focused"] = c->focused();
  d["hot"] = c->hot();
  d["rect"] = RectOf(c->rect());
  if (auto* label = dynamic_cast<Label*>(c)) {
    if (!label->textId().empty()) d["textid"] = label->textId();
    std::string color = label->stateTextColor(ControlState::kNormal);
    if (!color.empty()) d["textcolor"] = color;
  }
  if (auto* progress = dynamic_cast<Progress*>(c)) {
    d["value"] = progress->value();
    d["min"] = progress->minValue();
    d["max"] = progress->maxValue();
  }
  if (auto* list = dynamic_cast<ListBox*>(c)) {
    d["scroll"] = list->scrollOffset();
    d["scrollrange"] = list->scrollRange();
    d["selection"] = list->currentSelection();
    d["count"] = static_cast<int>(list->count());
  }
  if (auto* combo = dynamic_cast<Combo*>(c)) {
    d["selection"] = combo->currentSelection();
    d["count"] = static_cast<int>(combo->itemCount());
    d["dropped"] = combo->dropped();
  }
  return d;
}

// Chooses item `index` the way a person would: in the open drop-down when there is one,
// else on the list itself; a closed combo takes the choice directly.
bool SelectItem(Window* w, Control* c, int index) {
  if (auto* combo = dynamic_cast<Combo*>(c)) {
    if (index < 0 || index >= static_cast<int>(combo->itemCount())) return false;
    // A non-null drop list means the drop-down is open. Its window is laid out first so the item's
    // place is current before the item is scrolled into view and clicked.
    if (ListBox* list = combo->dropList()) {
      Window* drop = combo->dropWindow();
      drop->EnsureLayout();
      list->EnsureVisible(static_cast<size_t>(index));
      return drop->ClickControl(list->GetItemAt(static_cast<size_t>(index)));
    }
    // A closed combo is changed directly, so the checks a click would make (control visible and
    // enabled, window enabled) are repeated here.
    if (!c->IsVisibleInTree() || !c->IsEnabledInTree() || !w->IsEnabled()) return false;
    return combo->SelectItem(index);
  }
  if (auto* list = dynamic_cast<ListBox*>(c)) {
    if (index < 0 || index >= static_cast<int>(list->count())) return false;
    list->EnsureVisible(static_cast<size_t>(index));
    return w->ClickControl(list->GetItemAt(static_cast<size_t>(index)));
  }
  return false;
}

// ---- Commands ----------------------------------------------------------------------------
// Each command is one handler; the table says what it needs found first: nothing, the
// window named by "window", or that window's control named by "name".

struct Target {
  // A reference to the parsed request, valid only while Dispatch runs; window and control stay
  // null unless the command's needs asked for them.
  const Json::Value& req;
  Window* window = nullptr;
  Control* control = nullptr;
};

Json::Value ListWindows(const Target&) {
  Json::Value list(Json::arrayValue);
  int i = 0;
  for (Window* w : AllWindows()) {
    Json::Value d;
    // This index is the one FindWindow accepts as a numeric "window".
    d["index"] = i++;
    d["class"] = w->className();
    d["title"] = w->title();
    d["visible"] = w->IsVisible();
    d["minimized"] = w->IsMinimized();
    d["enabled"] = w->IsEnabled();
    d["active"] = w->IsActive();
    d["rect"] = RectOf(w->Geometry());
    d["frame"] = RectOf(w->FrameGeometry());
    list.append(d);
  }
  Json::Value answer = Ok();
  answer["windows"] = list;
  return answer;
}

// Answers the open folder picker: a path picks it, "cancel" closes it.
Json::Value AnswerFolderPicker(const Target& t) {
  if (!FolderDialogOpen()) return Error("no folder picker is open");
  // "cancel" wins over a path given in the same request.
  if (Bool(t.req["cancel"])) {
    AnswerFolderDialog(false, {});
    return Ok();
  }
  std::string path = Str(t.req["path"]);
  if (path.empty()) return Error("no path");
  AnswerFolderDialog(true, path);
  return Ok();
}

Json::Value ListControls(const Target& t) {
  Json::Value list(Json::arrayValue);
  bool all = Bool(t.req["all"]);
  t.window->ForEachControl([&](Control* c) {
    // Unnamed controls are listed only when "all" is true.
    if (!c->name().empty() || all) list.append(Describe(c));
  });
  Json::Value answer = Ok();
  answer["class"] = t.window->className();
  answer["controls"] = list;
  return answer;
}

Json::Value Screenshot(const Target& t) {
  std::string path = Str(t.req["path"]);
  if (path.empty()) return Error("no path");
  if (!codec::SavePng(t.window->RenderToImage(), path)) return Error("cannot write the picture");
  Json::Value answer = Ok();
  answer["path"] = path;
  return answer;
}

Json::Value SendWindowMessage(const Target& t) {
  // wparam and lparam arrive as JSON numbers read as doubles, so values beyond 2^53 are rounded
  // before the cast; a missing msg is 0.
  auto result = t.window->SendMessage(static_cast<uint32_t>(Int(t.req["msg"])), static_cast<uint64_t>(Num(t.req["wparam"])),
                                      static_cast<int64_t>(Num(t.req["lparam"])));
  Json::Value answer = Ok();
  answer["result"] = static_cast<Json::Int64>(result);
  return answer;
}

Json::Value PressKey(const Target& t) {
  KeyEvent key;
  key.key = KeyFromName(Str(t.req["key"]));
  key.text = Str(t.req["text"]);
  // An unknown key name is accepted when text is given; the event then carries Key::kOther and the
  // text.
  if (key.key == Key::kOther && key.text.empty()) return Error("unknown key");
  key.shift = Bool(t.req["shift"]);
  t.window->TypeKey(key);
  return Ok();
}

// For controls made at run time without a name (options of a box, link buttons).
Json::Value ClickByText(const Target& t) {
  std::string text = Str(t.req["text"]);
  Control* found = nullptr;
  t.window->ForEachControl([&](Control* c) {
    // The first visible control, in ForEachControl order, whose text matches exactly is the one
    // clicked; later matches are ignored.
    if (!found && c->GetText() == text && c->IsVisibleInTree()) found = c;
  });
  if (!found) return Error("no control with that text");
  if (!t.window->ClickControl(found)) return Error("control is hidden or disabled");
  return Ok();
}

// Where a person drags the window: its frame's top-left corner on the screen.
Json::Value MoveWindow(const Target& t) {
  // Missing coordinates read as 0; the answer gives the frame as it stands after the move.
  t.window->MoveFrameTo(Point(Int(t.req["x"]), Int(t.req["y"])));
  Json::Value answer = Ok();
  answer["frame"] = RectOf(t.window->FrameGeometry());
  return answer;
}

Json::Value LeaveWindow(const Target& t) {
  // A null hover target stands for the pointer leaving the window's controls.
  t.window->HoverControl(nullptr);
  return Ok();
}

// The system's close request (close box, Alt+F4).
Json::Value CloseWindow(const Target& t) {
  t.window->SystemClose();
  return Ok();
}

Json::Value Hover(const Target& t) {
  if (!t.control->IsVisibleInTree()) return Error("control is hidden");
  t.window->HoverControl(t.control);
  return Ok();
}

Json::Value Wheel(const Target& t) {
  // Without "delta" the wheel turns by -120; only a list box reports its scroll offset, and any
  // other control answers 0.
  t.window->WheelOver(t.control, Int(t.req["delta"], -120));
  auto* list = dynamic_cast<ListBox*>(t.control);
  Json::Value answer = Ok();
  answer["offset"] = list ? list->scrollOffset() : 0;
  return answer;
}

Json::Value Select(const Target& t) {
  int index = Int(t.req["index"], -1);
  // Text overrides index and is looked up only among a combo's items, the first match winning. For
  // a list box, or for text that is not found, index stays -1 and selecting fails.
  if (t.req.isMember("text")) {
    std::string text = Str(t.req["text"]);
    index = -1;
    if (auto* combo = dynamic_cast<Combo*>(t.control)) {
      for (size_t i = 0; i < combo->itemCount() && index < 0; ++i)
        if (combo->ItemText(i) == text) index = static_cast<int>(i);
    }
  }
  if (!SelectItem(t.window, t.control, index)) return Error("cannot select that item");
  return Ok();
}

Json::Value Click(const Target& t) {
  if (!t.window->ClickControl(t.control)) return Error("control is hidden or disabled");
  return Ok();
}

Json::Value SetText(const Target& t) {
  std::string text = Str(t.req["text"]);
  if (auto* edit = dynamic_cast<RichEdit*>(t.control)) {
    edit->SetText(text);
    // Only a rich edit fires the text-change event, as typing would; a label's text is just
    // replaced.
    edit->FireEvent(EventType::kTextChange);
  } else if (auto* label = dynamic_cast<Label*>(t.control)) {
    label->SetText(text);
  } else {
    return Error("control has no text");
  }
  return Ok();
}

Json::Value ListItems(const Target& t) {
  auto* combo = dynamic_cast<Combo*>(t.control);
  if (!combo) return Error("control has no items");
  Json::Value items(Json::arrayValue);
  for (size_t i = 0; i < combo->itemCount(); ++i) {
    Json::Value item;
    item["text"] = combo->ItemText(i);
    item["data"] = combo->ItemData(i);
    items.append(item);
  }
  Json::Value answer = Ok();
  answer["items"] = items;
  answer["selected"] = combo->currentSelection();
  return answer;
}

Json::Value DescribeControl(const Target& t) {
  Json::Value answer = Ok();
  answer["control"] = Describe(t.control);
  return answer;
}

enum class Needs { kNothing, kWindow, kControl };
struct Command {
  const char* name;
  Needs needs;
  Json::Value (*run)(const Target&);
};
// Dispatch scans this table linearly by exact name; order does not matter, but a repeated name
// would make the later entry win.
constexpr Command kCommands[] = {
    {"windows", Needs::kNothing, ListWindows},    {"folder", Needs::kNothing, AnswerFolderPicker},
    {"controls", Needs::kWindow, ListControls},   {"screenshot", Needs::kWindow, Screenshot},
    {"message", Needs::kWindow, SendWindowMessage}, {"key", Needs::kWindow, PressKey},
    {"clicktext", Needs::kWindow, ClickByText},   {"move", Needs::kWindow, MoveWindow},
    {"leave", Needs::kWindow, LeaveWindow},       {"close", Needs::kWindow, CloseWindow},
    {"hover", Needs::kControl, Hover},            {"wheel", Needs::kControl, Wheel},
    {"select", Needs::kControl, Select},          {"click", Needs::kControl, Click},
    {"settext", Needs::kControl, SetText},        {"items", Needs::kControl, ListItems},
    {"control", Needs::kControl, DescribeControl},
};

// The control "name" names; "scope" names the page to look in when pages repeat names.
Control* FindNamedControl(Window* w, const Json::Value& req) {
  std::string name = Str(req["name"]);
  std::string scope = Str(req["scope"]);
  // A scope limits the search to that page and skips the search for a visible namesake below.
  Control* c = scope.empty() ? w->FindControl(name) : w->FindControlIn(scope, name);
  // Pages of tab boxes reuse names: the control on screen wins over a hidden namesake.
  if (c && scope.empty() && !c->IsVisibleInTree()) {
    w->ForEachControl([&](Control* other) {
      // The first visible namesake in ForEachControl order replaces the hidden match; once c is
      // visible, no later control replaces it.
      if (other->name() == name && other->IsVisibleInTree() && !c->IsVisibleInTree()) c = other;
    });
  }
  return c;
}

Json::Value Dispatch(const Json::Value& req) {
  const std::string cmd = Str(req["cmd"]);
  const Command* command = nullptr;
  for (const Command& candidate : kCommands)
    if (cmd == candidate.name) command = &candidate;
  // An unknown command is looked up like a control command, so its errors read the same.
  const Needs needs = command ? command->needs : Needs::kControl;
  Target target{req};
  if (needs != Needs::kNothing) {
    target.window = FindWindow(req["window"]);
    if (!target.window) return Error("no such window");
    // Layout is settled before the control is looked up, so the rects the command reads are
    // current.
    target.window->EnsureLayout();
  }
  if (needs == Needs::kControl) {
    target.control = FindNamedControl(target.window, req);
    if (!target.control) return Error("no such control");
  }
  // For {"cmd":"clik","window":"Main","name":"ok"} the answer is "no such window" or "no such
  // control" when either lookup fails, and "unknown command" only when both succeed.
  if (!command) return Error("unknown command");
  return command->run(target);
}

}  // namespace

std::string AutomationServer::Handle(const std::string& request) {
  Json::CharReaderBuilder reader;
  Json::Value req;
  std::string errors;
  std::unique_ptr<Json::CharReader> parser(reader.newCharReader());
  bool parsed = parser->parse(request.data(), request.data() + request.size(), &req, &errors);
  // A request that does not parse, or parses to something other than an object (an array, say),
  // gets the error answer without any dispatch.
  Json::Value answer = parsed && req.isObject() ? Dispatch(req) : Error("not a JSON object");
  Json::StreamWriterBuilder writer;
  // Empty indentation writes the answer on one line, and emitUTF8 keeps non-ASCII text as UTF-8
  // instead of escaping it.
  writer["indentation"] = "";
  writer["emitUTF8"] = true;
  return Json::writeString(writer, answer);
}

}  // namespace vlm::kit
