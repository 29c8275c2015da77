// The forums: the platform's and each game's, threads, replies, helpful marks, moderation, reports, unread replies.
import { ErrorHttp } from "./http.mjs";

const POR_PAGINA_HILOS = 20;
const POR_PAGINA_PUBLICACIONES = 20;
const EDITABLE_MS = 30 * 60_000;
const MINUTO = 60_000;

const SECCIONES_VELQUORA = [
  { id: "anuncios", nombre: "Anuncios", nombreEn: "Announcements", soloAdmin: true },
  { id: "general", nombre: "General", nombreEn: "General", soloAdmin: false },
  { id: "ayuda", nombre: "Ayuda", nombreEn: "Help", soloAdmin: false },
];
const SECCIONES_JUEGO = [
  { id: "general", nombre: "General", nombreEn: "General", soloAdmin: false },
  { id: "errores", nombre: "Errores", nombreEn: "Bugs", soloAdmin: false },
];

// Authors of the seeded threads: accounts of the platform's team and a studio, and one that was deleted (null).
const AUTORES = {
  equipo: { id: "autor-equipo", usuario: "equipo_velquora", rol: "admin" },
  estudio: { id: "autor-estudio", usuario: "estudio_brasas", rol: "dev" },
  lector: { id: "autor-lector", usuario: "lectora_nieve", rol: "usuario" },
};

const largo = (v) => (typeof v === "string" ? v.trim().length : 0);

