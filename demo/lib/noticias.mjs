// News stories with their likes, comments and comment reports. Stories are seeded newest first, some beyond
// the front page's 60; pictures are drawn here and served from this platform's own address.
import { randomUUID } from "node:crypto";
import { ErrorHttp } from "./http.mjs";

const HORA = 3_600_000;
const MAXIMO_COMENTARIO = 1000;
const MAXIMO_LISTA = 60;
const MENCION = /(?:^|[^\w@])@([A-Za-z0-9_]{3,32})\b/g;

const JUEGOS = {
  "sendero-helado": { slug: "sendero-helado", nombre: "Sendero Helado", color: "#2f8fd8" },
  "forja-de-brasas": { slug: "forja-de-brasas", nombre: "Forja de Brasas", color: "#d8632f" },
};

// Each seed: [id, game slug or null, release, tag, hours ago, headline, text, English headline and text?, own picture?]
const SEMILLAS = [
  [
    "bienvenida-invierno",
    null,
    false,
    "evento",
    2,
    "Llega el invierno a Velquora",
    "Durante diciembre la tienda se viste de nieve y cada semana hay algo nuevo para descubrir.\nPasá por la comunidad.\n\nLos jams de fin de año abren sus votaciones el lunes.\n\nGracias por jugar con nosotros.",
    [
      "Winter arrives at Velquora",
      "All December long the store dresses in snow and every week brings something new.\nDrop by the community.\n\nThe year-end jams open their votes on Monday.\n\nThanks for playing with us.",
    ],
    "propia",
  ],
  [
    "forja-1-2",
    "forja-de-brasas",
    true,
    "actualizacion",
    5,
    "Forja de Brasas 1.2 ya está disponible",
    "La versión 1.2 trae dos armas legendarias nuevas y un horno que no se apaga.\n\nLas partidas guardadas siguen funcionando.",
    [
      "Forja de Brasas 1.2 is out",
      "Version 1.2 brings two new legendary weapons and a furnace that never goes out.\n\nSaved games keep working.",
    ],
    null,
  ],
  [
    "sendero-parche",
    "sendero-helado",
    false,
    "actualizacion",
    30,
    "Un parche para el paso de montaña",
    "Corregimos el logro que no aparecía al cruzar de noche.\n\nGracias a quienes lo reportaron.",
    null,
    "http",
  ],
  [
    "mantenimiento",
    null,
    false,
    "anuncio",
    54,
    "Mantenimiento programado del jueves",
    "El jueves de 3 a 4 (hora de Buenos Aires) la tienda puede tardar en responder.",
    ["Scheduled maintenance on Thursday", "On Thursday from 3 to 4 (Buenos Aires time) the store may be slow to answer."],
    null,
  ],
];

function sembrar(ahora) {
  const notas = SEMILLAS.map(([id, slug, lanzamiento, etiqueta, horas, titulo, texto, ingles, foto]) => ({
    id,
    slug,
    lanzamiento,
    etiqueta,
    fecha: new Date(ahora - horas * HORA).toISOString(),
    titulo,
    texto,
    ...(ingles ? { tituloEn: ingles[0], textoEn: ingles[1] } : {}),
    foto,
  }));
  for (let i = 0; i < 60; i++) {
    notas.push({
      id: `archivo-${i + 1}`,
      slug: i % 2 ? "sendero-helado" : null,
      lanzamiento: false,
      etiqueta: ["anuncio", "evento", "nuevo"][i % 3],
      fecha: new Date(ahora - (72 + i * 24) * HORA).toISOString(),
      titulo: `Archivo de novedades n.º ${i + 1}`,
      texto: `Una nota más antigua del archivo, la número ${i + 1}.`,
      foto: null,
    });
  }
  return notas;
}

// A story's own picture in another shape than the usual 960 × 540: a wide banner or a tall portrait.
const FORMAS_FOTO = { ancha: [1920, 620], alta: [600, 900] };

const svgFoto = (color, texto, [ancho, alto] = [960, 540]) =>
  `<svg xmlns="http://www.w3.org/2000/svg" width="${ancho}" height="${alto}" viewBox="0 0 960 540"` +
  ` preserveAspectRatio="none">` +
  `<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="${color}"/>` +
  `<stop offset="1" stop-color="#0b1620"/></linearGradient></defs><rect width="960" height="540" fill="url(#g)"/>` +
  `<circle cx="760" cy="140" r="70" fill="#ffffff" fill-opacity=".25"/>` +
  `<text x="60" y="470" font-family="sans-serif" font-size="54" fill="#fff" fill-opacity=".85">${texto}</text></svg>`;

