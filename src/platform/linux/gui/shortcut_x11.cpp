// The global shortcut as a passive key grab on the X11 root window.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
// Xlib's macro would shadow core::Status below.
#undef Status

#include <array>

#include "core/text.h"
#include "platform/desktop.h"

namespace platform {
namespace {

// Turns an accelerator text into a passive key grab and runs a callback when the key is let go.
// register_global_shortcut parses the text, resolves the keysym to a keycode, grabs it under each
// lock-key combination and, if the server accepts, hands keycode and modifiers to an X11Shortcut.
// From there GDK filters receive the key events. The grabs are made before that object exists but
// released by its destructor, so both places must use the same keycode, modifiers and kLockCombos.
struct Accelerator {
  unsigned int modifiers = 0;
  KeySym key = NoSymbol;
};

// The last part is the key and the parts before it are modifiers: "CmdOrCtrl+Shift+Space" gives
// ControlMask | ShiftMask with XK_space. At least one modifier is required, so a bare "F5" is
// refused. '+' itself cannot be the key: "Ctrl++" splits into "Ctrl", "" and "", and the empty
// modifier fails.
core::Result<Accelerator> parse_accelerator(std::string_view text) {
  Accelerator a;
  std::string rest(text);
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = rest.find('+', start);
    parts.push_back(
        rest.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  const auto bad = [&] { return core::err("unsupported shortcut: " + std::string(text)); };
  if (parts.size() < 2) return bad();
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string m = core::ascii_lower(parts[i]);
    if (m == "cmdorctrl" || m == "commandorcontrol" || m == "ctrl" || m == "control") {
      a.modifiers |= ControlMask;
    } else if (m == "shift") {
      a.modifiers |= ShiftMask;
    } else if (m == "alt" || m == "option") {
      a.modifiers |= Mod1Mask;
    } else if (m == "super" || m == "meta" || m == "cmd" || m == "command") {
      a.modifiers |= Mod4Mask;
    } else {
      return bad();
    }
  }
  const std::string key = parts.back();
  if (key.empty()) return bad();
  // XStringToKeysym is case-sensitive. Space and single characters are lowered first, so "K" finds
  // the keysym k; longer names must be spelled as X spells them, such as "Return" or "F5".
  if (core::ascii_lower(key) == "space") {
    a.key = XK_space;
  } else if (key.size() == 1) {
    a.key = XStringToKeysym(core::ascii_lower(key).c_str());
  } else {
    a.key = XStringToKeysym(key.c_str());
  }
  if (a.key == NoSymbol) return bad();
  return a;
}

// The accelerator as this desktop's keys read: "CmdOrCtrl+Shift+Space" is
// "Ctrl+Shift+Space" here.
std::string shown_accelerator(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = text.find('+', start);
    // With no '+' left the count is npos, which takes the rest of the text; that last part is
    // appended before the loop returns.
    const std::string_view part =
        text.substr(start, plus == std::string_view::npos ? plus : plus - start);
    const std::string lower = core::ascii_lower(std::string(part));
    out += (lower == "cmdorctrl" || lower == "commandorcontrol") ? std::string("Ctrl")
                                                                 : std::string(part);
    if (plus == std::string_view::npos) return out;
    out += '+';
    start = plus + 1;
  }
}

// NumLock (Mod2) and CapsLock must not stop the shortcut.
constexpr std::array<unsigned int, 4> kLockCombos = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

// Focus moves caused by a keyboard grab (ours while the keys are held) are
// dropped before GTK sees them, so the page never reads them as a blur.
bool is_grab_focus_event(const XEvent* e, int xi_opcode) {
  if (e->type == FocusIn || e->type == FocusOut) {
    return e->xfocus.mode == NotifyGrab || e->xfocus.mode == NotifyUngrab;
  }
  // XInput2 focus events come as GenericEvent, told apart by the extension's opcode; -1 means the
  // extension is absent. The cookie's data is null until it has been fetched, so it is checked
  // before the cast. Focus in and out share one struct layout.
  if (e->type == GenericEvent && xi_opcode >= 0 && e->xcookie.extension == xi_opcode &&
      e->xcookie.data != nullptr &&
      (e->xcookie.evtype == XI_FocusIn || e->xcookie.evtype == XI_FocusOut)) {
    const auto* fe = static_cast<const XIFocusInEvent*>(e->xcookie.data);
    return fe->mode == XINotifyGrab || fe->mode == XINotifyUngrab;
  }
  return false;
}

// Owns the grabs from construction on. Both filters carry this object's raw address, so it must
// stay put while they are installed, and removal has to pass the same window, function and data.
class X11Shortcut final : public GlobalShortcut {
 public:
  X11Shortcut(GdkDisplay* display, KeyCode code, unsigned int modifiers,
              std::function<void()> on_release)
      : display_(display), code_(code), modifiers_(modifiers), on_release_(std::move(on_release)) {
    Display* dpy = GDK_DISPLAY_XDISPLAY(display_);
    int event = 0, error = 0;
    if (!XQueryExtension(dpy, "XInputExtension", &xi_opcode_, &event, &error)) xi_opcode_ = -1;
    gdk_window_add_filter(gdk_get_default_root_window(), &on_root_event, this);
    // A null window makes this filter see the events of all windows, which the focus check needs;
    // the key filter above is tied to the root window, where the grab reports.
    gdk_window_add_filter(nullptr, &on_any_event, this);
  }

