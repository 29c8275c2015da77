// The community's friends side: profiles, friends and requests, blocks, reports, privacy, presence told
// to friends over the real-time connection, and the notification centre's entries.
import { createHash, randomUUID } from "node:crypto";
import { ErrorHttp } from "./http.mjs";
import { autenticado } from "./cuentas.mjs";

const par = (a, b) => (a < b ? `${a}|${b}` : `${b}|${a}`);

export function registrarAmigos(enrutador, estado, comunidad) {
  const amistades = new Set(); // par(a, b)
  const solicitudes = new Map(); // id -> {id, de, para}
  const bloqueos = new Set(); // "a>b": a blocked b
  const reportes = [];
  const notificaciones = new Map(); // user id -> entries, newest first
  const perfiles = new Map(); // user id -> {privacidad, advertencias, ultimaAdvertencia, suspension}
  const ultimaSalida = new Map();
  estado.persistencia.registrar("amigos", { amistades, solicitudes, bloqueos, reportes, notificaciones, perfiles, ultimaSalida });

  const perfilDe = (u) => {
    if (!perfiles.has(u.id)) {
      perfiles.set(u.id, {
        privacidad: { solicitudes: "todos", mostrarJugando: true, mostrarUltimaConexion: true, perfilPublico: true },
        advertencias: 0,
        ultimaAdvertencia: null,
        suspension: null,
      });
    }
    return perfiles.get(u.id);
  };
  const codigo = (u) => createHash("sha256").update(u.id).digest("hex").slice(0, 8).toUpperCase();
  const sonAmigos = (a, b) => amistades.has(par(a, b));
  const bloqueado = (a, b) => bloqueos.has(`${a}>${b}`) || bloqueos.has(`${b}>${a}`);
  const usuarioPorId = (id) => estado.usuarios.get(id) ?? null;
  const avatar = (u) => (u.avatar && typeof u.avatar === "object" ? { ...u.avatar, propia: !!u.avatar.propia } : undefined);

  function comunidadEncendida(pedido) {
    const usuario = autenticado(estado, pedido);
    if (estado.comunidadApagada) {
      throw new ErrorHttp(503, "comunidad_apagada", "La comunidad está apagada por mantenimiento.");
    }
    return usuario;
  }
  const puedeChatear = (u) => u.emailVerified && !perfilDe(u).suspension;

  // Each window of the launcher (the main one, the in-game overlay) holds its own session. The user is as
  // present as their most present visible session, and plays the game any session last reported: the
  // overlay's session, which never reports a game and may idle while its window is closed, changes neither.
  function presenciaDe(u) {
    const visibles = comunidad.conexiones.filter((c) => c.abierta && c.usuarioId === u.id && c.estado !== "invisible");
    if (visibles.length === 0) return { estado: "desconectado", juego: null, movil: false };
    const estado = visibles.some((c) => c.estado !== "ausente") ? "conectado" : "ausente";
    const slug = visibles.filter((c) => c.juego).sort((a, b) => a.juegoDesde - b.juegoDesde).pop()?.juego;
    const juego = slug && perfilDe(u).privacidad.mostrarJugando ? { slug, nombre: nombreJuego(slug) } : null;
    return { estado, juego, movil: false };
  }
  const nombreJuego = (slug) => slug.split("-").map((p) => p.charAt(0).toUpperCase() + p.slice(1)).join(" ");
  const ultimaConexion = (u) =>
    perfilDe(u).privacidad.mostrarUltimaConexion !== false && ultimaSalida.has(u.id) ? ultimaSalida.get(u.id) : undefined;

  // What the chat module asks of the friendships; it fills in the unread count it keeps per conversation.
  const relaciones = { sonAmigos, bloqueado, puedeChatear, usuarioPorId, comunidadEncendida, notificar, noLeidos: () => 0 };
  // What a public profile shows of the relation between its reader and its player.
  relaciones.vistaDe = (lector, otro) => {
    const s = [...solicitudes.values()].find((x) => par(x.de, x.para) === par(lector.id, otro.id));
    const relacion =
      lector.id === otro.id ? "yo" : bloqueos.has(`${lector.id}>${otro.id}`) ? "bloqueado" : sonAmigos(lector.id, otro.id) ? "amigo" : s ? (s.de === lector.id ? "enviada" : "recibida") : "ninguna";
    return { relacion, solicitudId: s?.id, presencia: presenciaDe(otro), ultimaConexion: ultimaConexion(otro), publico: perfilDe(otro).privacidad.perfilPublico !== false, bloqueadoPorOtro: bloqueos.has(`${otro.id}>${lector.id}`) };
  };

  const amigosDe = (id) =>
    [...amistades].flatMap((p) => {
      const [a, b] = p.split("|");
      return a === id ? [b] : b === id ? [a] : [];
    });

  const presentes = new Map(); // user id -> the presence last told to friends
  function anunciarPresencia(u) {
    const presencia = presenciaDe(u);
    const antes = presentes.get(u.id);
    if (antes && JSON.stringify(antes) === JSON.stringify(presencia)) return;
    presentes.set(u.id, presencia);
    if (presencia.estado === "desconectado" && antes && antes.estado !== "desconectado") {
      ultimaSalida.set(u.id, new Date(estado.ahora()).toISOString());
    }
    const marco = { tipo: "presencia", usuarioId: u.id, presencia, ultimaConexion: ultimaConexion(u) ?? null };
    for (const amigo of amigosDe(u.id)) comunidad.mandar(amigo, marco);
  }

  function notificar(usuarioId, entrada) {
    const completa = { id: randomUUID(), texto: "", datos: {}, cantidad: 1, leida: false, fecha: new Date(estado.ahora()).toISOString(), ...entrada };
    notificaciones.set(usuarioId, [completa, ...(notificaciones.get(usuarioId) ?? [])]);
    comunidad.mandar(usuarioId, { tipo: "notificacion", notificacion: completa });
    return completa;
  }

  const resumenSolicitud = (s, otroId) => {
    const otro = usuarioPorId(otroId);
    return { id: s.id, usuario: { id: otro.id, usuario: otro.username, avatar: avatar(otro), nivel: otro.level } };
  };

  comunidad.ganchos.alCambiar.add((usuarioId) => {
    const u = usuarioPorId(usuarioId);
    if (u) anunciarPresencia(u);
  });

  enrutador.ruta("GET", "/comunidad/yo", (pedido) => {
    const u = comunidadEncendida(pedido);
    const p = perfilDe(u);
    return {
      id: u.id,
      usuario: u.username,
      avatar: avatar(u),
      codigoAmigo: codigo(u),
      emailVerificado: u.emailVerified,
      ...(p.suspension ? { suspension: p.suspension } : {}),
      advertencias: p.advertencias,
      ...(p.ultimaAdvertencia ? { ultimaAdvertencia: p.ultimaAdvertencia } : {}),
      adjuntos: { maxMB: 25 },
      llamadas: true,
      pantalla: true,
      privacidad: p.privacidad,
    };
  });

  enrutador.ruta("GET", "/comunidad/amigos", (pedido) => {
    const u = comunidadEncendida(pedido);
    const amigos = amigosDe(u.id).map((id) => {
      const a = usuarioPorId(id);
      const presencia = presenciaDe(a);
      const ultima = presencia.estado === "desconectado" ? ultimaConexion(a) : undefined;
      const noLeidos = relaciones.noLeidos(u.id, id);
      return { id, usuario: a.username, avatar: avatar(a), presencia, ...(ultima ? { ultimaConexion: ultima } : {}), noLeidos };
    });
    const todas = [...solicitudes.values()];
    return {
      amigos,
      recibidas: todas.filter((s) => s.para === u.id).map((s) => resumenSolicitud(s, s.de)),
      enviadas: todas.filter((s) => s.de === u.id).map((s) => resumenSolicitud(s, s.para)),
      bloqueados: [...bloqueos]
        .filter((b) => b.startsWith(`${u.id}>`))
        .map((b) => {
          const otro = usuarioPorId(b.split(">")[1]);
          return { id: otro.id, usuario: otro.username };
        }),
    };
  });

  // Another platform may word a search that finds nobody with a code and a language of its own.
  const NADIE_ENCONTRADO = { codigo: "sin_usuario", mensaje: "No encontramos a nadie con ese nombre o código." };
  let nadieEncontrado = NADIE_ENCONTRADO;

  enrutador.ruta("GET", "/comunidad/buscar", (pedido) => {
    const u = comunidadEncendida(pedido);
    const q = String(pedido.consulta.get("q") ?? "").trim().toLowerCase();
    const sinGuion = q.replace("-", "").toUpperCase();
    const otro = [...estado.usuarios.values()].find(
      (x) => x.id !== u.id && (x.username.toLowerCase() === q || codigo(x) === sinGuion) && !bloqueado(u.id, x.id),
    );
    if (!otro) throw new ErrorHttp(404, nadieEncontrado.codigo, nadieEncontrado.mensaje);
    const solicitud = [...solicitudes.values()].find((s) => (s.de === u.id && s.para === otro.id) || (s.de === otro.id && s.para === u.id));
    const relacion = sonAmigos(u.id, otro.id) ? "amigo" : solicitud ? (solicitud.de === u.id ? "enviada" : "recibida") : "ninguna";
    return { id: otro.id, usuario: otro.username, avatar: avatar(otro), relacion, aceptaSolicitudes: perfilDe(otro).privacidad.solicitudes !== "nadie" };
  });

  function hacerAmigos(a, b) {
    amistades.add(par(a.id, b.id));
    for (const [id, s] of solicitudes) if (par(s.de, s.para) === par(a.id, b.id)) solicitudes.delete(id);
    comunidad.mandar(a.id, { tipo: "amigos" });
    comunidad.mandar(b.id, { tipo: "amigos" });
    presentes.delete(a.id);
    presentes.delete(b.id);
  }

  enrutador.ruta("POST", "/comunidad/solicitudes", (pedido) => {
    const u = comunidadEncendida(pedido);
    if (!puedeChatear(u)) throw new ErrorHttp(403, "sin_permiso", "Confirmá tu email para mandar solicitudes.");
    const otro = usuarioPorId(String(pedido.cuerpo?.usuarioId ?? ""));
    if (!otro || otro.id === u.id || bloqueado(u.id, otro.id)) throw new ErrorHttp(404, "sin_usuario", "No encontramos a ese usuario.");
    if (sonAmigos(u.id, otro.id)) throw new ErrorHttp(409, "ya_amigos", "Ya son amigos.");
    const inversa = [...solicitudes.values()].find((s) => s.de === otro.id && s.para === u.id);
    if (inversa) {
      hacerAmigos(u, otro);
      return { message: `Ahora sos amigo de ${otro.username}.` };
    }
    if (perfilDe(otro).privacidad.solicitudes === "nadie") throw new ErrorHttp(403, "no_recibe", "No recibe solicitudes.");
    if ([...solicitudes.values()].some((s) => s.de === u.id && s.para === otro.id)) return { message: "La solicitud ya estaba enviada." };
    const s = { id: randomUUID(), de: u.id, para: otro.id };
    solicitudes.set(s.id, s);
    notificar(otro.id, { tipo: "solicitud", datos: { de: u.username, deId: u.id, solicitudId: s.id } });
    comunidad.mandar(otro.id, { tipo: "amigos" });
    return { message: `Le mandaste una solicitud a ${otro.username}.` };
  });

  function solicitudPara(pedido, u) {
    const s = solicitudes.get(pedido.params.id);
    if (!s || (s.para !== u.id && s.de !== u.id)) throw new ErrorHttp(404, "sin_solicitud", "Esa solicitud ya no existe.");
    return s;
  }

  enrutador.ruta("POST", "/comunidad/solicitudes/:id/aceptar", (pedido) => {
    const u = comunidadEncendida(pedido);
    const s = solicitudPara(pedido, u);
    if (s.para !== u.id) throw new ErrorHttp(403, "sin_permiso", "Solo la acepta quien la recibió.");
    if (!puedeChatear(u)) throw new ErrorHttp(403, "sin_permiso", "Confirmá tu email para aceptar solicitudes.");
    hacerAmigos(u, usuarioPorId(s.de));
    return { message: "Solicitud aceptada." };
  });

  enrutador.ruta("POST", "/comunidad/solicitudes/:id/rechazar", (pedido) => {
    const u = comunidadEncendida(pedido);
    const s = solicitudPara(pedido, u);
    solicitudes.delete(s.id);
    comunidad.mandar(s.de, { tipo: "amigos" });
    return { message: "Solicitud rechazada." };
  });

  enrutador.ruta("DELETE", "/comunidad/solicitudes/:id", (pedido) => {
    const u = comunidadEncendida(pedido);
    const s = solicitudPara(pedido, u);
    solicitudes.delete(s.id);
    comunidad.mandar(s.para, { tipo: "amigos" });
  });

  enrutador.ruta("DELETE", "/comunidad/amigos/:id", (pedido) => {
    const u = comunidadEncendida(pedido);
    if (!amistades.delete(par(u.id, pedido.params.id))) throw new ErrorHttp(404, "sin_amigo", "No es tu amigo.");
    comunidad.mandar(pedido.params.id, { tipo: "amigos" });
  });

  enrutador.ruta("POST", "/comunidad/bloqueos", (pedido) => {
    const u = comunidadEncendida(pedido);
    const otro = usuarioPorId(String(pedido.cuerpo?.usuarioId ?? ""));
    if (!otro || otro.id === u.id) throw new ErrorHttp(404, "sin_usuario", "No encontramos a ese usuario.");
    bloqueos.add(`${u.id}>${otro.id}`);
    amistades.delete(par(u.id, otro.id));
    for (const [id, s] of solicitudes) if (par(s.de, s.para) === par(u.id, otro.id)) solicitudes.delete(id);
    comunidad.mandar(otro.id, { tipo: "amigos" });
  });

  enrutador.ruta("DELETE", "/comunidad/bloqueos/:id", (pedido) => {
    const u = comunidadEncendida(pedido);
    bloqueos.delete(`${u.id}>${pedido.params.id}`);
  });

  enrutador.ruta("POST", "/comunidad/reportes", (pedido) => {
    const u = comunidadEncendida(pedido);
    const { usuarioId, motivo, mensajeId, avatar: deAvatar } = pedido.cuerpo ?? {};
    if (typeof motivo !== "string" || motivo.trim().length < 3) throw new ErrorHttp(400, "motivo", "Contanos qué pasó.");
    reportes.push({ de: u.id, usuarioId, motivo, mensajeId: mensajeId ?? null, avatar: deAvatar === true });
    return { message: "Gracias: el equipo de Velquora va a revisar el reporte." };
  });

  enrutador.ruta("PATCH", "/comunidad/privacidad", (pedido) => {
    const u = comunidadEncendida(pedido);
    const p = perfilDe(u).privacidad;
    const c = pedido.cuerpo ?? {};
    if (c.solicitudes === "todos" || c.solicitudes === "nadie") p.solicitudes = c.solicitudes;
    for (const clave of ["mostrarJugando", "mostrarUltimaConexion", "perfilPublico"]) {
      if (typeof c[clave] === "boolean") p[clave] = c[clave];
    }
    anunciarPresencia(u);
    return { message: "Listo." };
  });

  enrutador.ruta("GET", "/notificaciones", (pedido) => {
    const u = autenticado(estado, pedido);
    return { notificaciones: notificaciones.get(u.id) ?? [] };
  });

  enrutador.ruta("POST", "/notificaciones/leer", (pedido) => {
    const u = autenticado(estado, pedido);
    const ids = Array.isArray(pedido.cuerpo?.ids) ? new Set(pedido.cuerpo.ids) : null;
    for (const e of notificaciones.get(u.id) ?? []) if (!ids || ids.has(e.id)) e.leida = true;
  });

  enrutador.ruta("DELETE", "/notificaciones/:id", (pedido) => {
    const u = autenticado(estado, pedido);
    notificaciones.set(
      u.id,
      (notificaciones.get(u.id) ?? []).filter((e) => e.id !== pedido.params.id),
    );
  });

  const porEmail = (email) => {
    const u = estado.usuarioPorEmail(email);
    if (!u) throw new ErrorHttp(404, "sin_usuario", `No hay cuenta ${email}.`);
    return u;
  };

  return {
    relaciones,
    control: {
      /** The code and message of the search's 404 from now on; none goes back to this stand-in's own. */
      busquedaSinResultado(codigo, mensaje) {
        nadieEncontrado = codigo ? { codigo, mensaje } : NADIE_ENCONTRADO;
      },
      hacerAmigos(emailA, emailB) {
        hacerAmigos(porEmail(emailA), porEmail(emailB));
      },
      notificar(email, entrada) {
        return notificar(porEmail(email).id, entrada);
      },
      advertir(email, motivo) {
        const u = porEmail(email);
        const p = perfilDe(u);
        p.advertencias += 1;
        p.ultimaAdvertencia = { motivo };
        comunidad.mandar(u.id, { tipo: "cuenta" });
      },
      suspender(email, hasta, motivo) {
        const u = porEmail(email);
        perfilDe(u).suspension = { ...(hasta ? { hasta } : {}), ...(motivo ? { motivo } : {}) };
        comunidad.mandar(u.id, { tipo: "cuenta" });
      },
      reportes: () => reportes,
      solicitudesDe(email) {
        const id = porEmail(email).id;
        return [...solicitudes.values()].filter((s) => s.de === id || s.para === id);
      },
    },
  };
}