export function registrarNoticias(enrutador, estado, _comunidad, relaciones) {
  let notas;
  let meGustas; // story id -> Set of user ids
  let comentarios; // story id -> comments, oldest first
  let reportes;

  // The seeded stories, no likes, no reports, and two seeded comments on the newest story: one by the
  // team, one hidden by moderation, one from a deleted account.
  function reiniciar() {
    notas = sembrar(estado.ahora());
    meGustas = new Map();
    reportes = [];
    const hace = (minutos) => new Date(estado.ahora() - minutos * 60_000).toISOString();
    comentarios = new Map([
      [
        "bienvenida-invierno",
        [
          {
            id: randomUUID(),
            autorId: null,
            autorFijo: { id: "equipo-velquora", usuario: "equipo", rol: "admin" },
            creado: hace(180),
            oculto: false,
            texto: "¡Que lo disfruten!",
          },
          { id: randomUUID(), autorId: null, creado: hace(90), oculto: true, texto: "spam" },
          { id: randomUUID(), autorId: null, creado: hace(60), oculto: false, texto: "Qué lindo." },
        ],
      ],
    ]);
  }
  reiniciar();

  const base = (pedido) => `http://${pedido.cabeceras.host}`;
  const esModerador = (u) => u.role === "admin" || u.role === "moderador";

  function notaPublica(n, pedido) {
    const juego = n.slug ? JUEGOS[n.slug] : null;
    const foto = (nombre) => `${base(pedido)}/noticias-fotos/${encodeURIComponent(nombre)}`;
    return {
      id: n.id,
      titulo: n.titulo,
      ...(n.tituloEn ? { tituloEn: n.tituloEn, textoEn: n.textoEn } : {}),
      texto: n.texto,
      ...(n.foto === "propia" ? { imagen: foto(n.id) } : {}),
      ...(FORMAS_FOTO[n.foto] ? { imagen: `${foto(n.id)}?forma=${n.foto}` } : {}),
      ...(n.foto === "http" ? { imagen: `http://cdn.velquora.example/${n.id}.png` } : {}),
      juego: juego ? { slug: juego.slug, nombre: juego.nombre, banner: foto(juego.slug), capsula: "", portada: "" } : null,
      lanzamiento: n.lanzamiento,
      etiqueta: n.etiqueta,
      fecha: n.fecha,
      meGusta: meGustas.get(n.id)?.size ?? 0,
      comentarios: (comentarios.get(n.id) ?? []).length,
    };
  }

  function notaDe(id) {
    const n = notas.find((x) => x.id === id);
    if (!n) throw new ErrorHttp(404, "sin_noticia", "Esa noticia no existe.");
    return n;
  }

  function comentarioDe(id) {
    for (const [notaId, lista] of comentarios) {
      const c = lista.find((x) => x.id === id);
      if (c) return { notaId, lista, c };
    }
    throw new ErrorHttp(404, "sin_comentario", "Ese comentario no existe.");
  }

  function puedeReaccionar(u) {
    if (!relaciones.puedeChatear(u)) {
      throw new ErrorHttp(403, "sin_permiso", "Confirmá tu email y revisá que tu cuenta no esté suspendida.");
    }
  }

  function autorPublico(c) {
    if (c.autorFijo) return c.autorFijo;
    const u = c.autorId ? relaciones.usuarioPorId(c.autorId) : null;
    if (!u) return null;
    return { id: u.id, usuario: u.username, avatar: u.avatar ?? null, rol: u.role };
  }

  enrutador.ruta("GET", "/noticias-fotos/:nombre", (pedido) => {
    const nombre = pedido.params.nombre;
    const juego = JUEGOS[nombre];
    const nota = notas.find((n) => n.id === nombre);
    if (!juego && !nota) throw new ErrorHttp(404, "sin_foto", "No hay foto.");
    return {
      status: 200,
      cuerpo: svgFoto(
        juego?.color ?? "#7a4fd8",
        juego?.nombre ?? "Velquora",
        FORMAS_FOTO[pedido.consulta.get("forma")],
      ),
      cabeceras: { "Content-Type": "image/svg+xml" },
    };
  });

  enrutador.ruta("GET", "/noticias", (pedido) => {
    relaciones.comunidadEncendida(pedido);
    const limite = Number(pedido.consulta.get("limite") ?? MAXIMO_LISTA);
    if (!Number.isInteger(limite) || limite < 1) throw new ErrorHttp(400, "limite_invalido", "El límite no es válido.");
    return notas.slice(0, Math.min(limite, MAXIMO_LISTA)).map((n) => notaPublica(n, pedido));
  });

  enrutador.ruta("GET", "/noticias/:id", (pedido) => {
    relaciones.comunidadEncendida(pedido);
    return notaPublica(notaDe(pedido.params.id), pedido);
  });

  enrutador.ruta("GET", "/noticias/:id/comunidad", (pedido) => {
    const u = relaciones.comunidadEncendida(pedido);
    const n = notaDe(pedido.params.id);
    const lista = comentarios.get(n.id) ?? [];
    const gustan = meGustas.get(n.id) ?? new Set();
    return {
      meGusta: gustan.size,
      yoMeGusta: gustan.has(u.id),
      comentarios: lista.length,
      lista: lista.map((c) => ({
        id: c.id,
        autor: autorPublico(c),
        creado: c.creado,
        oculto: c.oculto,
        mio: c.autorId === u.id,
        puedoBorrar: c.autorId === u.id || esModerador(u),
        texto: c.oculto ? "" : c.texto,
      })),
    };
  });

  const meGusta = (on) => (pedido) => {
    const u = relaciones.comunidadEncendida(pedido);
    const n = notaDe(pedido.params.id);
    puedeReaccionar(u);
    const gustan = meGustas.get(n.id) ?? new Set();
    meGustas.set(n.id, gustan);
    if (on) gustan.add(u.id);
    else gustan.delete(u.id);
    return { meGusta: gustan.size, yoMeGusta: on };
  };
  enrutador.ruta("PUT", "/noticias/:id/me-gusta", meGusta(true));
  enrutador.ruta("DELETE", "/noticias/:id/me-gusta", meGusta(false));

  enrutador.ruta("POST", "/noticias/:id/comentarios", (pedido) => {
    const u = relaciones.comunidadEncendida(pedido);
    const n = notaDe(pedido.params.id);
    puedeReaccionar(u);
    const texto = pedido.cuerpo?.texto;
    if (typeof texto !== "string" || texto.trim() === "") {
      throw new ErrorHttp(400, "texto_vacio", "El comentario está vacío.");
    }
    if (texto.length > MAXIMO_COMENTARIO) throw new ErrorHttp(400, "texto_largo", "El comentario es muy largo.");
    const c = { id: randomUUID(), autorId: u.id, creado: new Date(estado.ahora()).toISOString(), oculto: false, texto };
    comentarios.set(n.id, [...(comentarios.get(n.id) ?? []), c]);
    // A mentioned friend hears of it; anyone else's name is only text.
    const avisados = new Set();
    for (const [, nombre] of texto.matchAll(MENCION)) {
      const otro = [...estado.usuarios.values()].find((x) => x.username.toLowerCase() === nombre.toLowerCase());
      if (!otro || otro.id === u.id || avisados.has(otro.id) || !relaciones.sonAmigos(u.id, otro.id)) continue;
      avisados.add(otro.id);
      relaciones.notificar(otro.id, {
        tipo: "mencion",
        datos: { de: u.username, deId: u.id, noticiaId: n.id, titulo: n.titulo, ...(n.tituloEn ? { tituloEn: n.tituloEn } : {}) },
      });
    }
    return { status: 201, cuerpo: { id: c.id } };
  });

  enrutador.ruta("DELETE", "/noticias/comentarios/:id", (pedido) => {
    const u = relaciones.comunidadEncendida(pedido);
    const { notaId, lista, c } = comentarioDe(pedido.params.id);
    if (c.autorId === u.id) {
      comentarios.set(
        notaId,
        lista.filter((x) => x !== c),
      );
    } else if (esModerador(u)) {
      c.oculto = true;
    } else {
      throw new ErrorHttp(403, "sin_permiso", "No podés borrar ese comentario.");
    }
    return undefined;
  });

  enrutador.ruta("POST", "/noticias/comentarios/:id/reportar", (pedido) => {
    const u = relaciones.comunidadEncendida(pedido);
    const { notaId, c } = comentarioDe(pedido.params.id);
    const motivo = pedido.cuerpo?.motivo;
    if (typeof motivo !== "string" || motivo.trim().length < 3 || motivo.length > 500) {
      throw new ErrorHttp(400, "motivo_invalido", "Contanos el motivo (de 3 a 500 caracteres).");
    }
    if (c.autorId === u.id) throw new ErrorHttp(400, "propio", "No podés reportar tu propio comentario.");
    reportes.push({ de: u.id, comentarioId: c.id, notaId, motivo });
    return { message: "Gracias, lo vamos a revisar." };
  });

  return {
    control: {
      /**
       * Replaces the stories (newest first): [{id, slug?, lanzamiento?, etiqueta?, titulo, texto?, horas?, foto?}],
       * `foto` "propia" (a picture of its own, 960 × 540), "ancha" or "alta" (of its own, in that shape), "http";
       * without a list, back to the seeded stories with no likes, comments or reports but the seeded ones.
       */
      noticiasSembrar(lista) {
        if (!lista) return reiniciar();
        notas = lista.map((n, i) => ({
          id: n.id,
          slug: n.slug ?? null,
          lanzamiento: n.lanzamiento ?? false,
          etiqueta: n.etiqueta ?? "anuncio",
          fecha: new Date(estado.ahora() - (n.horas ?? i + 1) * HORA).toISOString(),
          titulo: n.titulo,
          texto: n.texto ?? "",
          foto: n.foto ?? null,
        }));
      },
      noticiasComentarios: (id) => comentarios.get(id) ?? [],
      noticiasReportes: () => reportes,
      /** A comment written by the user with that id (null: a deleted account). */
      noticiasComentar(notaId, autorId, texto) {
        notaDe(notaId);
        const c = { id: randomUUID(), autorId, creado: new Date(estado.ahora()).toISOString(), oculto: false, texto };
        comentarios.set(notaId, [...(comentarios.get(notaId) ?? []), c]);
        return c.id;
      },
    },
  };
}
