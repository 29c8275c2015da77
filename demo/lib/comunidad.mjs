// The community service's real-time WebSocket (/comunidad/ws). A connection must send `auth` {token,
// estado} first; an unknown or expired token is closed with 4401. The routes live in amigos.mjs.
import { WebSocketServer } from "ws";

export const RUTA_TIEMPO_REAL = "/comunidad/ws";
const ESPERA_AUTH_MS = 10_000;
const CIERRE_NO_DISPONIBLE = 1013;

export function registrarComunidad(estado) {
  const servidorWs = new WebSocketServer({ noServer: true, maxPayload: 256 * 1024 });
  // Every connection ever opened, with what it received, so tests can look back at closed ones too.
  const conexiones = [];
  // Orders the `jugando` frames of all connections: the latest game reported wins.
  let jugadas = 0;
  // Listeners the modules add: a user's presence may have changed (connected, status, game, gone); a frame a
  // signed-in connection sent (typing, call signals).
  const ganchos = { alCambiar: new Set(), alMarco: new Set() };
  const avisarCambio = (usuarioId) => {
    for (const f of ganchos.alCambiar) f(usuarioId);
  };

  function atender(ws) {
    const conexion = { ws, usuarioId: null, abierta: true, recibidos: [], estado: null, juego: null, juegoDesde: 0 };
    conexiones.push(conexion);
    if (estado.comunidadApagada) {
      ws.close(CIERRE_NO_DISPONIBLE, "comunidad apagada");
      return;
    }
    const plazo = setTimeout(() => ws.close(4401, "sin auth"), ESPERA_AUTH_MS);
    ws.on("close", () => {
      clearTimeout(plazo);
      conexion.abierta = false;
      if (conexion.usuarioId) avisarCambio(conexion.usuarioId);
    });
    ws.on("message", (datos, binario) => {
      let marco;
      try {
        marco = binario ? null : JSON.parse(datos.toString("utf8"));
      } catch {
        marco = null;
      }
      if (!marco || typeof marco.tipo !== "string") return;
      conexion.recibidos.push(marco);
      if (conexion.usuarioId === null) {
        clearTimeout(plazo);
        const usuario = marco.tipo === "auth" ? estado.usuarioDeToken(String(marco.token ?? "")) : null;
        if (!usuario) return ws.close(4401, "token no aceptado");
        conexion.usuarioId = usuario.id;
        conexion.estado = marco.estado ?? "conectado";
        ws.send(JSON.stringify({ tipo: "listo" }));
        avisarCambio(conexion.usuarioId);
        return;
      }
      if (marco.tipo === "estado") conexion.estado = marco.estado;
      if (marco.tipo === "jugando") {
        conexion.juego = marco.juego ?? null;
        conexion.juegoDesde = ++jugadas;
      }
      if (marco.tipo === "estado" || marco.tipo === "jugando") avisarCambio(conexion.usuarioId);
      for (const f of ganchos.alMarco) f(conexion.usuarioId, marco);
    });
  }

  return {
    conexiones,
    ganchos,
    // For the HTTP server's `upgrade` event.
    alActualizar(req, socket, cabeza) {
      const ruta = new URL(req.url, "http://127.0.0.1").pathname;
      if (ruta !== RUTA_TIEMPO_REAL || estado.caida) {
        socket.destroy();
        return;
      }
      servidorWs.handleUpgrade(req, socket, cabeza, atender);
    },
    // Drops connections without a closing handshake, as a lost network does.
    soltar(usuarioId) {
      for (const c of conexiones) if (c.abierta && (!usuarioId || c.usuarioId === usuarioId)) c.ws.terminate();
    },
    cerrar(codigo, usuarioId) {
      for (const c of conexiones) if (c.abierta && (!usuarioId || c.usuarioId === usuarioId)) c.ws.close(codigo);
    },
    mandar(usuarioId, marco) {
      let n = 0;
      for (const c of conexiones) {
        if (c.abierta && c.usuarioId === usuarioId) {
          c.ws.send(JSON.stringify(marco));
          n += 1;
        }
      }
      return n;
    },
    detener() {
      for (const c of conexiones) if (c.abierta) c.ws.terminate();
      servidorWs.close();
    },
  };
}
