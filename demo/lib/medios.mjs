// The public gallery of uploaded captures and clips: uploads (a record, two signed storage addresses, the
// completion), the user's own list and space, pages, likes, comments, reports, removal. Each of the first demo
// games has screenshots over two pages and a few clips, by other players and by a deleted account; a test adds
// a player's own upload with a control. Seeded pictures are drawn; uploaded files are kept as sent.
import { createHmac, randomBytes, randomUUID } from "node:crypto";
import { ErrorHttp } from "./http.mjs";
import { JUEGOS_DEMO } from "./catalogoDemo.mjs";

export const POR_PAGINA = 8;
const MAXIMO_COMENTARIO = 1000;
const MINIMO_MOTIVO = 3;
const MAXIMO_MOTIVO = 500;
const TIPOS = ["captura", "clip"];
const ORDENES = ["recientes", "populares"];
const AUTORES = ["nadia", "tomi", "lu", null];
const VISIBILIDADES = ["publico", "amigos", "privado"];
const MAXIMO_TITULO = 100;
const JUEGO = /^[a-z0-9-]+$/;
// Each user's space in the community; a file is sent whole, so one is at most this.
export const LIMITE_ESPACIO = 2 * 1024 ** 3;
const MAXIMO_ARCHIVO = 512 * 1024 ** 2;
const CLAVE_FIRMA = randomBytes(32);
const COLORES = ["#2f8fd8", "#d8322f", "#2bd35b", "#f5b82e", "#9b5de5", "#00bbf9"];

