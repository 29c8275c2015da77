// Injected into our own pages only: the internals object the page's bridge is built on.
(function () {
  "use strict";
  const datos = __DATOS__;
  // Taken before any of the page's scripts run: a page script that wraps either never sees a channel's
  // address or secret.
  const WebSocketPropio = window.WebSocket;
  const azarPropio = crypto.getRandomValues.bind(crypto);
  let siguiente = 1;
  const pendientes = new Map();
  const oyentes = new Map();

  function leerBytes(id) {
    return new Promise(function (resolve, reject) {
      const xhr = new XMLHttpRequest();
      xhr.open("GET", "velquora://app/__bytes/" + encodeURIComponent(id));
      xhr.responseType = "arraybuffer";
      xhr.onload = function () {
        resolve(new Uint8Array(xhr.response));
      };
      xhr.onerror = function () {
        reject({ texto: "No se pudo leer la respuesta", clase: "general" });
      };
      xhr.send();
    });
  }

  const listo = new Promise(function (resolve) {
    new QWebChannel(qt.webChannelTransport, function (canal) {
      const puente = canal.objects.puente;
      puente.respuesta.connect(function (id, ok, json) {
        const p = pendientes.get(id);
        if (!p) return;
        pendientes.delete(id);
        let valor = null;
        try {
          valor = JSON.parse(json);
        } catch (e) {
          valor = json;
        }
        // A failure is {texto, clase, codigo?}: the page decides by its kind.
        if (!ok) p.reject(valor);
        else if (valor && typeof valor === "object" && typeof valor.__bytes__ === "string")
          leerBytes(valor.__bytes__).then(p.resolve, p.reject);
        else p.resolve(valor);
      });
      puente.evento.connect(function (nombre, json) {
        const lista = oyentes.get(nombre);
        if (!lista) return;
        let carga = null;
        try {
          carga = JSON.parse(json);
        } catch (e) {
          carga = null;
        }
        Array.from(lista.values()).forEach(function (f) {
          try {
            f({ event: nombre, payload: carga });
          } catch (e) {
            console.error(e);
          }
        });
      });
      resolve(puente);
    });
  });

  function invoke(nombre, args) {
    return listo.then(function (puente) {
      return new Promise(function (resolve, reject) {
        let texto;
        try {
          texto = JSON.stringify(args === undefined || args === null ? {} : args);
        } catch (e) {
          reject({ texto: String(e), clase: "general" });
          return;
        }
        const id = String(siguiente++);
        pendientes.set(id, { resolve: resolve, reject: reject });
        puente.llamar(id, String(nombre), texto);
      });
    });
  }

  // A call whose body is raw bytes: the shell names a one-time loopback place for the body, which goes
  // there in one plain POST; the answer comes back over the channel like any other.
  function invokeRaw(nombre, cuerpo, cabeceras) {
    return listo.then(function (puente) {
      return new Promise(function (resolve, reject) {
        const id = String(siguiente++);
        pendientes.set(id, { resolve: resolve, reject: reject });
        puente.llamarConCuerpo(id, String(nombre), JSON.stringify(cabeceras || {}), function (destino) {
          // Refused: the reason comes as this call's answer.
          if (!destino) return;
          fetch(destino, { method: "POST", mode: "no-cors", body: cuerpo, cache: "no-store", credentials: "omit" })[
            "catch"
          ](function () {});
        });
      });
    });
  }

  // A byte channel from the shell: a loopback WebSocket the shell registered before it says "listo", so
  // a command given the channel's value always finds it. Its address and secret stay in this closure.
  function canalBytes(alMensaje) {
    return new Promise(function (resolve, reject) {
      const fallido = { texto: "No se pudo abrir el canal", clase: "general" };
      if (!datos.canales) {
        reject(fallido);
        return;
      }
      const azar = new Uint8Array(16);
      azarPropio(azar);
      const id = Array.from(azar, function (b) {
        return b.toString(16).padStart(2, "0");
      }).join("");
      let socket;
      try {
        socket = new WebSocketPropio(
          "ws://127.0.0.1:" + datos.canales.puerto + "/canal?v=" + datos.canales.secreto + "&id=" + id,
        );
      } catch (e) {
        reject(fallido);
        return;
      }
      socket.binaryType = "arraybuffer";
      let abierto = false;
      let cerrado = false;
      // The empty message ends the stream; it reaches the page once.
      let terminado = false;
      function cerrar() {
        cerrado = true;
        socket.close();
      }
      socket.onmessage = function (e) {
        if (cerrado || terminado) return;
        if (!abierto) {
          if (e.data !== "listo") return;
          abierto = true;
          resolve({ valor: "__CHANNEL__:" + id, cerrar: cerrar });
          return;
        }
        if (!(e.data instanceof ArrayBuffer)) return;
        if (e.data.byteLength === 0) terminado = true;
        alMensaje(e.data);
      };
      // Closed from the shell's side (it ended, the channel broke): the page hears the end as if sent.
      socket.onclose = function () {
        if (!abierto) {
          reject(fallido);
          return;
        }
        if (cerrado || terminado) return;
        terminado = true;
        alMensaje(new ArrayBuffer(0));
      };
    });
  }

  let ultimoOyente = 0;
  function listen(evento, manejador) {
    const clave = ++ultimoOyente;
    if (!oyentes.has(evento)) oyentes.set(evento, new Map());
    oyentes.get(evento).set(clave, manejador);
    return Promise.resolve(function () {
      const lista = oyentes.get(evento);
      if (lista) lista.delete(clave);
    });
  }

  // Links meant for a new window (or clicked with Ctrl/Shift) open in the desktop's browser,
  // unless the page already handled the click.
  window.addEventListener("click", function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.altKey || e.metaKey) return;
    const camino = e.composedPath ? e.composedPath() : [];
    const enlace = camino.find(function (n) {
      return n && n.tagName === "A" && n.href;
    });
    if (!enlace) return;
    if (enlace.target !== "_blank" && !e.ctrlKey && !e.shiftKey) return;
    const esquema = String(enlace.protocol || "").toLowerCase();
    if (["http:", "https:", "mailto:", "tel:"].indexOf(esquema) < 0) return;
    e.preventDefault();
    listo.then(function (puente) {
      puente.abrirEnlace(enlace.href);
    });
  });

  Object.defineProperty(window, "__VELQUORA_INTERNALS__", {
    value: Object.freeze({
      invoke: invoke,
      invokeRaw: invokeRaw,
      canalBytes: canalBytes,
      listen: listen,
      servicios: Object.freeze(datos.servicios),
      version: datos.version,
      ventana: datos.ventana,
    }),
    writable: false,
    configurable: false,
  });
})();
