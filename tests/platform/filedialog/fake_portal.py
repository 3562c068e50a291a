"""A stand-in file chooser portal on a private session bus.

Run as: dbus-run-session -- python3 fake_portal.py WORKDIR
Ends when WORKDIR/stop appears. Writes WORKDIR/address once it owns the portal's name, answers each
OpenFile/SaveFile with the answer in WORKDIR/answer ("cancel" or a URI) and
records every call in WORKDIR/calls.jsonl. The in-signature each method
accepts is read from the interface description Debian ships, so a call
whose arguments differ from the published interface is refused.
"""
import json
import os
import sys
import xml.etree.ElementTree as ET

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

IFACE = "org.freedesktop.portal.FileChooser"
XML = "/usr/share/dbus-1/interfaces/org.freedesktop.portal.FileChooser.xml"
workdir = sys.argv[1]


def in_signature(method):
    root = ET.parse(XML).getroot()
    for iface in root.iter("interface"):
        if iface.get("name") != IFACE:
            continue
        for m in iface.iter("method"):
            if m.get("name") == method:
                return "".join(a.get("type") for a in m.iter("arg") if a.get("direction") == "in")
    raise SystemExit("no " + method + " in " + XML)


def plain(value):
    if isinstance(value, (dbus.Array, list)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Struct, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dbus.Dictionary):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.UInt32, dbus.Int32)):
        return int(value)
    return str(value)


class Request(dbus.service.Object):
    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, response, results):
        pass


class Portal(dbus.service.Object):
    def answer(self, method, parent, title, options, sender, message):
        record = {
            "method": method,
            "signature": message.get_signature(),
            "published": in_signature(method),
            "parent": str(parent),
            "title": str(title),
            "options": plain(options),
        }
        with open(os.path.join(workdir, "calls.jsonl"), "a") as f:
            f.write(json.dumps(record) + "\n")
        token = str(options.get("handle_token", "t"))
        path = "/org/freedesktop/portal/desktop/request/%s/%s" % (sender[1:].replace(".", "_"), token)
        with open(os.path.join(workdir, "answer")) as f:
            wanted = f.read().strip()
        request = Request(self.connection, path)

        def respond():
            if wanted == "cancel":
                request.Response(dbus.UInt32(1), dbus.Dictionary({}, signature="sv"))
            else:
                request.Response(dbus.UInt32(0), dbus.Dictionary(
                    {"uris": dbus.Array([wanted], signature="s")}, signature="sv"))
            return False

        # Answered after the call returns, as a real dialog would.
        GLib.timeout_add(50, respond)
        return dbus.ObjectPath(path)

    @dbus.service.method(IFACE, in_signature=in_signature("OpenFile"), out_signature="o",
                         sender_keyword="sender", message_keyword="message")
    def OpenFile(self, parent, title, options, sender=None, message=None):
        return self.answer("OpenFile", parent, title, options, sender, message)

    @dbus.service.method(IFACE, in_signature=in_signature("SaveFile"), out_signature="o",
                         sender_keyword="sender", message_keyword="message")
    def SaveFile(self, parent, title, options, sender=None, message=None):
        return self.answer("SaveFile", parent, title, options, sender, message)


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
portal = Portal(bus, "/org/freedesktop/portal/desktop")
address = os.environ["DBUS_SESSION_BUS_ADDRESS"]
with open(os.path.join(workdir, "address.tmp"), "w") as f:
    f.write(address)
os.rename(os.path.join(workdir, "address.tmp"), os.path.join(workdir, "address"))
loop = GLib.MainLoop()
# Ends when the test writes WORKDIR/stop, or after a minute.
GLib.timeout_add(100, lambda: (loop.quit() if os.path.exists(os.path.join(workdir, "stop")) else True))
GLib.timeout_add_seconds(60, loop.quit)
loop.run()
