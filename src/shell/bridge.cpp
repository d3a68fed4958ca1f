#include "shell/bridge.h"

#include <cmath>
#include <optional>

#include "platform/opener.h"

namespace shell {
namespace {

// Largest window edge or coordinate the page may ask for, in logical pixels.
constexpr double kMaxCoordinate = 65535;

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
  const win = (op, args) => send('window', { op, args: args || {} });
  const api = {
    invoke: (cmd, args) => send('invoke', { cmd: String(cmd), args: args === undefined ? {} : args }),
    listen,
    window: Object.freeze({
      show: () => win('show'),
      hide: () => win('hide'),
      center: () => win('center'),
      setSize: (width, height) => win('setSize', { width, height }),
      setPosition: (x, y) => win('setPosition', { x, y }),
      innerSize: () => win('innerSize'),
      outerPosition: () => win('outerPosition'),
      scaleFactor: () => win('scaleFactor'),
      isVisible: () => win('isVisible'),
      availableMonitors: () => win('availableMonitors'),
      currentMonitor: () => win('currentMonitor'),
      onFocusChanged: (handler) => listen('quillark://focus', (focused) => handler(focused === true)),
    }),
    app: Object.freeze({
      name: () => send('app', { op: 'name' }),
      version: () => send('app', { op: 'version' }),
      workflowsUrl: () => send('app', { op: 'workflowsUrl' }),
      quit: () => send('app', { op: 'quit' }),
    }),
    openExternal: (url) => send('open', { url: String(url) }),
  };
  Object.defineProperty(window, 'quillark', { value: Object.freeze(api), enumerable: true });
  Object.defineProperty(window, '__quillark_dispatch', { value: dispatch });
})();)JS";

OrderedJson size_json(platform::Size s) { return {{"width", s.width}, {"height", s.height}}; }
OrderedJson point_json(platform::Point p) { return {{"x", p.x}, {"y", p.y}}; }

OrderedJson monitor_json(const platform::Monitor& m) {
  OrderedJson j = OrderedJson::object();
  j["name"] = m.name ? OrderedJson(*m.name) : OrderedJson(nullptr);
  j["size"] = size_json(m.size);
  j["position"] = point_json(m.position);
  j["scaleFactor"] = m.scale_factor;
  return j;
}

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

std::string dispatch_script(const OrderedJson& message) {
  return "window.__quillark_dispatch && window.__quillark_dispatch(" + core::dump_compact(message) +
         ");";
}

}  // namespace

std::string bridge_script(const std::string& handler) {
  std::string s = kScript;
  const std::string marker = "@HANDLER@";
  s.replace(s.find(marker), marker.size(), handler);
  return s;
}

void PageEventSink::emit(std::string_view event, OrderedJson payload) {
  OrderedJson message = OrderedJson::object();
  message["event"] = std::string(event);
  message["payload"] = std::move(payload);
  platform::post_to_main([slot = slot_, script = dispatch_script(message)] {
    if (slot->window != nullptr) slot->window->evaluate_script(script);
  });
}

Bridge::Bridge(const AppContext& context, CommandTable& table, std::shared_ptr<WindowSlot> slot)
    : context_(context), table_(table), slot_(std::move(slot)) {}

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
  std::int64_t id = 0;
  if (id_value->kind() == core::JsonValue::Kind::kInt) {
    id = id_value->as_int();
  } else if (id_value->kind() == core::JsonValue::Kind::kUint && id_value->as_uint() <= INT64_MAX) {
    id = static_cast<std::int64_t>(id_value->as_uint());
  } else {
    return;
  }
  const core::JsonValue* kind_value = m.find("kind");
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
    core::JsonValue call_args = args != nullptr ? *args : core::JsonValue::object({});
    table_.invoke(*cmd, std::move(call_args), context_.window_label,
                  [this, id](Answer a) { reply(id, std::move(a)); });
    return;
  }
  if (kind == "window") {
    const std::string op = text_member("op").value_or("");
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
    if (!is_openable_address(url)) {
      return reply(id, core::err("openExternal: the address is not allowed"));
    }
    auto opened = platform::open_external(url);
    if (!opened.ok()) return reply(id, core::err("openExternal: " + opened.error()));
    return reply(id, OrderedJson(nullptr));
  }
  reply(id, core::err("unknown bridge message: " + kind));
}

Answer Bridge::window_operation(const std::string& op, const core::JsonValue* args) {
  platform::AppWindow* w = slot_->window;
  if (w == nullptr) return core::err("window " + context_.window_label + " not found");
  if (op == "show") {
    w->show();
  } else if (op == "hide") {
    w->hide();
  } else if (op == "center") {
    w->center();
  } else if (op == "setSize" || op == "setPosition") {
    const bool size = op == "setSize";
    const auto a = number_member(args, size ? "width" : "x");
    const auto b = number_member(args, size ? "height" : "y");
    const double low = size ? 1 : -kMaxCoordinate;
    if (!a || !b || !std::isfinite(*a) || !std::isfinite(*b) || *a < low || *b < low ||
        *a > kMaxCoordinate || *b > kMaxCoordinate) {
      return core::err(
          "window." + op + ": " +
          (size ? "width and height must be positive numbers" : "x and y must be numbers"));
    }
    const int ia = static_cast<int>(std::lround(*a));
    const int ib = static_cast<int>(std::lround(*b));
    if (size) {
      w->set_size(ia, ib);
    } else {
      w->set_position(ia, ib);
    }
  } else if (op == "innerSize") {
    return size_json(w->inner_size());
  } else if (op == "outerPosition") {
    return point_json(w->outer_position());
  } else if (op == "scaleFactor") {
    return OrderedJson(w->scale_factor());
  } else if (op == "isVisible") {
    return OrderedJson(w->is_visible());
  } else if (op == "availableMonitors") {
    OrderedJson list = OrderedJson::array();
    for (const auto& m : w->monitors()) list.push_back(monitor_json(m));
    return list;
  } else if (op == "currentMonitor") {
    auto m = w->current_monitor();
    return m ? monitor_json(*m) : OrderedJson(nullptr);
  }
  return OrderedJson(nullptr);
}

Answer Bridge::app_operation(const std::string& op) {
  if (op == "name") return OrderedJson(context_.product_name);
  if (op == "version") return OrderedJson(context_.version);
  if (op == "workflowsUrl") return OrderedJson(context_.workflows_url);
  // "quit": the command menu's "Quit quillARK" ends the process at once.
  platform::exit_now(0);
}

}  // namespace shell
