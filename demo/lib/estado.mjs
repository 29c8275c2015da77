// Everything the fake platform remembers, in memory: accounts, tokens, two-step challenges, trusted
// devices, the mails it "sent", a log of requests and a clock that tests can move.
import { randomBytes, randomUUID, scryptSync, timingSafeEqual } from "node:crypto";
import { secretoNuevo } from "./totp.mjs";

const MINUTO = 60_000;
const DIA = 24 * 60 * MINUTO;

export const token = () => randomBytes(32).toString("hex");

function hashClave(clave, sal) {
  return scryptSync(clave, sal, 32, { N: 1024 });
}

export function crearEstado(opciones = {}) {
  const estado = {
    duracionTokenMs: opciones.duracionTokenMs ?? 15 * MINUTO,
    duracionRefreshMs: opciones.duracionRefreshMs ?? 30 * DIA,
    duracionPaseMs: opciones.duracionPaseMs ?? 30 * DIA,
    desfaseMs: 0,
    caida: false,
    saludMala: false,
    comunidadApagada: false,
    usuarios: new Map(),
    tokens: new Map(), // access token -> {usuarioId, vence, refresh}
    refresh: new Map(), // refresh token -> {usuarioId, vence}
    desafios: new Map(), // id -> {usuarioId, dispositivoId, codigoEmail, vence, intentos}
    confianza: new Map(), // token -> {usuarioId, dispositivoId, vence}
    codigosPanel: new Map(), // one-time portal code -> {usuarioId, vence}
    correos: [],
    registro: [],
    archivos: archivosEnMemoria(),
    alCorreo: opciones.alCorreo ?? (() => {}),

    ahora() {
      return Date.now() + estado.desfaseMs;
    },

    crearUsuario({ username, email, password, dosPasos = false, emailVerified = true, role = "usuario" }) {
      const sal = randomBytes(16);
      const usuario = {
        id: randomUUID(),
        username,
        email: email.trim().toLowerCase(),
        sal,
        hash: hashClave(password, sal),
        level: 1,
        role,
        avatar: null,
        emailVerified,
        creado: new Date(estado.ahora()).toISOString(),
        secretoTotp: dosPasos ? secretoNuevo() : null,
        activadaEn: dosPasos ? new Date(estado.ahora()).toISOString() : null,
        inicios: [], // {dispositivo, pais, fecha, metodo}, newest last
        recuperacion: new Set(dosPasos ? Array.from({ length: 10 }, codigoRecuperacion) : []),
        monedas: { compradas: 1000, regalo: 250 },
        logros: new Set(),
        segundosJugados: 0,
        eventosSinConexion: [], // every offline event received, repeats included
        confirmados: new Set(), // ids of offline events already counted
      };
      estado.usuarios.set(usuario.id, usuario);
      return usuario;
    },

    usuarioPorEmail(email) {
      const buscado = String(email ?? "").trim().toLowerCase();
      for (const u of estado.usuarios.values()) if (u.email === buscado) return u;
      return null;
    },

    claveCorrecta(usuario, clave) {
      return timingSafeEqual(usuario.hash, hashClave(String(clave), usuario.sal));
    },

    publico(usuario) {
      return {
        id: usuario.id,
        username: usuario.username,
        email: usuario.email,
        level: usuario.level,
        role: usuario.role,
        avatar: usuario.avatar,
        emailVerified: usuario.emailVerified,
        dosPasos: usuario.secretoTotp !== null,
        creado: usuario.creado,
      };
    },

    emitirSesion(usuario) {
      const acceso = token();
      const renovacion = token();
      const ahora = estado.ahora();
      estado.refresh.set(renovacion, { usuarioId: usuario.id, vence: ahora + estado.duracionRefreshMs });
      estado.tokens.set(acceso, { usuarioId: usuario.id, vence: ahora + estado.duracionTokenMs, refresh: renovacion });
      return { token: acceso, refreshToken: renovacion, user: estado.publico(usuario) };
    },

    revocarRefresh(renovacion) {
      estado.refresh.delete(renovacion);
      for (const [t, datos] of estado.tokens) if (datos.refresh === renovacion) estado.tokens.delete(t);
    },

    // The user whose live access token this is, or null.
    usuarioDeToken(acceso) {
      const datos = estado.tokens.get(acceso);
      if (!datos || datos.vence <= estado.ahora()) return null;
      return estado.usuarios.get(datos.usuarioId) ?? null;
    },

    vencerTokens(usuarioId) {
      for (const datos of estado.tokens.values()) {
        if (!usuarioId || datos.usuarioId === usuarioId) datos.vence = 0;
      }
    },

    borrarUsuario(usuario) {
      estado.usuarios.delete(usuario.id);
      for (const [r, datos] of estado.refresh) if (datos.usuarioId === usuario.id) estado.revocarRefresh(r);
    },

    enviarCorreo(para, asunto, texto, datos = {}) {
      const correo = { para, asunto, texto, fecha: new Date(estado.ahora()).toISOString(), ...datos };
      estado.correos.push(correo);
      estado.alCorreo(correo);
    },

    registrarInicio(usuario, dispositivo, metodo) {
      usuario.inicios.push({ dispositivo: dispositivo || "Velquora Launcher", pais: null, fecha: new Date(estado.ahora()).toISOString(), metodo });
    },

    confianzaValida(tokenConfianza, usuario, dispositivoId) {
      const datos = estado.confianza.get(tokenConfianza ?? "");
      return !!datos && datos.usuarioId === usuario.id && datos.dispositivoId === dispositivoId && datos.vence > estado.ahora();
    },
  };
  return estado;
}

// The files users upload, by key.
function archivosEnMemoria() {
  const datos = new Map();
  return {
    poner: (clave, bytes) => void datos.set(clave, bytes),
    leer: (clave) => datos.get(clave) ?? null,
    quitar: (clave) => void datos.delete(clave),
  };
}

export function codigoRecuperacion() {
  const t = randomBytes(5).toString("hex").toUpperCase();
  return `${t.slice(0, 5)}-${t.slice(5)}`;
}
