#!/usr/bin/python3
# A Secret Service for the tests: one locked entry whose unlock prompt, by the word in the file named by
# argv[1], never answers, not even its dismissal ("calla"), is dismissed ("rechaza"), unlocks ("abre") or
# takes the whole service down when the caller dismisses it ("muere", as gnome-keyring 42 aborts then).
# Each prompt shown adds a line to the file named by argv[2]. argv[3] is the entry's secret.
import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

MODO, REGISTRO, SECRETO = sys.argv[1], sys.argv[2], sys.argv[3]
RAIZ = "/org/freedesktop/secrets"
ITEM = RAIZ + "/collection/login/1"
SESION = RAIZ + "/session/1"
SERVICIO = "org.freedesktop.Secret.Service"
PROPIEDADES = "org.freedesktop.DBus.Properties"

estado = {"abierto": False, "avisos": 0}


class Propiedades(dbus.service.Object):
    propias = {}

    @dbus.service.method(PROPIEDADES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interfaz):
        return self.propias.get(interfaz, {})

    @dbus.service.method(PROPIEDADES, in_signature="ss", out_signature="v")
    def Get(self, interfaz, nombre):
        return self.propias.get(interfaz, {})[nombre]


class Pedido(dbus.service.Object):
    @dbus.service.method("org.freedesktop.Secret.Prompt", in_signature="s", out_signature="")
    def Prompt(self, ventana):
        with open(REGISTRO, "a") as r:
            r.write("aviso\n")
        modo = open(MODO).read().strip()
        if modo == "rechaza":
            GLib.idle_add(lambda: self.Completed(True, dbus.Array([], signature="o", variant_level=1)) and False)
        elif modo == "abre":
            estado["abierto"] = True
            GLib.idle_add(lambda: self.Completed(False, dbus.Array([ITEM], signature="o", variant_level=1)) and False)

    @dbus.service.method("org.freedesktop.Secret.Prompt", in_signature="", out_signature="")
    def Dismiss(self):
        if open(MODO).read().strip() == "muere":
            # Off the bus before the caller hears the prompt ended, then gone for good.
            bus.release_name("org.freedesktop.secrets")
            self.Completed(True, dbus.Array([], signature="o", variant_level=1))
            GLib.idle_add(lambda: os._exit(1))

    @dbus.service.signal("org.freedesktop.Secret.Prompt", signature="bv")
    def Completed(self, descartado, resultado):
        pass


class Entrada(Propiedades):
    @property
    def propias(self):
        return {
            "org.freedesktop.Secret.Item": {
                "Locked": dbus.Boolean(not estado["abierto"]),
                "Attributes": dbus.Dictionary(
                    {"service": "Velquora Games", "account": "clave-maestra"}, signature="ss"
                ),
                "Label": "Velquora Games (clave-maestra)",
                "Created": dbus.UInt64(0),
                "Modified": dbus.UInt64(0),
            }
        }


class EntradaConSecreto(Entrada):
    @dbus.service.method("org.freedesktop.Secret.Item", in_signature="o", out_signature="(oayays)")
    def GetSecret(self, sesion):
        if not estado["abierto"]:
            raise dbus.exceptions.DBusException("bloqueado", name="org.freedesktop.Secret.Error.IsLocked")
        return (dbus.ObjectPath(SESION), dbus.ByteArray(b""), dbus.ByteArray(SECRETO.encode()), "text/plain")


class Servicio(Propiedades):
    propias = {SERVICIO: {"Collections": dbus.Array([RAIZ + "/collection/login"], signature="o")}}

    @dbus.service.method(SERVICIO, in_signature="sv", out_signature="vo")
    def OpenSession(self, algoritmo, entrada):
        if algoritmo != "plain":
            raise dbus.exceptions.DBusException("solo plain", name="org.freedesktop.DBus.Error.NotSupported")
        return dbus.String("", variant_level=1), dbus.ObjectPath(SESION)

    @dbus.service.method(SERVICIO, in_signature="a{ss}", out_signature="aoao")
    def SearchItems(self, atributos):
        if atributos.get("account") != "clave-maestra":
            return dbus.Array([], signature="o"), dbus.Array([], signature="o")
        if estado["abierto"]:
            return dbus.Array([ITEM], signature="o"), dbus.Array([], signature="o")
        return dbus.Array([], signature="o"), dbus.Array([ITEM], signature="o")

    @dbus.service.method(SERVICIO, in_signature="ao", out_signature="aoo")
    def Unlock(self, objetos):
        if estado["abierto"] or ITEM not in objetos:
            return dbus.Array(objetos, signature="o"), dbus.ObjectPath("/")
        estado["avisos"] += 1
        ruta = RAIZ + "/prompt/%d" % estado["avisos"]
        Pedido(bus, ruta)
        return dbus.Array([], signature="o"), dbus.ObjectPath(ruta)

    @dbus.service.method(SERVICIO, in_signature="aoo", out_signature="a{o(oayays)}")
    def GetSecrets(self, objetos, sesion):
        if not estado["abierto"]:
            return dbus.Dictionary({}, signature="o(oayays)")
        valor = (dbus.ObjectPath(SESION), dbus.ByteArray(b""), dbus.ByteArray(SECRETO.encode()), "text/plain")
        return dbus.Dictionary({dbus.ObjectPath(o): valor for o in objetos if o == ITEM}, signature="o(oayays)")

    @dbus.service.method(SERVICIO, in_signature="s", out_signature="o")
    def ReadAlias(self, nombre):
        return dbus.ObjectPath(RAIZ + "/collection/login")


class Sesion(dbus.service.Object):
    @dbus.service.method("org.freedesktop.Secret.Session", in_signature="", out_signature="")
    def Close(self):
        pass


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
Servicio(bus, RAIZ)
EntradaConSecreto(bus, ITEM)
Sesion(bus, SESION)
nombre = dbus.service.BusName("org.freedesktop.secrets", bus)
GLib.MainLoop().run()
