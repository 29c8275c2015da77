// Players' public profiles and their pictures: the avatar gallery, the choice, the own uploaded picture.
import { createHmac, randomBytes, randomUUID } from "node:crypto";
import { ErrorHttp } from "./http.mjs";

const CLAVE_FIRMA = randomBytes(32);
const CAMBIOS_POR_DIA = 5;
const MAXIMO_BYTES = 5_242_880;
const LADO = 512;

// The platform's set and one game's: some open to all, some locked behind hours played or owning the game.
const SENDERO = { slug: "sendero-helado", nombre: "Sendero Helado" };
const CATALOGO = [
  { id: "vq-estrella", nombre: "Estrella", color: "#f2c14e" },
  { id: "vq-cometa", nombre: "Cometa", color: "#4ea8f2" },
  { id: "vq-nebulosa", nombre: "Nebulosa", color: "#a04ef2", requisito: { tipo: "horas", horas: 1.5, juego: SENDERO } },
  { id: "vq-aurora", nombre: "Aurora", color: "#4ef2a0", requisito: { tipo: "evento", texto: "Participá de un evento de la comunidad" } },
  { id: "sh-zorro", nombre: "Zorro del hielo", color: "#e0e8f0", juego: SENDERO, requisito: { tipo: "biblioteca", juego: SENDERO } },
  { id: "sh-buho", nombre: "Búho nival", color: "#c0d0f0", juego: SENDERO, requisito: { tipo: "horas", horas: 1, juego: SENDERO } },
];

/** Width and height written in a WebP file's header, or null when it is not a WebP image. */
export function medidasWebp(b) {
  if (!b || b.length < 30 || b.toString("ascii", 0, 4) !== "RIFF" || b.toString("ascii", 8, 12) !== "WEBP") return null;
  const trozo = b.toString("ascii", 12, 16);
  if (trozo === "VP8 ") {
    if (b[23] !== 0x9d || b[24] !== 0x01 || b[25] !== 0x2a) return null;
    return { ancho: b.readUInt16LE(26) & 0x3fff, alto: b.readUInt16LE(28) & 0x3fff };
  }
  if (trozo === "VP8L") {
    if (b[20] !== 0x2f) return null;
    const bits = b.readUInt32LE(21);
    return { ancho: (bits & 0x3fff) + 1, alto: ((bits >> 14) & 0x3fff) + 1 };
  }
  if (trozo === "VP8X") return { ancho: b.readUIntLE(24, 3) + 1, alto: b.readUIntLE(27, 3) + 1 };
  return null;
}

const dibujo = (a) =>
  `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64"><rect width="64" height="64" fill="${a.color}"/>` +
  `<circle cx="32" cy="26" r="12" fill="#fff" fill-opacity=".8"/><path d="M12 60c1-12 9-18 20-18s19 6 20 18z" fill="#fff" fill-opacity=".8"/></svg>`;

