#pragma once

// Test support for display tests (header only): a private X server and a
// private session bus per test, so that tests running side by side can
// neither see each other's windows nor activate each other's application.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gio/gio.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/process.hpp"

namespace app::testing {

// The first line a child writes on its standard output, within `limit`.
inline std::optional<std::string> read_first_line(base::process::Child& child,
                                                  std::chrono::milliseconds limit) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{child.stdout_fd(), POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char c;
    const ssize_t n = ::read(child.stdout_fd(), &c, 1);
    if (n <= 0) return std::nullopt;
    if (c == '\n') return got;
    got.push_back(c);
  }
  return std::nullopt;
}

struct WindowInfo {
  Window id = 0;
  std::string title;
  int width = 0;
  int height = 0;
  bool viewable = false;
};

class PrivateDisplay {
 public:
  PrivateDisplay() {
    base::process::Command c;
    c.program = "Xvfb";
    c.args = {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1920x1200x24"};
    c.stderr_mode = base::process::Stdio::Null;
    c.parent_death_signal = SIGKILL;
    auto child = base::process::spawn(c);
    if (!child) return;
    server_ = std::move(*child);
    auto number = read_first_line(server_, std::chrono::seconds(20));
    if (!number) return;
    name_ = ":" + *number;
    display_ = XOpenDisplay(name_.c_str());
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });  // windows come and go
  }
  ~PrivateDisplay() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  [[nodiscard]] bool ok() const { return display_ != nullptr; }
  [[nodiscard]] const std::string& name() const { return name_; }

  // The top-level windows that carry a title.
  [[nodiscard]] std::vector<WindowInfo> windows() {
    std::vector<WindowInfo> out;
    if (display_ == nullptr) return out;
    XSync(display_, False);
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children,
                    &count)) {
      return out;
    }
    const Atom net_wm_name = XInternAtom(display_, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    for (unsigned i = 0; i < count; ++i) {
      WindowInfo info;
      info.id = children[i];
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display_, info.id, net_wm_name, 0, 4096, False, utf8, &type, &format,
                             &items, &after, &data) == Success &&
          data != nullptr) {
        info.title.assign(reinterpret_cast<char*>(data), items);
        XFree(data);
      }
      if (info.title.empty()) continue;
      XWindowAttributes attrs{};
      if (!XGetWindowAttributes(display_, info.id, &attrs)) continue;
      info.width = attrs.width;
      info.height = attrs.height;
      info.viewable = attrs.map_state == IsViewable;
      out.push_back(std::move(info));
    }
    if (children != nullptr) XFree(children);
    return out;
  }

  [[nodiscard]] std::vector<WindowInfo> shown_windows() {
    std::vector<WindowInfo> shown;
    for (auto& w : windows()) {
      if (w.viewable) shown.push_back(std::move(w));
    }
    return shown;
  }

  // The program's document window once it shows ("… — Marqueline").
  [[nodiscard]] std::optional<WindowInfo> shown_document_window() {
    std::optional<WindowInfo> found;
    for (auto& w : shown_windows()) {
      if (w.title.ends_with("— Marqueline")) found = std::move(w);
    }
    return found;
  }

  // What a window manager sends when the user clicks the close button.
  void request_close(Window window) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &ev);
    XFlush(display_);
  }

 private:
  base::process::Child server_;
  std::string name_;
  ::Display* display_ = nullptr;
};

class PrivateBus {
 public:
  PrivateBus() {
    base::process::Command c;
    c.program = "dbus-daemon";
    c.args = {"--session", "--nofork", "--print-address=1"};
    c.stderr_mode = base::process::Stdio::Null;
    c.parent_death_signal = SIGKILL;
    auto child = base::process::spawn(c);
    if (!child) return;
    daemon_ = std::move(*child);
    if (auto line = read_first_line(daemon_, std::chrono::seconds(20))) address_ = *line;
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  [[nodiscard]] bool ok() const { return !address_.empty(); }
  [[nodiscard]] const std::string& address() const { return address_; }

  [[nodiscard]] bool name_has_owner(const char* name) const {
    bool owned = false;
    call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
         g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
         [&](GVariant* reply) { g_variant_get(reply, "(b)", &owned); });
    return owned;
  }

  // Whether `name` has an object at `path` with `interface`, asked of the
  // owner itself: its answer comes after what its main loop did before.
  [[nodiscard]] bool has_object(const char* name, const char* path, const char* interface) const {
    bool found = false;
    call(name, path, "org.freedesktop.DBus.Introspectable", "Introspect", nullptr,
         G_VARIANT_TYPE("(s)"), [&](GVariant* reply) {
           const char* xml = nullptr;
           g_variant_get(reply, "(&s)", &xml);
           found = std::string_view(xml).find("<interface name=\"" + std::string(interface) +
                                              "\">") != std::string_view::npos;
         });
    return found;
  }

 private:
  // One method call on a connection of its own; `take` sees a successful reply.
  template <class F>
  void call(const char* name, const char* path, const char* interface, const char* method,
            GVariant* args, const GVariantType* reply_type, F&& take) const {
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (bus == nullptr) {
      if (args != nullptr) g_variant_unref(g_variant_ref_sink(args));
      g_clear_error(&error);
      return;
    }
    GVariant* reply = g_dbus_connection_call_sync(bus, name, path, interface, method, args,
                                                  reply_type, G_DBUS_CALL_FLAGS_NONE, 5000,
                                                  nullptr, &error);
    if (reply != nullptr) {
      take(reply);
      g_variant_unref(reply);
    }
    g_clear_error(&error);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }

  base::process::Child daemon_;
  std::string address_;
};

}  // namespace app::testing
