/*
 * Carries calls between the page's JavaScript and the native window. bridge_script fills a script
 * template with the declared operations; the script posts JSON text with a kind and an id, and
 * handle_message checks it and routes it to the command table, a window body, an app body or the
 * link opener. Answers go back through reply and events through PageEventSink::emit; both post a
 * dispatch call to the main thread, where it runs only if the shared WindowSlot holds a window.
 * The id alone ties an answer to its request, so it is echoed unchanged.
 */
#include "shell/bridge.h"

#include <cmath>
#include <map>
#include <optional>

#include "platform/opener.h"
#include "shell/contract.h"

namespace shell {
namespace {

// Largest window edge or coordinate the page may ask for, in logical pixels.
constexpr double kMaxCoordinate = 65535;

// The promise is stored under its id before posting, so an answer always finds it; if posting
// throws, as it does when the handler is absent, the entry is removed and the promise rejected.
// Object.assign puts kind and id last, so fields cannot replace them. dispatch treats a message
// with a string event as an event and anything else as an answer. It walks a copy of the listener
// list because a handler may unsubscribe while it runs. The @…@ markers are filled in by
// bridge_script.
constexpr const char* kScript = R"JS((() => {
  'use strict';
  if (window.quillark) return;
  const channel = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers['@HANDLER@'];
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;
  const send = (kind, fields) => new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    try {
      channel.postMessage(JSON.stringify(Object.assign({}, fields, { kind, id })));
    } catch (e) {
      pending.delete(id);
      reject(String(e && e.message ? e.message : e));
    }
  });
  const listen = (event, handler) => {
    if (typeof handler !== 'function') throw new TypeError('handler must be a function');
    const key = String(event);
    if (!listeners.has(key)) listeners.set(key, []);
    const entry = { handler };
    listeners.get(key).push(entry);
    return () => {
      const list = listeners.get(key);
      if (!list) return;
      const i = list.indexOf(entry);
      if (i >= 0) list.splice(i, 1);
    };
  };
  const dispatch = (message) => {
    if (!message || typeof message !== 'object') return;
    if (typeof message.event === 'string') {
      const list = listeners.get(message.event);
      if (!list) return;
      for (const entry of list.slice()) {
        try { entry.handler(message.payload); } catch (e) { console.error(e); }
      }
      return;
    }
    const waiter = pending.get(message.id);
    if (!waiter) return;
    pending.delete(message.id);
    if (message.ok) waiter.resolve(message.result); else waiter.reject(message.error);
  };
  const api = {
    invoke: (cmd, args) => send('invoke', { cmd: String(cmd), args: args === undefined ? {} : args }),
    listen,
    window: Object.freeze({
@WINDOW@      onFocusChanged: (handler) => listen('@FOCUS@', (focused) => handler(focused === true)),
    }),
    app: Object.freeze({
@APP@    }),
@OPEN@  };
  Object.defineProperty(window, 'quillark', { value: Object.freeze(api), enumerable: true });
  Object.defineProperty(window, '__quillark_dispatch', { value: dispatch });
})();)JS";

// Absent arguments, a missing key and a non-number all give nullopt, so callers need a single
// test. Numeric strings are not converted.
std::optional<double> number_member(const core::JsonValue* args, std::string_view key) {
  if (args == nullptr || !args->is_object()) return std::nullopt;
  const core::JsonValue* v = args->find(key);
  if (v == nullptr) return std::nullopt;
  switch (v->kind()) {
    case core::JsonValue::Kind::kInt:
      return static_cast<double>(v->as_int());
    case core::JsonValue::Kind::kUint:
      return static_cast<double>(v->as_uint());
    case core::JsonValue::Kind::kFloat:
      return v->as_float();
    default:
      return std::nullopt;
  }
}

// One declared operation as a member of the script's api: its positional
// parameters become the fields of the message of its kind.
std::string operation_member(const OperationDecl& op, std::string_view kind) {
  std::string params, values;
  for (const auto& a : op.args) {
    const std::string sep = params.empty() ? "" : ", ";
    params += sep + a.key;
    // Text arguments are forced to strings in the page: key "url" of kind "text" gives "url:
    // String(url)", while another kind passes through as "width: width".
    values += sep + a.key + ": " + (a.kind == "text" ? "String(" + a.key + ")" : a.key);
  }
  std::string message;
  // The message shape must match what handle_message reads: window operations nest their values
  // under args, app operations send only the name, and open operations put values at the top
  // level, where url is looked up. A window operation setSize with keys width and height becomes
  // "setSize: (width, height) => send('window', { op: 'setSize', args: { width: width, height:
  // height } }),".
  if (kind == "window") {
    message =
        "{ op: '" + op.name + "', args: {" + (values.empty() ? "" : " " + values + " ") + "} }";
  } else if (kind == "app") {
    message = "{ op: '" + op.name + "' }";
  } else {
    message = "{ " + values + " }";
  }
  return "      " + op.name + ": (" + params + ") => send('" + std::string(kind) + "', " + message +
         "),\n";
}

