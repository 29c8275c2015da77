// Voice calls: the call records, ringing the users' online sessions, the end of a call nobody answers, the
// grace a user gets after the last session closes, and the signal relay between the participants only.
import { randomUUID } from "node:crypto";
import { ErrorHttp } from "./http.mjs";

const ESPERA_TIMBRE_MS = 30_000;
const GRACIA_MS = 10_000;
const MAXIMO_GRUPO = 8;

export function registrarLlamadas(enrutador, estado, comunidad, relaciones, grupos) {
  const { sonAmigos, bloqueado, usuarioPorId, comunidadEncendida } = relaciones;
  // id -> {registro, sonando: Set of user ids being rung, timbre: timer}
  const llamadas = new Map();
  const ajustes = { esperaTimbreMs: ESPERA_TIMBRE_MS, graciaMs: GRACIA_MS, iceServers: [], maximo: MAXIMO_GRUPO };
  const graciasPendientes = new Map(); // user id -> timer
  const senales = []; // {llamada, de, para, tipo}: what was relayed, never the descriptions themselves
  const sinSenales = new Set(); // user ids whose signals are lost on the way, both directions

  const publico = (r) => ({ ...r, participantes: [...r.participantes] });
  const llamadaDe = (usuarioId) =>
    [...llamadas.values()].find((l) => l.registro.participantes.includes(usuarioId)) ?? null;
  const conectado = (usuarioId) => comunidad.conexiones.some((c) => c.abierta && c.usuarioId === usuarioId);

  function llamadaPedida(pedido) {
    const l = llamadas.get(pedido.params.id);
    if (!l) throw new ErrorHttp(404, "sin_llamada", "Esa llamada ya terminó.");
    return l;
  }

  function puedeEntrar(l, usuarioId) {
    const r = l.registro;
    if (r.tipo === "directa") return r.de === usuarioId || l.para === usuarioId;
    const g = grupos.grupoPorId(r.grupo);
    return !!g && g.miembros.some((m) => m.id === usuarioId);
  }

  function avisar(ids, marco) {
    for (const id of new Set(ids)) comunidad.mandar(id, marco);
  }

  function terminar(l, motivo) {
    clearTimeout(l.timbre);
    llamadas.delete(l.registro.id);
    avisar([...l.registro.participantes, ...l.sonando], { tipo: "llamada_terminada", llamada: l.registro.id, motivo });
  }

  function dejarDeSonar(l, ids) {
    for (const id of ids) {
      if (!l.sonando.delete(id)) continue;
      comunidad.mandar(id, { tipo: "llamada_deja_de_sonar", llamada: l.registro.id });
    }
  }

  function alVencerTimbre(l) {
    if (llamadas.get(l.registro.id) !== l) return;
    if (l.registro.tipo === "directa") {
      if (l.registro.participantes.length < 2) terminar(l, "sin_respuesta");
      return;
    }
    dejarDeSonar(l, [...l.sonando]);
  }

  function contarCambio(l) {
    const marco = { tipo: "llamada_participantes", llamada: publico(l.registro) };
    avisar([...l.registro.participantes, ...l.sonando], marco);
  }

  function salir(l, usuarioId) {
    const r = l.registro;
    if (!r.participantes.includes(usuarioId)) {
      dejarDeSonar(l, [usuarioId]);
      return;
    }
    r.participantes = r.participantes.filter((id) => id !== usuarioId);
    // A direct call is between two people: either one leaving ends it, ringing or not.
    if (r.tipo === "directa" || r.participantes.length === 0) return terminar(l, "colgada");
    contarCambio(l);
  }

  enrutador.ruta("POST", "/comunidad/llamadas", (pedido) => {
    const u = comunidadEncendida(pedido);
    const cuerpo = pedido.cuerpo ?? {};
    let registro;
    let llamados;
    if (typeof cuerpo.para === "string") {
      const otro = usuarioPorId(cuerpo.para);
      if (!otro || otro.id === u.id || !sonAmigos(u.id, otro.id) || bloqueado(u.id, otro.id)) {
        throw new ErrorHttp(403, "no_amigos", "Solo podés llamar a tus amigos.");
      }
      const existente = [...llamadas.values()].find(
        (l) =>
          l.registro.tipo === "directa" &&
          [l.registro.de, l.para].includes(u.id) &&
          [l.registro.de, l.para].includes(otro.id),
      );
      if (existente) throw yaHay(existente);
      registro = { tipo: "directa" };
      llamados = [otro.id];
    } else if (typeof cuerpo.grupo === "string") {
      const g = grupos.grupoPorId(cuerpo.grupo);
      if (!g || !g.miembros.some((m) => m.id === u.id)) {
        throw new ErrorHttp(404, "sin_grupo", "Ese grupo no existe.");
      }
      const existente = [...llamadas.values()].find((l) => l.registro.grupo === g.id);
      if (existente) throw yaHay(existente);
      registro = { tipo: "grupo", grupo: g.id, grupoNombre: g.nombre, maximo: ajustes.maximo };
      llamados = g.miembros.map((m) => m.id).filter((id) => id !== u.id);
    } else {
      throw new ErrorHttp(400, "destino_invalido", "Falta a quién llamar.");
    }
    if (llamadaDe(u.id)) throw new ErrorHttp(409, "ya_en_llamada", "Ya estás en una llamada.");

    const l = {
      registro: {
        id: randomUUID(),
        ...registro,
        participantes: [u.id],
        de: u.id,
        deUsuario: u.username,
        empezo: estado.ahora(),
      },
      para: registro.tipo === "directa" ? llamados[0] : null,
      sonando: new Set(llamados),
      timbre: null,
    };
    llamadas.set(l.registro.id, l);
    avisar(llamados, { tipo: "llamada_entrante", llamada: publico(l.registro) });
    l.timbre = setTimeout(() => alVencerTimbre(l), ajustes.esperaTimbreMs);
    return { llamada: publico(l.registro) };
  });

  function yaHay(l) {
    return new ErrorHttp(409, "ya_hay_llamada", "Ya hay una llamada ahí.", { llamada: { id: l.registro.id } });
  }

  enrutador.ruta("GET", "/comunidad/llamadas/activa", (pedido) => {
    const u = comunidadEncendida(pedido);
    const l = llamadaDe(u.id);
    return l ? { llamada: publico(l.registro) } : {};
  });

  enrutador.ruta("POST", "/comunidad/llamadas/ice", (pedido) => {
    comunidadEncendida(pedido);
    return { iceServers: ajustes.iceServers };
  });

  enrutador.ruta("POST", "/comunidad/llamadas/:id/unirse", (pedido) => {
    const u = comunidadEncendida(pedido);
    const l = llamadaPedida(pedido);
    const r = l.registro;
    if (!puedeEntrar(l, u.id)) throw new ErrorHttp(403, "sin_permiso", "No estás invitado a esa llamada.");
    if (r.participantes.includes(u.id)) return { llamada: publico(r) };
    if (llamadaDe(u.id)) throw new ErrorHttp(409, "ya_en_llamada", "Ya estás en una llamada.");
    if (r.tipo === "grupo" && r.participantes.length >= r.maximo) {
      throw new ErrorHttp(409, "llamada_llena", "La llamada está llena.");
    }
    r.participantes = [...r.participantes, u.id];
    l.sonando.delete(u.id);
    if (r.tipo === "directa") clearTimeout(l.timbre);
    contarCambio(l);
    return { llamada: publico(r) };
  });

  enrutador.ruta("POST", "/comunidad/llamadas/:id/rechazar", (pedido) => {
    const u = comunidadEncendida(pedido);
    const l = llamadaPedida(pedido);
    const r = l.registro;
    if (!l.sonando.has(u.id)) return;
    if (r.tipo === "directa") {
      avisar(r.participantes, { tipo: "llamada_rechazada", llamada: r.id });
      terminar(l, "rechazada");
      return;
    }
    dejarDeSonar(l, [u.id]);
  });

  enrutador.ruta("POST", "/comunidad/llamadas/:id/salir", (pedido) => {
    const u = comunidadEncendida(pedido);
    salir(llamadaPedida(pedido), u.id);
  });

  // A user whose last session is gone is given up after the grace; a session coming back keeps them.
  comunidad.ganchos.alCambiar.add((usuarioId) => {
    if (conectado(usuarioId)) {
      clearTimeout(graciasPendientes.get(usuarioId));
      graciasPendientes.delete(usuarioId);
      return;
    }
    if (!llamadaDe(usuarioId) || graciasPendientes.has(usuarioId)) return;
    const plazo = setTimeout(() => {
      graciasPendientes.delete(usuarioId);
      const l = llamadaDe(usuarioId);
      if (l && !conectado(usuarioId)) salir(l, usuarioId);
    }, ajustes.graciaMs);
    graciasPendientes.set(usuarioId, plazo);
  });

  comunidad.ganchos.alMarco.add((usuarioId, marco) => {
    if (marco.tipo !== "llamada_senal" && marco.tipo !== "llamada_estado") return;
    const l = llamadas.get(String(marco.llamada ?? ""));
    if (!l || !l.registro.participantes.includes(usuarioId)) return;
    const r = l.registro;
    if (marco.tipo === "llamada_estado") {
      const otros = r.participantes.filter((id) => id !== usuarioId);
      avisar(otros, { tipo: "llamada_estado", llamada: r.id, usuarioId, silenciado: marco.silenciado === true });
      return;
    }
    const para = typeof marco.para === "string" ? marco.para : "";
    if (para === usuarioId || !r.participantes.includes(para)) return;
    if (sinSenales.has(usuarioId) || sinSenales.has(para)) return;
    const tipo = typeof marco.datos?.tipo === "string" ? marco.datos.tipo : null;
    senales.push({ llamada: r.id, de: usuarioId, para, tipo });
    comunidad.mandar(para, { tipo: "llamada_senal", llamada: r.id, de: usuarioId, datos: marco.datos });
  });

  const idDe = (email) => {
    const u = estado.usuarioPorEmail(email);
    if (!u) throw new ErrorHttp(404, "sin_usuario", `No hay cuenta ${email}.`);
    return u.id;
  };

  return {
    control: {
      llamadas: () => [...llamadas.values()].map((l) => ({ ...publico(l.registro), sonando: [...l.sonando] })),
      senales: () => senales.map((s) => ({ ...s })),
      configurarLlamadas(opciones = {}) {
        for (const clave of Object.keys(ajustes)) if (opciones[clave] !== undefined) ajustes[clave] = opciones[clave];
      },
      perderSenales(email, perder) {
        if (perder) sinSenales.add(idDe(email));
        else sinSenales.delete(idDe(email));
      },
    },
    detener() {
      for (const l of llamadas.values()) clearTimeout(l.timbre);
      for (const t of graciasPendientes.values()) clearTimeout(t);
    },
  };
}