// An SVG picture per media: a coloured field with the media's number, so each card looks different.
function dibujo(indice, ancho, alto) {
  const color = COLORES[indice % COLORES.length];
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${ancho}" height="${alto}" viewBox="0 0 ${ancho} ${alto}">
<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="${color}"/><stop offset="1" stop-color="#0b1620"/></linearGradient></defs>
<rect width="100%" height="100%" fill="url(#g)"/>
<circle cx="${ancho * 0.75}" cy="${alto * 0.3}" r="${alto * 0.12}" fill="#ffffff55"/>
<path d="M0 ${alto} L${ancho * 0.35} ${alto * 0.45} L${ancho * 0.6} ${alto * 0.8} L${ancho * 0.8} ${alto * 0.6} L${ancho} ${alto} Z" fill="#00000066"/>
<text x="24" y="${alto - 24}" font-family="sans-serif" font-size="${alto / 8}" fill="#fff">#${indice + 1}</text>
</svg>`;
}

export function registrarMedios(enrutador, estado, _comunidad, relaciones) {
  const { comunidadEncendida, usuarioPorId, sonAmigos } = relaciones;
  // id -> {id, juego, tipo, titulo, autorId|null, autorNombre|null, creado, duracionMs, indice, megusta:Set,
    // and for an upload: visibilidad, bytes, miniaturaBytes, ancho, alto, subida {archivo, miniatura: whether
  // stored}, completo}
  const medios = new Map();
  const comentarios = new Map(); // id -> {id, medioId, autorId|null, autorNombre|null, texto, oculto, creado}
  const reportes = [];
  let indices = 0;
  estado.persistencia.registrar("medios", {
    medios,
    comentarios,
    reportes,
    get indices() {
      return indices;
    },
    set indices(n) {
      indices = n;
    },
  });

  function agregar({ juego, tipo, titulo = "", autorId = null, autorNombre = null, hace = 0, duracionMs, ...subida }) {
    const m = {
      completo: true,
      visibilidad: "publico",
      ...subida,
      id: randomUUID(),
      juego,
      tipo,
      titulo,
      autorId,
      autorNombre,
      creado: estado.ahora() - hace,
      duracionMs: tipo === "clip" ? (duracionMs ?? 12_000) : undefined,
      indice: indices++,
      megusta: new Set(),
      likesSembrados: 0,
    };
    medios.set(m.id, m);
    return m;
  }

  function comentar(medio, { autorId = null, autorNombre = null, texto, oculto = false, hace = 0 }) {
    const c = {
      id: randomUUID(),
      medioId: medio.id,
      autorId,
      autorNombre,
      texto,
      oculto,
      creado: estado.ahora() - hace,
    };
    comentarios.set(c.id, c);
    return c;
  }

  // Seeded: the first three games, 10 screenshots (two pages) and 3 clips each.
  for (const [n, juego] of JUEGOS_DEMO.slice(0, 3).entries()) {
    for (let i = 0; i < 10; i++) {
      const m = agregar({
        juego: juego.slug,
        tipo: "captura",
        titulo: i % 3 === 2 ? "" : `${juego.title} ${i + 1}`,
        autorNombre: AUTORES[i % AUTORES.length],
        hace: (i + 1) * 3_600_000,
      });
      m.likesSembrados = (i * 7 + n) % 11;
      if (i === 0) {
        comentar(m, { autorNombre: "tomi", texto: "¡Qué buena vista!", hace: 1_000 });
        comentar(m, { autorNombre: "lu", texto: "spam spam", oculto: true, hace: 900 });
        comentar(m, { autorNombre: null, texto: "Esta cuenta ya no existe.", hace: 800 });
      }
    }
    for (let i = 0; i < 3; i++) {
      agregar({
        juego: juego.slug,
        tipo: "clip",
        titulo: i === 1 ? "" : `Jugada ${i + 1}`,
        autorNombre: AUTORES[(i + 1) % AUTORES.length],
        hace: (i + 1) * 5_400_000,
        duracionMs: 9_000 + i * 14_500,
      });
    }
  }

  const base = (pedido) => `http://${pedido.cabeceras.host}`;
  const extension = (m, mini) => {
    if (m.subida) return mini || m.tipo === "captura" ? "jpg" : "mp4";
    return m.tipo === "clip" && !mini ? "webm" : "svg";
  };
  const archivoDe = (pedido, m, mini) => `${base(pedido)}/almacen-medios/${m.id}${mini ? ".mini" : ""}.${extension(m, mini)}`;
  const claveArchivo = (m, mini) => `medios/${m.id}${mini ? ".mini" : ""}`;

  // Who sees a media: everyone its public ones, the author's friends those for friends, the author all.
  const ve = (u, m) =>
    m.completo &&
    (m.visibilidad === "publico" || m.autorId === u.id || (m.visibilidad === "amigos" && sonAmigos(u.id, m.autorId)));
  const firmar = (clave) => createHmac("sha256", CLAVE_FIRMA).update(clave).digest("hex");
  const direccionSubida = (pedido, m, mini) => {
    const clave = `${m.id}${mini ? ".mini" : ""}`;
    return `${base(pedido)}/almacen-medios/subidas/${clave}?firma=${firmar(clave)}`;
  };
  // An upload takes space once completed: one that failed halfway (the launcher undoes nothing) takes none.
  const usadoPor = (u) =>
    [...medios.values()]
      .filter((m) => m.autorId === u.id && m.subida && m.completo)
      .reduce((suma, m) => suma + m.bytes + m.miniaturaBytes, 0);
  const cabe = (u, bytes) => {
    if (usadoPor(u) + bytes > LIMITE_ESPACIO) {
      throw new ErrorHttp(413, "sin_espacio", "No te queda espacio en la comunidad: quitá algo que subiste.");
    }
  };

  function nombreDe(autorId, autorNombre) {
    if (autorId) return usuarioPorId(autorId)?.username ?? null;
    return autorNombre;
  }
  function autorDe(pedido, autorId, autorNombre) {
    const usuario = nombreDe(autorId, autorNombre);
    if (!usuario) return null;
    return { usuario, avatar: { url64: `${base(pedido)}/almacen-medios/avatar-${usuario}.svg` } };
  }
  const cuantosMeGusta = (m) => m.likesSembrados + m.megusta.size;
  const visiblesDe = (m) => [...comentarios.values()].filter((c) => c.medioId === m.id);

  function resumen(pedido, m) {
    return {
      id: m.id,
      tipo: m.tipo,
      titulo: m.titulo,
      miniatura: archivoDe(pedido, m, true),
      ...(m.tipo === "clip" ? { duracionMs: m.duracionMs } : {}),
      autor: autorDe(pedido, m.autorId, m.autorNombre),
      meGusta: cuantosMeGusta(m),
      comentarios: visiblesDe(m).length,
      creado: new Date(m.creado).toISOString(),
    };
  }

  function medioDe(id, u) {
    const m = medios.get(id);
    if (!m || (u && !ve(u, m))) throw new ErrorHttp(404, "sin_medio", "Ese contenido ya no existe.");
    return m;
  }
  function comentarioDe(id) {
    const c = comentarios.get(id);
    if (!c) throw new ErrorHttp(404, "sin_comentario", "Ese comentario ya no existe.");
    return c;
  }
  const esDueno = (u, m) => m.autorId === u.id;
  const puedeBorrar = (u, c) => c.autorId === u.id || esDueno(u, medios.get(c.medioId)) || u.role === "admin";

  function motivoDe(cuerpo) {
    const motivo = typeof cuerpo.motivo === "string" ? cuerpo.motivo : "";
    const largo = motivo.trim().length;
    if (largo < MINIMO_MOTIVO || largo > MAXIMO_MOTIVO) {
      throw new ErrorHttp(400, "motivo", "Contanos en pocas palabras qué pasa.");
    }
    return motivo;
  }

  enrutador.ruta("GET", "/medios", (pedido) => {
    const u = comunidadEncendida(pedido);
    const juego = pedido.consulta.get("juego") ?? "";
    const tipo = pedido.consulta.get("tipo");
    const orden = pedido.consulta.get("orden");
    const pagina = Number(pedido.consulta.get("pagina"));
    if (!TIPOS.includes(tipo) || !ORDENES.includes(orden) || !Number.isInteger(pagina) || pagina < 1) {
      throw new ErrorHttp(400, "consulta", "Pedido de galería inválido.");
    }
    const lista = [...medios.values()]
      .filter((m) => m.juego === juego && m.tipo === tipo && ve(u, m))
      .sort((a, b) =>
        orden === "populares" ? cuantosMeGusta(b) - cuantosMeGusta(a) || b.creado - a.creado : b.creado - a.creado,
      );
    const paginas = Math.max(1, Math.ceil(lista.length / POR_PAGINA));
    return {
      medios: lista.slice((pagina - 1) * POR_PAGINA, pagina * POR_PAGINA).map((m) => resumen(pedido, m)),
      paginas,
    };
  });

  // ---- uploads: the record first, then both files to their signed addresses, then the completion ----

  enrutador.ruta("POST", "/medios/subida", (pedido) => {
    const u = comunidadEncendida(pedido);
    const c = pedido.cuerpo;
    if (typeof c.juego !== "string" || !JUEGO.test(c.juego)) throw new ErrorHttp(400, "juego", "Falta el juego.");
    if (!TIPOS.includes(c.tipo)) throw new ErrorHttp(400, "tipo", "Tipo de contenido desconocido.");
    const entero = (v, minimo) => Number.isInteger(v) && v >= minimo;
    if (!entero(c.bytes, 1) || !entero(c.miniaturaBytes, 1) || c.bytes > MAXIMO_ARCHIVO) {
      throw new ErrorHttp(400, "tamano", "El tamaño del archivo no es válido.");
    }
    if (!entero(c.ancho, 0) || !entero(c.alto, 0)) throw new ErrorHttp(400, "medidas", "Las medidas no son válidas.");
    if (c.tipo === "clip" && !entero(c.duracionMs, 1)) throw new ErrorHttp(400, "duracion", "Falta la duración del clip.");
    const titulo = c.titulo === undefined ? "" : c.titulo;
    if (typeof titulo !== "string" || titulo.length > MAXIMO_TITULO) {
      throw new ErrorHttp(400, "titulo", `Un título tiene hasta ${MAXIMO_TITULO} caracteres.`);
    }
    if (!VISIBILIDADES.includes(c.visibilidad)) throw new ErrorHttp(400, "visibilidad", "Visibilidad desconocida.");
    cabe(u, c.bytes + c.miniaturaBytes);
    const m = agregar({
      juego: c.juego,
      tipo: c.tipo,
      titulo: titulo.trim(),
      autorId: u.id,
      duracionMs: c.duracionMs,
      completo: false,
      visibilidad: c.visibilidad,
      bytes: c.bytes,
      miniaturaBytes: c.miniaturaBytes,
      ancho: c.ancho,
      alto: c.alto,
      subida: { archivo: null, miniatura: null },
    });
    return { id: m.id, subida: { url: direccionSubida(pedido, m, false) }, miniatura: { url: direccionSubida(pedido, m, true) } };
  });

  // The storage's side of a signed address: the file as announced, served back as what the shell sends (a JPEG
  // picture, an MP4 clip) whatever type the sender claimed.
  enrutador.ruta(
    "PUT",
    "/almacen-medios/subidas/:clave",
    (pedido) => {
      const { clave } = pedido.params;
      if (firmar(clave) !== String(pedido.consulta.get("firma") ?? "")) throw new ErrorHttp(403, "firma", "Firma inválida.");
      const mini = clave.endsWith(".mini");
      const m = medios.get(clave.replace(/\.mini$/, ""));
      if (!m?.subida || m.completo) throw new ErrorHttp(404, "sin_subida", "No existe esa subida.");
      if (pedido.bruto.length !== (mini ? m.miniaturaBytes : m.bytes)) {
        throw new ErrorHttp(400, "tamano", "El tamaño no es el anunciado.");
      }
      estado.archivos.poner(claveArchivo(m, mini), pedido.bruto);
      m.subida[mini ? "miniatura" : "archivo"] = true;
    },
    { limiteCuerpo: MAXIMO_ARCHIVO },
  );

  enrutador.ruta("POST", "/medios/:id/completar", (pedido) => {
    const u = comunidadEncendida(pedido);
    const m = medios.get(pedido.params.id);
    if (!m?.subida || m.autorId !== u.id) throw new ErrorHttp(404, "sin_medio", "Ese contenido ya no existe.");
    if (!m.subida.archivo || !m.subida.miniatura) throw new ErrorHttp(409, "sin_archivos", "Los archivos todavía no se subieron.");
    if (!m.completo) {
      cabe(u, m.bytes + m.miniaturaBytes);
      m.completo = true;
      m.creado = estado.ahora();
    }
    return detalle(pedido, u, m);
  });

  enrutador.ruta("GET", "/medios/mios", (pedido) => {
    const u = comunidadEncendida(pedido);
    const mios = [...medios.values()]
      .filter((m) => m.autorId === u.id && m.completo)
      .sort((a, b) => b.creado - a.creado)
      .map((m) => ({ ...resumen(pedido, m), juego: m.juego, visibilidad: m.visibilidad }));
    return { medios: mios, usado: usadoPor(u), limite: LIMITE_ESPACIO };
  });

  function detalle(pedido, u, m) {
    return {
      ...resumen(pedido, m),
      archivo: archivoDe(pedido, m, false),
      yoMeGusta: m.megusta.has(u.id),
      mio: esDueno(u, m),
      comentariosLista: visiblesDe(m)
        .sort((a, b) => a.creado - b.creado)
        .map((c) => ({
          id: c.id,
          autor: autorDe(pedido, c.autorId, c.autorNombre),
          creado: new Date(c.creado).toISOString(),
          oculto: c.oculto,
          mio: c.autorId === u.id,
          puedoBorrar: !c.oculto && puedeBorrar(u, c),
          texto: c.oculto ? "" : c.texto,
        })),
    };
  }

  enrutador.ruta("GET", "/medios/:id", (pedido) => {
    const u = comunidadEncendida(pedido);
    return detalle(pedido, u, medioDe(pedido.params.id, u));
  });

  const meGusta = (si) => (pedido) => {
    const u = comunidadEncendida(pedido);
    const m = medioDe(pedido.params.id, u);
    if (esDueno(u, m)) throw new ErrorHttp(403, "propio", "No podés darle me gusta a lo tuyo.");
    if (si) m.megusta.add(u.id);
    else m.megusta.delete(u.id);
    return { meGusta: cuantosMeGusta(m), yoMeGusta: m.megusta.has(u.id) };
  };
  enrutador.ruta("PUT", "/medios/:id/me-gusta", meGusta(true));
  enrutador.ruta("DELETE", "/medios/:id/me-gusta", meGusta(false));

  enrutador.ruta("POST", "/medios/:id/comentarios", (pedido) => {
    const u = comunidadEncendida(pedido);
    const m = medioDe(pedido.params.id, u);
    const texto = typeof pedido.cuerpo.texto === "string" ? pedido.cuerpo.texto : "";
    if (texto.trim() === "" || texto.length > MAXIMO_COMENTARIO) {
      throw new ErrorHttp(400, "texto", `Un comentario tiene de 1 a ${MAXIMO_COMENTARIO} caracteres.`);
    }
    const c = comentar(m, { autorId: u.id, texto });
    return { status: 201, cuerpo: { id: c.id } };
  });

  enrutador.ruta("DELETE", "/medios/comentarios/:id", (pedido) => {
    const u = comunidadEncendida(pedido);
    const c = comentarioDe(pedido.params.id);
    if (c.oculto || !puedeBorrar(u, c)) throw new ErrorHttp(403, "ajeno", "No podés borrar ese comentario.");
    comentarios.delete(c.id);
  });

  enrutador.ruta("POST", "/medios/:id/reportar", (pedido) => {
    const u = comunidadEncendida(pedido);
    const m = medioDe(pedido.params.id, u);
    if (esDueno(u, m)) throw new ErrorHttp(400, "propio", "No podés reportar lo tuyo.");
    reportes.push({ de: u.id, medio: m.id, motivo: motivoDe(pedido.cuerpo) });
    return { message: "Gracias: el equipo de Velquora lo va a revisar." };
  });

  enrutador.ruta("POST", "/medios/comentarios/:id/reportar", (pedido) => {
    const u = comunidadEncendida(pedido);
    const c = comentarioDe(pedido.params.id);
    if (c.oculto || !nombreDe(c.autorId, c.autorNombre)) {
      throw new ErrorHttp(400, "no_reportable", "Ese comentario no se puede reportar.");
    }
    reportes.push({ de: u.id, comentario: c.id, motivo: motivoDe(pedido.cuerpo) });
    return { message: "Gracias: el equipo de Velquora lo va a revisar." };
  });

  enrutador.ruta("DELETE", "/medios/:id", (pedido) => {
    const u = comunidadEncendida(pedido);
    const m = medioDe(pedido.params.id, u);
    if (!esDueno(u, m)) throw new ErrorHttp(403, "ajeno", "Solo podés quitar lo que subiste.");
    medios.delete(m.id);
    for (const c of visiblesDe(m)) comentarios.delete(c.id);
    if (m.subida) {
      estado.persistencia.despuesDeGuardar(() => {
        for (const mini of [false, true]) estado.archivos.quitar(claveArchivo(m, mini));
      });
    }
  });

  // The storage: uploaded files as sent; drawn pictures for the seeded thumbnails, screenshots and avatars (a
  // seeded clip's video is not kept).
  enrutador.ruta("GET", "/almacen-medios/:nombre", ({ params }) => {
    const avatar = /^avatar-(.+)\.svg$/.exec(params.nombre);
    if (avatar) {
      const n = [...avatar[1]].reduce((s, c) => s + c.charCodeAt(0), 0);
      return { status: 200, cuerpo: dibujo(n, 64, 64), cabeceras: { "Content-Type": "image/svg+xml" } };
    }
    const partes = /^([0-9a-f-]{36})(\.mini)?\.(svg|jpg|mp4)$/.exec(params.nombre);
    const m = partes && medios.get(partes[1]);
    if (!m || partes[3] !== extension(m, !!partes[2])) throw new ErrorHttp(404, "sin_archivo", "No existe.");
    if (m.subida) {
      const datos = m.completo && estado.archivos.leer(claveArchivo(m, !!partes[2]));
      if (!datos) throw new ErrorHttp(404, "sin_archivo", "No existe.");
      const tipo = partes[3] === "mp4" ? "video/mp4" : "image/jpeg";
      return { status: 200, cuerpo: datos, cabeceras: { "Content-Type": tipo } };
    }
    const [ancho, alto] = partes[2] ? [480, 270] : [1280, 720];
    return { status: 200, cuerpo: dibujo(m.indice, ancho, alto), cabeceras: { "Content-Type": "image/svg+xml" } };
  });

  const control = {
    /** A public upload of the player's own; answers its id. */
    mediosSubido(email, { juego, tipo = "captura", titulo = "" }) {
      const u = estado.usuarioPorEmail(email);
      if (!u) throw new ErrorHttp(404, "sin_usuario", `No hay cuenta ${email}.`);
      return agregar({ juego, tipo, titulo, autorId: u.id }).id;
    },
    /** A comment by a player on a media. */
    mediosComentar(email, medioId, texto) {
      const u = estado.usuarioPorEmail(email);
      return comentar(medioDe(medioId), { autorId: u?.id ?? null, texto }).id;
    },
    mediosReportes: () => reportes.map((r) => ({ ...r })),
    mediosDe: (juego, tipo) =>
      [...medios.values()].filter((m) => m.juego === juego && (!tipo || m.tipo === tipo)).map((m) => m.id),
  };
  return { control };
}