std::string operation_members(const std::vector<OperationDecl>& ops, std::string_view kind) {
  std::string out;
  for (const auto& op : ops) out += operation_member(op, kind);
  return out;
}

void replace_marker(std::string& s, std::string_view marker, const std::string& text) {
  // Replaces the first occurrence only. The marker must be present: otherwise find gives npos and
  // replace throws std::out_of_range.
  s.replace(s.find(marker), marker.size(), text);
}

std::string dispatch_script(const OrderedJson& message) {
  // The && guard makes the call do nothing in a page where the bridge script has not run. The
  // message is written as an object literal, for example
  // window.__quillark_dispatch({"id":7,"ok":true,"result":null}) for a successful call without a
  // result.
  std::string script = "window.__quillark_dispatch && window.__quillark_dispatch(";
  core::append_compact(script, message);
  script += ");";
  return script;
}

}  // namespace

OrderedJson size_json(platform::Size s) { return {{"width", s.width}, {"height", s.height}}; }
OrderedJson point_json(platform::Point p) { return {{"x", p.x}, {"y", p.y}}; }

OrderedJson monitor_json(const platform::Monitor& m) {
  OrderedJson j = OrderedJson::object();
  // Both branches are wrapped in OrderedJson because the conditional operator needs a common type
  // for a string and a null.
  j["name"] = m.name ? OrderedJson(*m.name) : OrderedJson(nullptr);
  j["size"] = size_json(m.size);
  j["position"] = point_json(m.position);
  j["scaleFactor"] = m.scale_factor;
  return j;
}

std::string bridge_script(const std::string& handler) {
  // Read once and kept for later calls. If the contract does not load, the empty one still fills
  // every marker, so the script stays valid and offers invoke, listen and onFocusChanged without
  // the declared operations.
  static const Contract contract = [] {
    auto c = bridge_contract();
    return c.ok() ? std::move(c).value() : Contract{};
  }();
  std::string s = kScript;
  replace_marker(s, "@HANDLER@", handler);
  // Each generated line brings its own indentation and line end, which is why the marker stands at
  // the start of a template line; an empty list leaves no gap.
  replace_marker(s, "@WINDOW@", operation_members(contract.window_operations, "window"));
  replace_marker(s, "@FOCUS@", std::string(kFocusEvent));
  replace_marker(s, "@APP@", operation_members(contract.app_operations, "app"));
  replace_marker(s, "@OPEN@", operation_members(contract.open_operations, "open"));
  return s;
}

void PageEventSink::emit(std::string_view event, OrderedJson payload) {
  OrderedJson message = OrderedJson::object();
  message["event"] = std::string(event);
  message["payload"] = std::move(payload);
  // The script text is built on the emitting thread, and the window pointer is read only inside
  // the posted function, on the main thread. Capturing the shared slot, not this, lets the post
  // outlive the sink.
  platform::post_to_main([slot = slot_, script = dispatch_script(message)] {
    if (slot->window != nullptr) slot->window->evaluate_script(script);
  });
}

Bridge::Bridge(const AppContext& context, CommandTable& table, std::shared_ptr<WindowSlot> slot)
    : context_(context), table_(table), slot_(std::move(slot)) {}

// May run on a runtime thread when a task command finishes, so it touches the window only inside
// the posted function. The page settles its promise from ok: result resolves it, error rejects it.
void Bridge::reply(std::int64_t id, Answer answer) {
  OrderedJson message = OrderedJson::object();
  message["id"] = id;
  message["ok"] = answer.ok();
  if (answer.ok()) {
    message["result"] = std::move(answer).value();
  } else {
    message["error"] = answer.error();
  }
  // Always through the queue, so answers and events keep their order.
  platform::post_to_main([slot = slot_, script = dispatch_script(message)] {
    if (slot->window != nullptr) slot->window->evaluate_script(script);
  });
}

