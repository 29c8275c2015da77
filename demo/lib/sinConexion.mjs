// Offline mode: the signed offline pass and the sync of what was played and earned offline.
import { ErrorHttp } from "./http.mjs";
import { autenticado } from "./cuentas.mjs";
import { firmarPase } from "./pase.mjs";

const MAXIMO_EVENTOS = 200;
const MAXIMO_SESION_S = 24 * 3600;

function segundosDeSesion(evento) {
  const inicio = Date.parse(evento.inicio);
  const fin = Date.parse(evento.fin);
  if (!Number.isFinite(inicio) || !Number.isFinite(fin) || fin < inicio) return null;
  return Math.min(MAXIMO_SESION_S, Math.round((fin - inicio) / 1000));
}

export function registrarSinConexion(enrutador, estado, { clavePase }) {
  // Tests switch these to see the launcher keep what was not confirmed.
  estado.sincronizacion = { confirmarNada: false, fallar: false };

  enrutador.ruta("POST", "/auth/pase-sin-conexion", (pedido) => {
    const usuario = autenticado(estado, pedido);
    const ahora = estado.ahora();
    const pase = firmarPase({ v: 1, sub: usuario.id, vence: ahora + estado.duracionPaseMs, emitido: ahora }, clavePase);
    return { pase };
  });

  enrutador.ruta("POST", "/sincronizar/sin-conexion", (pedido) => {
    const usuario = autenticado(estado, pedido);
    const eventos = pedido.cuerpo.eventos;
    if (!Array.isArray(eventos) || eventos.length > MAXIMO_EVENTOS) {
      throw new ErrorHttp(400, "eventos_invalidos", `Se aceptan hasta ${MAXIMO_EVENTOS} eventos por pedido.`);
    }
    if (estado.sincronizacion.fallar) throw new ErrorHttp(500, "interno", "No se pudo sincronizar.");
    const respuesta = { resultados: [], logros: 0, segundos: 0, avatares: [] };
    for (const evento of eventos) {
      if (!evento || typeof evento.id !== "string") continue;
      usuario.eventosSinConexion.push(evento);
      if (estado.sincronizacion.confirmarNada) continue;
      if (usuario.confirmados.has(evento.id)) {
        respuesta.resultados.push({ id: evento.id, estado: "repetido" });
        continue;
      }
      usuario.confirmados.add(evento.id);
      if (evento.tipo === "logro" && typeof evento.juego === "string" && typeof evento.codigo === "string") {
        const clave = `${evento.juego}:${evento.codigo}`;
        const nuevo = !usuario.logros.has(clave);
        usuario.logros.add(clave);
        if (nuevo) respuesta.logros += 1;
        respuesta.resultados.push({ id: evento.id, estado: nuevo ? "sumado" : "ya_tenia" });
      } else if (evento.tipo === "sesion" && segundosDeSesion(evento) !== null) {
        const segundos = segundosDeSesion(evento);
        usuario.segundosJugados += segundos;
        respuesta.segundos += segundos;
        respuesta.resultados.push({ id: evento.id, estado: "sumado" });
      } else {
        respuesta.resultados.push({ id: evento.id, estado: "invalido" });
      }
    }
    return respuesta;
  });
}
