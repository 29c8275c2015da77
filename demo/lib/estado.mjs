// What the platform remembers: accounts, tokens, two-step challenges, trusted devices, the mails it "sent",
// a log of requests and a clock that tests can move. Accounts, sessions and trusted devices are kept with the
// other areas' state (`persistencia`); tokens are kept by their hash only, passwords by their scrypt hash.
import { createHash, randomBytes, randomUUID, scryptSync, timingSafeEqual } from "node:crypto";
import { secretoNuevo } from "./totp.mjs";
import { crearPersistencia } from "./persistencia.mjs";

const MINUTO = 60_000;
const DIA = 24 * 60 * MINUTO;

export const token = () => randomBytes(32).toString("hex");
/** How a token is found again: the platform keeps no token it handed out, only this. */
export const huella = (t) => createHash("sha256").update(String(t ?? "")).digest("hex");

// scrypt's cost: the node default for a platform kept on disk; a lighter one for the tests' platforms in
// memory, which make hundreds of accounts. Each account keeps its own.
const COSTO_DISCO = 16384;
const COSTO_MEMORIA = 1024;

function hashClave(clave, sal, costo) {
  return scryptSync(clave, sal, 32, { N: costo, maxmem: 64 * 1024 * 1024 });
}

export function crearEstado(opciones = {}) {
  const persistencia = crearPersistencia({ carpeta: opciones.carpeta, antesDeRenombrar: opciones.antesDeRenombrar });
  const estado = {
    duracionTokenMs: opciones.duracionTokenMs ?? 15 * MINUTO,
    duracionRefreshMs: opciones.duracionRefreshMs ?? 30 * DIA,
    duracionPaseMs: opciones.duracionPaseMs ?? 30 * DIA,
    desfaseMs: 0,
    caida: false,
    saludMala: false,
    comunidadApagada: false,
    usuarios: new Map(),
    tokens: new Map(), // huella(access token) -> {usuarioId, vence, refresh: huella(refresh token)}
    refresh: new Map(), // huella(refresh token) -> {usuarioId, vence}
    desafios: new Map(), // id -> {usuarioId, dispositivoId, codigoEmail, vence, intentos}
    confianza: new Map(), // huella(trusted device token) -> {id, usuarioId, dispositivoId, nombre, vence}
    codigosPanel: new Map(), // one-time portal code -> {usuarioId, vence}
    correos: [],
    registro: [],
    persistencia,
    archivos: persistencia.archivos,
    alCorreo: opciones.alCorreo ?? (() => {}),

    ahora() {
      return Date.now() + estado.desfaseMs;
    },

    crearUsuario({ username, email, password, dosPasos = false, emailVerified = true, role = "usuario" }) {
      const sal = randomBytes(16);
      const costo = persistencia.carpeta ? COSTO_DISCO : COSTO_MEMORIA;
      const usuario = {
        id: randomUUID(),
        username,
        email: email.trim().toLowerCase(),
        sal,
        costo,
        hash: hashClave(password, sal, costo),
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
      return timingSafeEqual(usuario.hash, hashClave(String(clave), usuario.sal, usuario.costo));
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
      estado.refresh.set(huella(renovacion), { usuarioId: usuario.id, vence: ahora + estado.duracionRefreshMs });
      estado.tokens.set(huella(acceso), {
        usuarioId: usuario.id,
        vence: ahora + estado.duracionTokenMs,
        refresh: huella(renovacion),
      });
      return { token: acceso, refreshToken: renovacion, user: estado.publico(usuario) };
    },

    /** The session of a refresh token, or null. */
    sesionDeRefresh(renovacion) {
      return estado.refresh.get(huella(renovacion)) ?? null;
    },

    revocarRefresh(renovacion) {
      estado.revocarHuella(huella(renovacion));
    },

    revocarHuella(h) {
      estado.refresh.delete(h);
      for (const [t, datos] of estado.tokens) if (datos.refresh === h) estado.tokens.delete(t);
    },

    // The user whose live access token this is, or null.
    usuarioDeToken(acceso) {
      const datos = estado.tokens.get(huella(acceso));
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
      for (const [h, datos] of estado.refresh) if (datos.usuarioId === usuario.id) estado.revocarHuella(h);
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
      const datos = estado.confianza.get(huella(tokenConfianza));
      return !!datos && datos.usuarioId === usuario.id && datos.dispositivoId === dispositivoId && datos.vence > estado.ahora();
    },
  };
  persistencia.registrar("cuentas", {
    usuarios: estado.usuarios,
    tokens: estado.tokens,
    refresh: estado.refresh,
    confianza: estado.confianza,
  });
  return estado;
}

export function codigoRecuperacion() {
  const t = randomBytes(5).toString("hex").toUpperCase();
  return `${t.slice(0, 5)}-${t.slice(5)}`;
}
