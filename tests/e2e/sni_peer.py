#!/usr/bin/python3
"""The tray side of the session bus for the end-to-end tests.

  sni_peer.py watcher FILE   be org.kde.StatusNotifierWatcher; append each
                             registered item to FILE; exit when stdin closes
                             (or after ten minutes at most)
  sni_peer.py props NAME     print the item's properties as JSON
  sni_peer.py layout NAME    print the menu as JSON [[id, type, label], ...]
  sni_peer.py click NAME LABEL   send "clicked" to the menu entry LABEL
  sni_peer.py hideshow NAME MS  click "Hide quillARK", then "Show quillARK
                             (Ctrl+Shift+Space)" MS milliseconds later
  sni_peer.py activate NAME  a primary click on the icon (Activate 0 0)
  sni_peer.py items          print registered item names known to the bus
"""
import json
import sys
import threading
import time

from gi.repository import Gio, GLib

WATCHER_XML = """<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
</interface></node>"""


def bus():
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


# A bound for a hung peer: on a loaded machine a healthy answer may take seconds.
def call(name, path, iface, method, args, reply_type=None):
    return bus().call_sync(name, path, iface, method, args,
                           GLib.VariantType(reply_type) if reply_type else None,
                           Gio.DBusCallFlags.NONE, 60000, None)


def watcher(out_file):
    loop = GLib.MainLoop()
    items = []
    node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)

    def on_call(conn, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            items.append(params.unpack()[0])
            with open(out_file, "a") as f:
                f.write(f"{sender} {params.unpack()[0]}\n")
        invocation.return_value(None)

    def on_get(conn, sender, path, iface, prop):
        if prop == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", items)
        if prop == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    def on_bus(conn, name):
        conn.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call, on_get, None)

    def on_name(conn, name):
        print("ready", flush=True)

    Gio.bus_own_name(Gio.BusType.SESSION, "org.kde.StatusNotifierWatcher",
                     Gio.BusNameOwnerFlags.NONE, on_bus, on_name, lambda *a: loop.quit())

    def wait_stdin():
        sys.stdin.read()
        GLib.idle_add(loop.quit)

    threading.Thread(target=wait_stdin, daemon=True).start()
    GLib.timeout_add_seconds(600, loop.quit)
    loop.run()


def props(name):
    r = call(name, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll",
             GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), "(a{sv})")
    values = r.unpack()[0]
    pix = values.get("IconPixmap", [])
    values["IconPixmap"] = [[w, h, list(data)] for (w, h, data) in pix]
    print(json.dumps(values))


def layout_entries(name):
    r = call(name, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
             GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
    _, root = r.unpack()
    out = []
    for child in root[2]:
        cid, cprops, _ = child
        out.append([cid, cprops.get("type", "standard"), cprops.get("label", "")])
    return out


def entry_id(name, label, entries=None):
    for cid, _, lab in entries or layout_entries(name):
        if lab == label:
            return cid
    sys.exit(f"no menu entry {label!r}")


def send_clicked(name, cid):
    call(name, "/MenuBar", "com.canonical.dbusmenu", "Event",
         GLib.Variant("(isvu)", (cid, "clicked", GLib.Variant("i", 0), 0)), None)


def click(name, label):
    try:
        send_clicked(name, entry_id(name, label))
    except GLib.GError as e:
        # An entry that ends the application leaves before it answers.
        if "NoReply" not in str(e):
            raise


# The menu read once, so that nothing but the pause stands between the clicks.
def hide_show(name, ms):
    entries = layout_entries(name)
    hide = entry_id(name, "Hide quillARK", entries)
    show = entry_id(name, "Show quillARK  (Ctrl+Shift+Space)", entries)
    send_clicked(name, hide)
    time.sleep(ms / 1000)
    send_clicked(name, show)


def main():
    cmd = sys.argv[1]
    if cmd == "watcher":
        watcher(sys.argv[2])
    elif cmd == "props":
        props(sys.argv[2])
    elif cmd == "layout":
        print(json.dumps(layout_entries(sys.argv[2])))
    elif cmd == "click":
        click(sys.argv[2], sys.argv[3])
    elif cmd == "hideshow":
        hide_show(sys.argv[2], float(sys.argv[3]))
    elif cmd == "activate":
        call(sys.argv[2], "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
             GLib.Variant("(ii)", (0, 0)), None)
    elif cmd == "secondary":
        call(sys.argv[2], "/StatusNotifierItem", "org.kde.StatusNotifierItem", "SecondaryActivate",
             GLib.Variant("(ii)", (0, 0)), None)
    else:
        sys.exit(f"unknown command {cmd}")


if __name__ == "__main__":
    main()