export function registrarPerfiles(enrutador, estado, _comunidad, relaciones) {
  const { comunidadEncendida, usuarioPorId } = relaciones;
  const datos = new Map(); // user id -> what their profile shows beyond the account
  const elecciones = new Map(); // user id -> {tipo, avatarId?, propia?: {clave}, cambios: {dia, hechos}, abiertos: Set, horas: Map}
  const subidas = new Map(); // subida id -> {usuarioId, mime, bytes, datos}
  // An accepted own picture is a stored file: avatares/<clave>.
  const propia = (clave) => estado.archivos.leer(`avatares/${clave}`);
  let nuevosAlFin = []; // what the next end of play unlocks
  estado.persistencia.registrar("perfiles", { datos, elecciones });

  const firmar = (clave) => createHmac("sha256", CLAVE_FIRMA).update(clave).digest("hex");
  const base = (pedido) => `http://${pedido.cabeceras.host}`;

  const eleccionDe = (u) => {
    if (!elecciones.has(u.id)) {
      elecciones.set(u.id, { tipo: "predeterminado", cambios: { dia: "", hechos: 0 }, abiertos: new Set(), horas: new Map() });
    }
    return elecciones.get(u.id);
  };
  const hoy = () => new Date(estado.ahora()).toISOString().slice(0, 10);
  const cambiosRestantes = (e) => (e.cambios.dia === hoy() ? CAMBIOS_POR_DIA - e.cambios.hechos : CAMBIOS_POR_DIA);
  function gastarCambio(e) {
    if (cambiosRestantes(e) <= 0) throw new ErrorHttp(429, "sin_cambios", "Ya hiciste 5 cambios hoy. Probá mañana.");
    e.cambios = { dia: hoy(), hechos: CAMBIOS_POR_DIA - cambiosRestantes(e) + 1 };
  }

  const horasDe = (u, slug) => eleccionDe(u).horas.get(slug) ?? 0;
  function desbloqueado(u, a) {
    const r = a.requisito;
    if (!r || eleccionDe(u).abiertos.has(a.id)) return true;
    if (r.tipo === "horas") return horasDe(u, r.juego.slug) >= r.horas;
    if (r.tipo === "biblioteca") return u.biblioteca?.has(r.juego.slug) === true;
    return false;
  }
  const imagen = (pedido, a) => `${base(pedido)}/almacen-avatares/catalogo/${a.id}.svg`;
  function avatarPublico(pedido, u, a) {
    const r = a.requisito;
    return {
      id: a.id,
      nombre: a.nombre,
      url: imagen(pedido, a),
      url64: imagen(pedido, a),
      desbloqueado: desbloqueado(u, a),
      requisito: r
        ? {
            tipo: r.tipo,
            ...(r.juego ? { juego: r.juego.nombre } : {}),
            horas: r.horas ?? 0,
            horasJugadas: r.juego ? horasDe(u, r.juego.slug) : 0,
            texto: r.texto ?? "",
          }
        : null,
    };
  }
  const direccionPropia = (pedido, clave) => `${base(pedido)}/almacen-avatares/propias/${clave}`;

  // ---- profiles ------------------------------------------------------------------------------------------

  enrutador.ruta("GET", "/comunidad/perfil/:id", (pedido) => {
    const lector = comunidadEncendida(pedido);
    const otro = usuarioPorId(pedido.params.id);
    const vista = otro ? relaciones.vistaDe(lector, otro) : null;
    // A player who blocked the reader is not there for them.
    if (!otro || vista.bloqueadoPorOtro) throw new ErrorHttp(404, "sin_usuario", "No existe ese jugador.");
    const d = datos.get(otro.id) ?? {};
    const bloqueado = vista.relacion === "bloqueado";
    const privado = !vista.publico && vista.relacion !== "yo" && vista.relacion !== "amigo";
    const oculto = bloqueado || privado;
    return {
      id: otro.id,
      usuario: otro.username,
      avatar: otro.avatar ? { ...otro.avatar, propia: !!otro.avatar.propia } : null,
      presencia: vista.presencia,
      ...(vista.ultimaConexion && !oculto ? { ultimaConexion: vista.ultimaConexion } : {}),
      emailVerificado: !!otro.emailVerified,
      creada: otro.creado,
      nivel: otro.level ?? 1,
      relacion: vista.relacion,
      ...(vista.solicitudId ? { solicitudId: vista.solicitudId } : {}),
      jams: bloqueado ? [] : (d.jams ?? []),
      privado,
      juegos: oculto ? [] : (d.juegos ?? []),
      ...(d.ultimoJuego && !oculto ? { ultimoJuego: d.ultimoJuego } : {}),
      logros: oculto ? { total: 0, recientes: [] } : (d.logros ?? { total: 0, recientes: [] }),
      totales: d.totales ?? { juegos: otro.biblioteca?.size ?? 0, jugados: 0, horas: 0 },
    };
  });

  // ---- avatars -------------------------------------------------------------------------------------------

  enrutador.ruta("GET", "/avatares", (pedido) => {
    const u = relaciones.comunidadEncendida(pedido);
    const e = eleccionDe(u);
    const de = (juego) => CATALOGO.filter((a) => a.juego === juego).map((a) => avatarPublico(pedido, u, a));
    return {
      velquora: de(undefined),
      juegos: [{ juego: SENDERO, avatares: de(SENDERO) }],
      actual: { tipo: e.tipo, avatarId: e.avatarId ?? null },
      personalizado: e.propia ? { url: direccionPropia(pedido, e.propia) } : null,
      cambiosRestantes: cambiosRestantes(e),
    };
  });

  enrutador.ruta("GET", "/almacen-avatares/catalogo/:archivo", (pedido) => {
    const a = CATALOGO.find((x) => `${x.id}.svg` === pedido.params.archivo);
    if (!a) throw new ErrorHttp(404, "sin_avatar", "No existe.");
    return { status: 200, cuerpo: Buffer.from(dibujo(a)), cabeceras: { "Content-Type": "image/svg+xml" } };
  });

  enrutador.ruta("PUT", "/avatar", (pedido) => {
    const u = comunidadEncendida(pedido);
    const e = eleccionDe(u);
    const c = pedido.cuerpo ?? {};
    if (c.personalizado === true) {
      if (!e.propia) throw new ErrorHttp(404, "sin_foto", "Todavía no subiste una foto.");
      gastarCambio(e);
      e.tipo = "personalizado";
      delete e.avatarId;
      const url = direccionPropia(pedido, e.propia);
      u.avatar = { url, url64: url, propia: true };
      return { ok: true };
    }
    const a = CATALOGO.find((x) => x.id === c.avatarId);
    if (!a) throw new ErrorHttp(404, "sin_avatar", "Ese avatar no existe.");
    if (!desbloqueado(u, a)) throw new ErrorHttp(403, "bloqueado", "Todavía no desbloqueaste ese avatar.");
    gastarCambio(e);
    e.tipo = "galeria";
    e.avatarId = a.id;
    u.avatar = { url: imagen(pedido, a), url64: imagen(pedido, a), propia: false };
    return { ok: true };
  });

  // Back to the default costs no change: it is the way out when none are left.
  enrutador.ruta("DELETE", "/avatar", (pedido) => {
    const u = comunidadEncendida(pedido);
    const e = eleccionDe(u);
    e.tipo = "predeterminado";
    delete e.avatarId;
    u.avatar = null;
  });

  enrutador.ruta("POST", "/avatar/personalizado/subida", (pedido) => {
    const u = comunidadEncendida(pedido);
    if (!u.emailVerified) throw new ErrorHttp(403, "sin_verificar", "Para subir una foto propia, confirmá tu email.");
    const { bytes, mime } = pedido.cuerpo ?? {};
    if (mime !== "image/webp") throw new ErrorHttp(400, "tipo", "La foto tiene que ser WebP.");
    if (!Number.isInteger(bytes) || bytes <= 0 || bytes > MAXIMO_BYTES) throw new ErrorHttp(400, "tamano", "La imagen pesa más de 5 MB.");
    if (cambiosRestantes(eleccionDe(u)) <= 0) throw new ErrorHttp(429, "sin_cambios", "Ya hiciste 5 cambios hoy. Probá mañana.");
    const id = randomUUID();
    subidas.set(id, { usuarioId: u.id, mime, bytes, datos: null });
    return {
      url: `${base(pedido)}/almacen-avatares/subidas/${id}?firma=${firmar(id)}`,
      headers: { "Content-Type": mime },
      subidaId: id,
    };
  });

  enrutador.ruta("PUT", "/almacen-avatares/subidas/:id", (pedido) => {
    const s = subidas.get(pedido.params.id);
    if (!s || firmar(pedido.params.id) !== String(pedido.consulta.get("firma") ?? "")) {
      throw new ErrorHttp(403, "firma", "Firma inválida.");
    }
    if (pedido.bruto.length !== s.bytes) throw new ErrorHttp(400, "tamano", "El tamaño no es el anunciado.");
    s.datos = pedido.bruto;
  }, { limiteCuerpo: MAXIMO_BYTES });

  enrutador.ruta("POST", "/avatar/personalizado", (pedido) => {
    const u = comunidadEncendida(pedido);
    const s = subidas.get(String(pedido.cuerpo?.subidaId ?? ""));
    if (!s || s.usuarioId !== u.id) throw new ErrorHttp(404, "sin_subida", "No existe esa subida.");
    if (!s.datos) throw new ErrorHttp(409, "sin_datos", "La foto todavía no se subió.");
    const m = medidasWebp(s.datos);
    if (!m || m.ancho !== LADO || m.alto !== LADO) {
      throw new ErrorHttp(400, "imagen", "La foto tiene que ser una imagen WebP de 512 x 512.");
    }
    const e = eleccionDe(u);
    gastarCambio(e);
    const clave = randomUUID();
    estado.archivos.poner(`avatares/${clave}`, s.datos);
    subidas.delete(pedido.cuerpo.subidaId);
    e.propia = clave;
    e.tipo = "personalizado";
    delete e.avatarId;
    const url = direccionPropia(pedido, clave);
    u.avatar = { url, url64: url, propia: true };
    return { ok: true };
  });

  enrutador.ruta("GET", "/almacen-avatares/propias/:clave", (pedido) => {
    const b = propia(pedido.params.clave);
    if (!b) throw new ErrorHttp(404, "sin_foto", "No existe.");
    return { status: 200, cuerpo: b, cabeceras: { "Content-Type": "image/webp" } };
  });

  // An end of play reports what the control queued for it, once.
  estado.avataresAlFin = (u) => {
    const nuevos = nuevosAlFin;
    nuevosAlFin = [];
    for (const n of nuevos) eleccionDe(u).abiertos.add(n.id);
    return nuevos;
  };

  const porEmail = (email) => {
    const u = [...estado.usuarios.values()].find((x) => x.email === email);
    if (!u) throw new Error(`no hay usuario ${email}`);
    return u;
  };

  return {
    control: {
      /** What a player's profile shows beyond the account: jams, games, achievements, totals, last game. */
      perfilesDatos(email, d) {
        datos.set(porEmail(email).id, d);
      },
      avataresDesbloquear(email, id) {
        eleccionDe(porEmail(email)).abiertos.add(id);
      },
      avataresHoras(email, slug, horas) {
        eleccionDe(porEmail(email)).horas.set(slug, horas);
      },
      /** The next end of play unlocks these ({id, nombre} of the catalogue). */
      avataresAlFinDeSesion(ids) {
        nuevosAlFin = ids.map((id) => {
          const a = CATALOGO.find((x) => x.id === id);
          return { id: a.id, nombre: a.nombre };
        });
      },
      avataresGastarCambios(email, n) {
        const e = eleccionDe(porEmail(email));
        e.cambios = { dia: hoy(), hechos: n };
      },
      avataresFotoPropia(email) {
        const clave = eleccionDe(porEmail(email)).propia;
        return clave ? propia(clave) : null;
      },
    },
    // A user's avatar keeps its address; a platform kept on disk may come back on another port.
    alEscuchar(origen) {
      const mover = (url) => (typeof url === "string" ? url.replace(/^http:\/\/[^/]+/, origen) : url);
      for (const u of estado.usuarios.values()) {
        if (u.avatar && typeof u.avatar === "object") u.avatar = { ...u.avatar, url: mover(u.avatar.url), url64: mover(u.avatar.url64) };
      }
    },
  };
}