  ~X11Shortcut() override {
    gdk_window_remove_filter(nullptr, &on_any_event, this);
    gdk_window_remove_filter(gdk_get_default_root_window(), &on_root_event, this);
    Display* dpy = GDK_DISPLAY_XDISPLAY(display_);
    for (unsigned int extra : kLockCombos) {
      XUngrabKey(dpy, code_, modifiers_ | extra, DefaultRootWindow(dpy));
    }
    XFlush(dpy);
  }

 private:
  static GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    auto* self = static_cast<X11Shortcut*>(data);
    const auto* e = static_cast<const XEvent*>(xevent);
    if (e->type != KeyPress && e->type != KeyRelease) return GDK_FILTER_CONTINUE;
    // Modifiers are not compared: the server matched them for the press, and by the time of the
    // release the user may already have let go of Ctrl.
    if (e->xkey.keycode != self->code_) return GDK_FILTER_CONTINUE;
    if (e->type == KeyPress) {
      self->held_ = true;
      return GDK_FILTER_REMOVE;
    }
    // Detectable auto-repeat: a held key sends presses only, one release at the end.
    if (self->held_) {
      self->held_ = false;
      if (self->on_release_) self->on_release_();
    }
    return GDK_FILTER_REMOVE;
  }

  static GdkFilterReturn on_any_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    auto* self = static_cast<X11Shortcut*>(data);
    return is_grab_focus_event(static_cast<const XEvent*>(xevent), self->xi_opcode_)
               ? GDK_FILTER_REMOVE
               : GDK_FILTER_CONTINUE;
  }

  GdkDisplay* display_;
  KeyCode code_;
  unsigned int modifiers_;
  std::function<void()> on_release_;
  int xi_opcode_ = -1;
  // True between a grabbed press and its release, so a release without a press seen here does not
  // run the callback.
  bool held_ = false;
};

}  // namespace

core::Result<std::unique_ptr<GlobalShortcut>> register_global_shortcut(
    std::string_view accelerator, std::function<void()> on_release) {
  QK_ASSIGN_OR_RETURN(auto accel, parse_accelerator(accelerator));
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
    return core::err("global shortcuts need an X11 display");
  }
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  const KeyCode code = XKeysymToKeycode(dpy, accel.key);
  if (code == 0) return core::err("unsupported shortcut: " + std::string(accelerator));

  // Grab failures arrive later as X errors, not as return values. The trap catches them, and XSync
  // forces the replies in before the trap is popped.
  gdk_x11_display_error_trap_push(display);
  for (unsigned int extra : kLockCombos) {
    XGrabKey(dpy, code, accel.modifiers | extra, DefaultRootWindow(dpy), False, GrabModeAsync,
             GrabModeAsync);
  }
  XSync(dpy, False);
  if (gdk_x11_display_error_trap_pop(display) != 0) {
    // Some of the four grabs may have succeeded, so all are undone before reporting the failure.
    // This needs its own trap, as the first is already popped.
    gdk_x11_display_error_trap_push(display);
    for (unsigned int extra : kLockCombos) {
      XUngrabKey(dpy, code, accel.modifiers | extra, DefaultRootWindow(dpy));
    }
    XSync(dpy, False);
    gdk_x11_display_error_trap_pop_ignored(display);
    return core::err("the shortcut " + shown_accelerator(accelerator) +
                     " is taken by another application");
  }
  Bool supported = False;
  // Without this a held key sends a release and press pair for every repeat, and each release
  // would run the callback.
  XkbSetDetectableAutoRepeat(dpy, True, &supported);
  return std::unique_ptr<GlobalShortcut>(
      std::make_unique<X11Shortcut>(display, code, accel.modifiers, std::move(on_release)));
}

}  // namespace platform
