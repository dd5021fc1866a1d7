#!/usr/bin/env python3
# What the NetworkManager policy gives an active local session, for the test user alone: a
# polkit rule file on standard output.
import sys, xml.etree.ElementTree as et
arbol = et.parse("/usr/share/polkit-1/actions/org.freedesktop.NetworkManager.policy")
resultado = {"yes": "YES", "no": "NO", "auth_self": "AUTH_SELF", "auth_admin": "AUTH_ADMIN",
             "auth_self_keep": "AUTH_SELF_KEEP", "auth_admin_keep": "AUTH_ADMIN_KEEP"}
lineas = []
for a in arbol.getroot().iter("action"):
    activo = a.findtext("defaults/allow_active", "no").strip()
    lineas.append('    "%s": polkit.Result.%s,' % (a.get("id"), resultado[activo]))
print("// The test user is the active user of a local desktop session.")
print("var activo = {\n" + "\n".join(lineas) + "\n};")
print("polkit.addRule(function(action, subject) {")
print("  if (subject.user == \"prueba\" && activo.hasOwnProperty(action.id)) return activo[action.id];")
# This program's policies let an active user run the worker without asking.
print("  if (subject.user == \"prueba\" && action.id.indexOf(\"org.duvanta.\") == 0) return polkit.Result.YES;")
print("});")