void Bridge::handle_message(const std::string& text) {
  auto parsed = core::parse_json(text);
  if (!parsed.ok() || !parsed.value().is_object()) return;
  const core::JsonValue& m = parsed.value();
  const core::JsonValue* id_value = m.find("id");
  if (id_value == nullptr) return;
  // The id is settled before anything else because even an error answer needs it. Unsigned ids are
  // accepted up to INT64_MAX, the largest that fits the signed id reply takes; floating-point and
  // text ids are dropped without an answer.
  std::int64_t id = 0;
  if (id_value->kind() == core::JsonValue::Kind::kInt) {
    id = id_value->as_int();
  } else if (id_value->kind() == core::JsonValue::Kind::kUint && id_value->as_uint() <= INT64_MAX) {
    id = static_cast<std::int64_t>(id_value->as_uint());
  } else {
    return;
  }
  const core::JsonValue* kind_value = m.find("kind");
  // A missing or non-text kind becomes "", which matches no branch and is answered as an unknown
  // message at the end.
  const std::string kind =
      kind_value != nullptr && kind_value->is_string() ? kind_value->as_string() : "";
  const auto text_member = [&m](std::string_view key) -> std::optional<std::string> {
    const core::JsonValue* v = m.find(key);
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return v->as_string();
  };

  if (kind == "invoke") {
    const auto cmd = text_member("cmd");
    if (!cmd) return reply(id, core::err("invoke: the command name must be a string"));
    const core::JsonValue* args = m.find("args");
    // Absent args become an empty object, so a command needing a key reports that key as missing
    // instead of complaining that the arguments are not an object. The value is copied because the
    // parsed message ends with this call, while a task command may still be reading its arguments.
    core::JsonValue call_args = args != nullptr ? *args : core::JsonValue::object({});
    // The callback holds a plain this, so the Bridge must still exist when a task command's answer
    // arrives.
    table_.invoke(*cmd, std::move(call_args), context_.window_label,
                  [this, id](Answer a) { reply(id, std::move(a)); });
    return;
  }
  if (kind == "window") {
    const std::string op = text_member("op").value_or("");
    // The declared set is checked before the table of bodies, so having a body is not enough to
    // make an operation callable.
    if (!context_.window_operations.contains(op)) {
      return reply(id, core::err("window." + op + " not allowed"));
    }
    return reply(id, window_operation(op, m.find("args")));
  }
  if (kind == "app") {
    const std::string op = text_member("op").value_or("");
    if (!context_.app_operations.contains(op)) {
      return reply(id, core::err("app." + op + " not allowed"));
    }
    return reply(id, app_operation(op));
  }
  if (kind == "open") {
    const std::string url = text_member("url").value_or("");
    // A missing or non-text url arrives here as "" and is refused, since the rule requires a
    // scheme.
    if (!is_openable_address(url)) {
      return reply(id, core::err("openExternal: the address is not allowed"));
    }
    auto opened = platform::open_external(url);
    if (!opened.ok()) return reply(id, core::err("openExternal: " + opened.error()));
    return reply(id, OrderedJson(nullptr));
  }
  // Answering unknown kinds lets the page's promise reject instead of staying pending.
  reply(id, core::err("unknown bridge message: " + kind));
}

