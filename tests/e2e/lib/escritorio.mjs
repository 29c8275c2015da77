// Stand-ins for the desktop's services on the test's own D-Bus session bus: a notification server and a
// tray host (StatusNotifierWatcher) through which tests click the launcher's tray icon and menu.
import dbus from "dbus-next";

const { Interface } = dbus.interface;
const { Variant } = dbus;

class Notificaciones extends Interface {
  constructor() {
    super("org.freedesktop.Notifications");
    this.mostradas = [];
    this.siguiente = 1;
    // Milliseconds each answer to Notify and GetCapabilities is held back, as a slow server would.
    this.demora = 0;
  }
  async Notify(app, reemplaza, icono, titulo, texto, acciones, pistas) {
    const id = this.siguiente++;
    this.mostradas.push({ id, app, titulo, texto, acciones, pistas });
    await this.tardar();
    return id;
  }
  async GetCapabilities() {
    await this.tardar();
    return ["body", "body-markup", "actions"];
  }
  tardar() {
    return new Promise((ok) => setTimeout(ok, this.demora));
  }
  GetServerInformation() {
    return ["pruebas", "velquora", "1", "1.2"];
  }
  CloseNotification() {}
  ActionInvoked(id, clave) {
    return [id, clave];
  }
  NotificationClosed(id, motivo) {
    return [id, motivo];
  }
}
Notificaciones.configureMembers({
  methods: {
    Notify: { inSignature: "susssasa{sv}i", outSignature: "u" },
    GetCapabilities: { outSignature: "as" },
    GetServerInformation: { outSignature: "ssss" },
    CloseNotification: { inSignature: "u" },
  },
  signals: { ActionInvoked: { signature: "us" }, NotificationClosed: { signature: "uu" } },
});

class Vigia extends Interface {
  constructor() {
    super("org.kde.StatusNotifierWatcher");
    this.items = [];
  }
  get RegisteredStatusNotifierItems() {
    return this.items;
  }
  get IsStatusNotifierHostRegistered() {
    return true;
  }
  get ProtocolVersion() {
    return 0;
  }
  RegisterStatusNotifierItem(servicio) {
    this.items.push(servicio);
    this.StatusNotifierItemRegistered(servicio);
  }
  RegisterStatusNotifierHost() {}
  StatusNotifierItemRegistered(s) {
    return s;
  }
  StatusNotifierItemUnregistered(s) {
    return s;
  }
  StatusNotifierHostRegistered() {}
}
Vigia.configureMembers({
  properties: {
    RegisteredStatusNotifierItems: { signature: "as", access: "read" },
    IsStatusNotifierHostRegistered: { signature: "b", access: "read" },
    ProtocolVersion: { signature: "i", access: "read" },
  },
  methods: {
    RegisterStatusNotifierItem: { inSignature: "s" },
    RegisterStatusNotifierHost: { inSignature: "s" },
  },
  signals: {
    StatusNotifierItemRegistered: { signature: "s" },
    StatusNotifierItemUnregistered: { signature: "s" },
    StatusNotifierHostRegistered: { signature: "" },
  },
});

export async function iniciarEscritorio() {
  const bus = dbus.sessionBus();
  const notificaciones = new Notificaciones();
  const vigia = new Vigia();
  await bus.requestName("org.freedesktop.Notifications", 0);
  bus.export("/org/freedesktop/Notifications", notificaciones);
  await bus.requestName("org.kde.StatusNotifierWatcher", 0);
  bus.export("/StatusNotifierWatcher", vigia);

  async function item() {
    const servicio = vigia.items.at(-1);
    if (!servicio) throw new Error("no hay ícono en la bandeja");
    const [nombre, ruta] = servicio.startsWith("/") ? [servicio, "/StatusNotifierItem"] : servicio.split(/(?=\/)/);
    const objeto = await bus.getProxyObject(nombre, ruta || "/StatusNotifierItem");
    return {
      nombre,
      sni: objeto.getInterface("org.kde.StatusNotifierItem"),
      props: objeto.getInterface("org.freedesktop.DBus.Properties"),
    };
  }

  return {
    notificaciones,
    vigia,
    async clicIzquierdo() {
      const i = await item();
      await i.sni.Activate(0, 0);
    },
    async tooltip() {
      const i = await item();
      const v = await i.props.Get("org.kde.StatusNotifierItem", "ToolTip");
      return v.value[2];
    },
    async pixeles() {
      const i = await item();
      const v = await i.props.Get("org.kde.StatusNotifierItem", "IconPixmap");
      return v.value.map(([ancho, alto, bytes]) => ({ ancho, alto, bytes }));
    },
    // Clicks the menu item whose label matches, searching submenus too.
    async clicMenu(etiqueta) {
      const i = await item();
      const rutaMenu = (await i.props.Get("org.kde.StatusNotifierItem", "Menu")).value;
      const menu = (await bus.getProxyObject(i.nombre, rutaMenu)).getInterface("com.canonical.dbusmenu");
      const [, raiz] = await menu.GetLayout(0, -1, []);
      const buscar = (nodo) => {
        const [id, props, hijos] = nodo;
        const texto = props.label?.value?.replace(/&/g, "");
        if (texto === etiqueta) return id;
        for (const h of hijos) {
          const r = buscar(h.value);
          if (r !== undefined) return r;
        }
        return undefined;
      };
      const id = buscar(raiz);
      if (id === undefined) throw new Error("no hay ítem " + etiqueta);
      await menu.Event(id, "clicked", new Variant("i", 0), 0);
    },
    cerrar() {
      bus.disconnect();
    },
  };
}