export function registrarForos(enrutador, estado, comunidad, relaciones) {
  const foros = new Map();
  const hilos = new Map();
  const publicaciones = new Map();
  const sinLeer = new Map(); // user id -> Set of thread ids with replies not yet read
  const reportes = [];
  let siguiente = 1;
  estado.persistencia.registrar("foros", {
    foros,
    hilos,
    publicaciones,
    sinLeer,
    reportes,
    get siguiente() {
      return siguiente;
    },
    set siguiente(n) {
      siguiente = n;
    },
  });
  const nuevoId = (prefijo) => `${prefijo}-${siguiente++}`;
  const hace = (minutos) => new Date(estado.ahora() - minutos * MINUTO).toISOString();

  for (const foro of [
    { id: "velquora", nombre: "Foro de Velquora", nombreEn: "Velquora forum", secciones: SECCIONES_VELQUORA },
    { id: "id-sendero-helado", nombre: "Sendero Helado", nombreEn: "Frozen Trail", secciones: SECCIONES_JUEGO },
    { id: "id-forja-de-brasas", nombre: "Forja de Brasas", secciones: SECCIONES_JUEGO },
  ])
    foros.set(foro.id, foro);

  function sembrarPublicacion(hilo, { autor = null, texto, minutos, oculta = false, citaId = null }) {
    const p = { id: nuevoId("pub"), hiloId: hilo.id, autor, texto, creado: hace(minutos), editado: false, oculta, citaId, meSirve: new Set() };
    publicaciones.set(p.id, p);
    hilo.publicaciones.push(p.id);
    return p;
  }
  function sembrarHilo({ id, foroId, seccion, titulo, autor, minutos, fijado = false, cerrado = false, texto }) {
    const hilo = { id: id ?? nuevoId("hilo"), foroId, seccion, titulo, fijado, cerrado, publicaciones: [] };
    hilos.set(hilo.id, hilo);
    sembrarPublicacion(hilo, { autor, texto, minutos });
    return hilo;
  }

  sembrarHilo({
    id: "hilo-bienvenida",
    foroId: "velquora",
    seccion: "anuncios",
    titulo: "Bienvenidos al foro de Velquora",
    autor: AUTORES.equipo,
    minutos: 60 * 24 * 10,
    fijado: true,
    texto: "Este es el lugar para hablar de la **plataforma**. Leé las [reglas](https://velquoragames.com/reglas) antes de publicar.",
  });
  sembrarHilo({
    id: "hilo-cerrado",
    foroId: "velquora",
    seccion: "general",
    titulo: "Sorteo de noviembre (terminado)",
    autor: AUTORES.equipo,
    minutos: 60 * 24 * 30,
    cerrado: true,
    texto: "El sorteo terminó. ¡Gracias a todos!",
  });
  const discusion = sembrarHilo({
    id: "hilo-discusion",
    foroId: "velquora",
    seccion: "ayuda",
    titulo: "El lanzador no encuentra mi biblioteca",
    autor: AUTORES.lector,
    minutos: 300,
    texto: "Moví la carpeta de juegos y ahora la biblioteca aparece vacía. ¿Alguna idea?",
  });
  const oculta = sembrarPublicacion(discusion, { autor: AUTORES.lector, texto: "Comprá seguidores acá", minutos: 200, oculta: true });
  sembrarPublicacion(discusion, { autor: null, texto: "A mí me pasó lo mismo: elegí la carpeta otra vez en Ajustes.", minutos: 150 });
  sembrarPublicacion(discusion, { autor: AUTORES.estudio, texto: "Eso que citás no tiene nada que ver.", minutos: 100, citaId: oculta.id });
  const largoHilo = sembrarHilo({
    id: "hilo-largo",
    foroId: "velquora",
    seccion: "general",
    titulo: "Contá a qué estás jugando",
    autor: AUTORES.lector,
    minutos: 60 * 24 * 3,
    texto: "Un hilo para contar qué jugamos esta semana.",
  });
  for (let i = 1; i <= 500; i++)
    sembrarPublicacion(largoHilo, {
      autor: i % 7 === 0 ? AUTORES.estudio : AUTORES.lector,
      texto: `Respuesta número ${i}: sigo con *Sendero Helado*, voy por el paso ${i}.`,
      minutos: 60 * 24 * 3 - i * 5,
    });
  sembrarHilo({
    id: "hilo-paso",
    foroId: "id-sendero-helado",
    seccion: "general",
    titulo: "¿Cuánto dura el paso de montaña?",
    autor: AUTORES.lector,
    minutos: 90,
    texto: "Me llevó una hora, ¿es normal?",
  });
  sembrarHilo({
    id: "hilo-forja",
    foroId: "id-forja-de-brasas",
    seccion: "errores",
    titulo: "La forja se apaga sola",
    autor: AUTORES.estudio,
    minutos: 45,
    texto: "Estamos investigando este error.",
  });

  const foroDe = (id) => {
    const foro = foros.get(id);
    if (!foro) throw new ErrorHttp(404, "sin_foro", "Ese foro no existe.");
    return foro;
  };
  const hiloDe = (id) => {
    const hilo = hilos.get(id);
    if (!hilo) throw new ErrorHttp(404, "sin_hilo", "Ese hilo no existe.");
    return hilo;
  };
  const publicacionDe = (id) => {
    const p = publicaciones.get(id);
    if (!p || !hilos.has(p.hiloId)) throw new ErrorHttp(404, "sin_publicacion", "Esa publicación no existe.");
    return p;
  };

  const moderador = (u) => u.role === "admin";
  const publicarDe = (u) => (!u.emailVerified ? "email_sin_verificar" : !relaciones.puedeChatear(u) ? "suspendido" : "si");
  const autorDe = (u) => ({
    id: u.id,
    usuario: u.username,
    ...(u.avatar && typeof u.avatar === "object" ? { avatar: u.avatar } : {}),
    rol: u.role === "admin" ? "admin" : u.role,
  });
  // A seeded author is a record; a player's post keeps their id, and their account may be gone since.
  const autorPublico = (a) => {
    if (!a) return null;
    if (a.cuenta) {
      const u = relaciones.usuarioPorId(a.cuenta);
      return u ? autorDe(u) : null;
    }
    return { ...a };
  };
  const idAutor = (a) => a?.cuenta ?? a?.id ?? null;

  const textoDe = (ids) => ids.map((id) => publicaciones.get(id));
  const ultimaDe = (hilo) => publicaciones.get(hilo.publicaciones.at(-1)).creado;
  const meSirveDe = (hilo) => textoDe(hilo.publicaciones).reduce((n, p) => n + p.meSirve.size, 0);
  const puedoResponder = (u, hilo) => publicarDe(u) === "si" && (!hilo.cerrado || moderador(u));

  const foroPublico = (f) => ({ id: f.id, nombre: f.nombre, ...(f.nombreEn ? { nombreEn: f.nombreEn } : {}), secciones: f.secciones });
  const hilosDe = (foroId) => [...hilos.values()].filter((h) => h.foroId === foroId);

  enrutador.ruta("GET", "/foros", (pedido) => {
    relaciones.comunidadEncendida(pedido);
    return {
      foros: [...foros.values()].map((f) => {
        const propios = hilosDe(f.id);
        const ultima = propios.map(ultimaDe).sort().at(-1);
        return {
          id: f.id,
          nombre: f.nombre,
          ...(f.nombreEn ? { nombreEn: f.nombreEn } : {}),
          hilos: propios.length,
          ...(ultima ? { ultimaActividad: ultima } : {}),
        };
      }),
    };
  });

  enrutador.ruta("GET", "/foros/:id", (pedido) => {
    const u = relaciones.comunidadEncendida(pedido);
    const f = foroDe(pedido.params.id);
    return { ...foroPublico(f), publicar: publicarDe(u), puedoModerar: moderador(u) };
  });

  const fila = (h) => {
    const inicial = publicaciones.get(h.publicaciones[0]);
    return {
      id: h.id,
      titulo: h.titulo,
      fijado: h.fijado,
      cerrado: h.cerrado,
      seccion: h.seccion,
      autor: autorPublico(inicial.autor) && { usuario: autorPublico(inicial.autor).usuario },
      creado: inicial.creado,
      respuestas: h.publicaciones.length - 1,
      meSirve: meSirveDe(h),
      ultimaPublicacion: ultimaDe(h),
    };
  };

  enrutador.ruta("GET", "/foros/:id/hilos", (pedido) => {
    relaciones.comunidadEncendida(pedido);
    const f = foroDe(pedido.params.id);
    const c = pedido.consulta;
    const orden = c.get("orden") ?? "recientes";
    const seccion = c.get("seccion");
    const q = (c.get("q") ?? "").toLowerCase();
    let lista = hilosDe(f.id).map(fila);
    if (seccion) lista = lista.filter((h) => h.seccion === seccion);
    if (q) lista = lista.filter((h) => h.titulo.toLowerCase().includes(q));
    if (orden === "sin_respuesta") lista = lista.filter((h) => h.respuestas === 0);
    const clave = orden === "populares" ? (h) => h.meSirve * 1000 + h.respuestas : (h) => Date.parse(h.ultimaPublicacion);
    lista.sort((a, b) => Number(b.fijado) - Number(a.fijado) || clave(b) - clave(a));
    const paginas = Math.max(1, Math.ceil(lista.length / POR_PAGINA_HILOS));
    const pagina = Math.min(paginas, Math.max(1, Number.parseInt(c.get("pagina") ?? "1", 10) || 1));
    return { hilos: lista.slice((pagina - 1) * POR_PAGINA_HILOS, pagina * POR_PAGINA_HILOS), paginas };
  });

  function exigirPublicar(u) {
    const publicar = publicarDe(u);
    if (publicar === "email_sin_verificar") throw new ErrorHttp(403, "email_sin_verificar", "Confirmá tu email para publicar.");
    if (publicar !== "si") throw new ErrorHttp(403, "suspendido", "Tu cuenta está suspendida en la comunidad.");
  }
  function exigirTexto(texto) {
    const n = largo(texto);
    if (n < 2 || texto.length > 10_000) throw new ErrorHttp(400, "texto_invalido", "El texto debe tener entre 2 y 10.000 caracteres.");
  }

  enrutador.ruta("POST", "/foros/:id/hilos", (pedido) => {
    const u = relaciones.comunidadEncendida(pedido);
    const f = foroDe(pedido.params.id);
    exigirPublicar(u);
    const { seccion, titulo, texto } = pedido.cuerpo ?? {};
    const s = f.secciones.find((x) => x.id === seccion);
    if (!s || (s.soloAdmin && !moderador(u))) throw new ErrorHttp(400, "seccion_invalida", "Elegí una sección válida.");
    if (largo(titulo) < 3 || titulo.length > 120) throw new ErrorHttp(400, "titulo_invalido", "El título debe tener entre 3 y 120 caracteres.");
    exigirTexto(texto);
    const hilo = { id: nuevoId("hilo"), foroId: f.id, seccion, titulo, fijado: false, cerrado: false, publicaciones: [] };
    hilos.set(hilo.id, hilo);
    sembrarPublicacion(hilo, { autor: { cuenta: u.id }, texto, minutos: 0 });
    return { status: 201, cuerpo: { id: hilo.id } };
  });

  const publicacionPublica = (u, p) => {
    const cita = p.citaId ? publicaciones.get(p.citaId) : null;
    const propia = idAutor(p.autor) === u.id;
    const editableHasta = Date.parse(p.creado) + EDITABLE_MS;
    return {
      id: p.id,
      inicial: hilos.get(p.hiloId).publicaciones[0] === p.id,
      autor: autorPublico(p.autor),
      creado: p.creado,
      editado: p.editado,
      oculta: p.oculta,
      texto: p.oculta ? "" : p.texto,
      cita: cita ? { autor: autorPublico(cita.autor)?.usuario ?? null, extracto: cita.oculta ? null : cita.texto.slice(0, 300) } : null,
      meSirve: p.meSirve.size,
      yoMeSirve: p.meSirve.has(u.id),
      ...(propia && !p.oculta && estado.ahora() < editableHasta ? { editableHasta: new Date(editableHasta).toISOString() } : {}),
    };
  };

  enrutador.ruta("GET", "/hilos/:id", (pedido) => {
    const u = relaciones.comunidadEncendida(pedido);
    const h = hiloDe(pedido.params.id);
    const f = foroDe(h.foroId);
    const paginas = Math.max(1, Math.ceil(h.publicaciones.length / POR_PAGINA_PUBLICACIONES));
    const pagina = Math.min(paginas, Math.max(1, Number.parseInt(pedido.consulta.get("pagina") ?? "1", 10) || 1));
    sinLeer.get(u.id)?.delete(h.id);
    return {
      hilo: {
        id: h.id,
        titulo: h.titulo,
        foro: foroPublico(f),
        seccion: h.seccion,
        fijado: h.fijado,
        cerrado: h.cerrado,
        puedoModerar: moderador(u),
        puedoResponder: puedoResponder(u, h),
        respuestas: h.publicaciones.length - 1,
        meSirve: meSirveDe(h),
      },
      publicaciones: h.publicaciones
        .slice((pagina - 1) * POR_PAGINA_PUBLICACIONES, pagina * POR_PAGINA_PUBLICACIONES)
        .map((id) => publicacionPublica(u, publicaciones.get(id))),
      paginas,
    };
  });

  function responder(u, h, texto, citaId) {
    if (!puedoResponder(u, h)) {
      exigirPublicar(u);
      throw new ErrorHttp(403, "hilo_cerrado", "Este hilo está cerrado.");
    }
    exigirTexto(texto);
    if (citaId !== undefined && publicaciones.get(citaId)?.hiloId !== h.id)
      throw new ErrorHttp(400, "cita_invalida", "La publicación citada no es de este hilo.");
    sembrarPublicacion(h, { autor: { cuenta: u.id }, texto, minutos: 0, citaId: citaId ?? null });
    const autor = publicaciones.get(h.publicaciones[0]).autor;
    const autorId = autor?.cuenta;
    if (autorId && autorId !== u.id) {
      if (!sinLeer.has(autorId)) sinLeer.set(autorId, new Set());
      sinLeer.get(autorId).add(h.id);
      comunidad.mandar(autorId, { tipo: "foro", hiloId: h.id, de: u.username, titulo: h.titulo });
      relaciones.notificar(autorId, {
        tipo: "foro_respuesta",
        texto: `${u.username} respondió en «${h.titulo}».`,
        datos: { hiloId: h.id },
      });
    }
    return Math.ceil(h.publicaciones.length / POR_PAGINA_PUBLICACIONES);
  }

  enrutador.ruta("POST", "/hilos/:id/respuestas", (pedido) => {
    const u = relaciones.comunidadEncendida(pedido);
    const h = hiloDe(pedido.params.id);
    const { texto, citaId } = pedido.cuerpo ?? {};
    return { status: 201, cuerpo: { pagina: responder(u, h, texto, citaId) } };
  });

  enrutador.ruta("PATCH", "/hilos/:id", (pedido) => {
    const u = relaciones.comunidadEncendida(pedido);
    const h = hiloDe(pedido.params.id);
    if (!moderador(u)) throw new ErrorHttp(403, "sin_permiso", "Solo la moderación puede hacer eso.");
    const cuerpo = pedido.cuerpo ?? {};
    const claves = Object.keys(cuerpo);
    if (claves.length !== 1 || !["fijado", "cerrado"].includes(claves[0]) || typeof cuerpo[claves[0]] !== "boolean")
      throw new ErrorHttp(400, "cambio_invalido", "Mandá fijado o cerrado.");
    h[claves[0]] = cuerpo[claves[0]];
    return { ok: true };
  });

  enrutador.ruta("PATCH", "/publicaciones/:id", (pedido) => {
    const u = relaciones.comunidadEncendida(pedido);
    const p = publicacionDe(pedido.params.id);
    if (idAutor(p.autor) !== u.id || estado.ahora() >= Date.parse(p.creado) + EDITABLE_MS)
      throw new ErrorHttp(403, "no_editable", "Ya no se puede editar esta publicación.");
    exigirTexto(pedido.cuerpo?.texto);
    p.texto = pedido.cuerpo.texto;
    p.editado = true;
    return { ok: true };
  });

  function marcar(pedido, encendido) {
    const u = relaciones.comunidadEncendida(pedido);
    const p = publicacionDe(pedido.params.id);
    const h = hilos.get(p.hiloId);
    if (p.oculta || !(puedoResponder(u, h) || h.cerrado)) throw new ErrorHttp(403, "sin_permiso", "No podés marcar esta publicación.");
    if (encendido) p.meSirve.add(u.id);
    else p.meSirve.delete(u.id);
    return { meSirve: p.meSirve.size, yoMeSirve: p.meSirve.has(u.id) };
  }
  enrutador.ruta("PUT", "/publicaciones/:id/me-sirve", (pedido) => marcar(pedido, true));
  enrutador.ruta("DELETE", "/publicaciones/:id/me-sirve", (pedido) => marcar(pedido, false));

  enrutador.ruta("POST", "/publicaciones/:id/reportar", (pedido) => {
    const u = relaciones.comunidadEncendida(pedido);
    const p = publicacionDe(pedido.params.id);
    const motivo = pedido.cuerpo?.motivo;
    if (largo(motivo) < 3 || motivo.length > 500) throw new ErrorHttp(400, "motivo_invalido", "Contanos el motivo (3 a 500 caracteres).");
    reportes.push({ de: u.id, publicacion: p.id, motivo });
    return { message: "Gracias: el equipo de Velquora va a revisar la publicación." };
  });

  enrutador.ruta("GET", "/notificaciones-foro", (pedido) => {
    const u = relaciones.comunidadEncendida(pedido);
    return { sinLeer: sinLeer.get(u.id)?.size ?? 0 };
  });

  const idUsuario = (email) => {
    const u = estado.usuarioPorEmail(email);
    if (!u) throw new Error(`sin usuario ${email}`);
    return u;
  };

  return {
    control: {
      /** A player's reply as if sent from another device; the page it landed on. */
      forosResponder(email, hiloId, texto) {
        return responder(idUsuario(email), hiloDe(hiloId), texto);
      },
      forosBorrarHilo(hiloId) {
        hilos.delete(hiloId);
      },
      forosReportes: () => reportes.map((r) => ({ ...r })),
      /** Moves a post's creation back, as if it had been sent that many minutes earlier. */
      forosEnvejecer(publicacionId, minutos) {
        const p = publicacionDe(publicacionId);
        p.creado = new Date(Date.parse(p.creado) - minutos * MINUTO).toISOString();
      },
      /** A thread's post ids, in order. */
      forosPublicaciones: (hiloId) => [...hiloDe(hiloId).publicaciones],
    },
  };
}