namespace {

using WindowBody = Answer (*)(platform::AppWindow& w, const core::JsonValue* args);
using AppBody = Answer (*)(const AppContext& context);

// setSize and setPosition: two numbers within the coordinate limit, sizes positive.
Answer resize_or_move(platform::AppWindow& w, const core::JsonValue* args, bool size) {
  const std::string op = size ? "setSize" : "setPosition";
  const auto a = number_member(args, size ? "width" : "x");
  const auto b = number_member(args, size ? "height" : "y");
  // Sizes start at 1, while positions may be negative, since a display can lie left of or above
  // the origin.
  const double low = size ? 1 : -kMaxCoordinate;
  // The finite test cannot be left to the range comparisons: every comparison with NaN is false,
  // so NaN would pass them. The checks apply before rounding, so a width of 0.5 is refused
  // although it would round to 1.
  if (!a || !b || !std::isfinite(*a) || !std::isfinite(*b) || *a < low || *b < low ||
      *a > kMaxCoordinate || *b > kMaxCoordinate) {
    return core::err(
        "window." + op + ": " +
        (size ? "width and height must be positive numbers" : "x and y must be numbers"));
  }
  // The range check above keeps the rounded value within int. lround rounds halves away from zero:
  // 140.5 becomes 141 and -20.5 becomes -21.
  const int ia = static_cast<int>(std::lround(*a));
  const int ib = static_cast<int>(std::lround(*b));
  if (size) {
    w.set_size(ia, ib);
  } else {
    w.set_position(ia, ib);
  }
  return OrderedJson(nullptr);
}

// Maps operation names to captureless lambdas, which convert to plain function pointers; the
// window is passed in on each call, so the table holds no window state. Bodies that need no
// arguments ignore them. bridge_window_operations lists the keys of this same map, so a new entry
// shows up there by itself.
const std::map<std::string, WindowBody, std::less<>>& window_bodies() {
  using Json = const core::JsonValue*;
  static const std::map<std::string, WindowBody, std::less<>> kBodies = {
      {"show",
       [](platform::AppWindow& w, Json) -> Answer {
         w.show();
         return OrderedJson(nullptr);
       }},
      {"hide",
       [](platform::AppWindow& w, Json) -> Answer {
         w.hide();
         return OrderedJson(nullptr);
       }},
      {"center",
       [](platform::AppWindow& w, Json) -> Answer {
         w.center();
         return OrderedJson(nullptr);
       }},
      {"setSize", [](platform::AppWindow& w, Json a) { return resize_or_move(w, a, true); }},
      {"setPosition", [](platform::AppWindow& w, Json a) { return resize_or_move(w, a, false); }},
      {"innerSize",
       [](platform::AppWindow& w, Json) -> Answer { return size_json(w.inner_size()); }},
      {"outerPosition",
       [](platform::AppWindow& w, Json) -> Answer { return point_json(w.outer_position()); }},
      {"scaleFactor",
       [](platform::AppWindow& w, Json) -> Answer { return OrderedJson(w.scale_factor()); }},
      {"isVisible",
       [](platform::AppWindow& w, Json) -> Answer { return OrderedJson(w.is_visible()); }},
      {"availableMonitors",
       [](platform::AppWindow& w, Json) -> Answer {
         OrderedJson list = OrderedJson::array();
         for (const auto& m : w.monitors()) list.push_back(monitor_json(m));
         return list;
       }},
      {"currentMonitor",
       [](platform::AppWindow& w, Json) -> Answer {
         // With no current monitor the answer is a successful null, not an error.
         auto m = w.current_monitor();
         return m ? monitor_json(*m) : OrderedJson(nullptr);
       }},
  };
  return kBodies;
}

// Works like window_bodies, but the bodies get only the context, so these operations work without
// a window.
const std::map<std::string, AppBody, std::less<>>& app_bodies() {
  static const std::map<std::string, AppBody, std::less<>> kBodies = {
      {"name", [](const AppContext& c) -> Answer { return OrderedJson(c.product_name); }},
      {"version", [](const AppContext& c) -> Answer { return OrderedJson(c.version); }},
      {"workflowsUrl", [](const AppContext& c) -> Answer { return OrderedJson(c.workflows_url); }},
      // The command menu's "Quit quillARK" ends the process at once.
      {"quit", [](const AppContext&) -> Answer { platform::exit_now(0); }},
  };
  return kBodies;
}

// Names come out in the map's sorted order, not in the order the entries are written.
template <typename Map>
std::vector<std::string> names_of(const Map& bodies) {
  std::vector<std::string> out;
  for (const auto& [name, body] : bodies) out.push_back(name);
  return out;
}

}  // namespace

std::vector<std::string> bridge_window_operations() { return names_of(window_bodies()); }
std::vector<std::string> bridge_app_operations() { return names_of(app_bodies()); }

Answer Bridge::window_operation(const std::string& op, const core::JsonValue* args) {
  // The slot is read afresh on each call, so an operation asked for while there is no window is
  // answered with an error instead of dereferencing null.
  platform::AppWindow* w = slot_->window;
  if (w == nullptr) return core::err("window " + context_.window_label + " not found");
  auto body = window_bodies().find(op);
  // Reached when the context allows a name that has no body here.
  if (body == window_bodies().end()) return core::err("window." + op + " not allowed");
  return body->second(*w, args);
}

Answer Bridge::app_operation(const std::string& op) {
  auto body = app_bodies().find(op);
  if (body == app_bodies().end()) return core::err("app." + op + " not allowed");
  return body->second(context_);
}

}  // namespace shell
