// Games: the catalogue, the user's library, version manifests, signed download plans and the storage
// that serves their files (real zstd streams made at start), launch tokens, ends of sessions,
// achievements and news.
import { createHmac, createHash, randomBytes, timingSafeEqual } from "node:crypto";
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { spawnSync } from "node:child_process";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { ErrorHttp, flujoLento } from "./http.mjs";
import { autenticado } from "./cuentas.mjs";
import { JUEGOS_DEMO } from "./catalogoDemo.mjs";

// The achievements the demo's game reports (see argumentosDemo), by title.
const LOGROS_DEMO = {
  "sendero-helado": [
    { code: "primer_paso", name: "Primer paso", description: "Abriste Sendero Helado por primera vez.", rarity: "comun", percent: 87.5 },
  ],
  "forja-de-brasas": [
    { code: "primer_fuego", name: "Primer fuego", description: "Encendiste la forja por primera vez.", rarity: "comun", percent: 74.2 },
  ],
};

const RAIZ = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const VIDA_URL_MS = 15 * 60_000;

/**
 * The program the installable titles run: a test's own (`juegoPrueba`, whose arguments the test sets with
 * `argumentosJuego`), else the demo's game (demo/juego, built as build/juego_cuadros; VELQUORA_JUEGO_DEMO
 * names another build's).
 */
export function buscarJuegoDemo(ruta) {
  for (const candidato of [ruta, process.env.VELQUORA_JUEGO_DEMO, join(RAIZ, "build/juego_cuadros")]) {
    if (candidato && existsSync(candidato) && statSync(candidato).isFile()) return candidato;
  }
  return null;
}

/** How the demo's game shows each title: its name, colour (RRGGBB), note and achievement, until its window is closed. */
function argumentosDemo({ titulo, color, tono, logro }) {
  return [
    ...["960", "540", "--fps", "30", "--sin-numeros", "--hasta-cerrar"],
    ...["--titulo", titulo, "--color", color, "--tono", String(tono), "--pulsos"],
    ...(logro ? ["--logro", logro] : []),
  ];
}

// Reproducible filler that does not compress: the same bytes at every start (xorshift32).
function relleno(bytes, semilla) {
  const palabras = new Uint32Array(Math.ceil(bytes / 4));
  let x = semilla >>> 0 || 1;
  for (let i = 0; i < palabras.length; i++) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    palabras[i] = x >>> 0;
  }
  return Buffer.from(palabras.buffer, 0, bytes);
}

function texto(lineas) {
  return Buffer.from(`${lineas.join("\n")}\n`);
}

/** The files of each installable title, by slug: path, content, whether it is stored as zstd, exec. */
function archivosDemo(programa) {
  // Without the demo's game built, a script that stays a moment stands in for every title.
  const ejecutable = programa ? readFileSync(programa) : texto(["#!/bin/sh", "sleep 5"]);
  return {
    "sendero-helado": {
      executable: "bin/sendero",
      launchArgs: argumentosDemo({ titulo: "Sendero Helado", color: "3b82c4", tono: 660, logro: "primer_paso" }),
      savesFolder: { base: "localappdata", ruta: "Sendero Helado/Partidas" },
      archivos: [
        { path: "bin/sendero", contenido: ejecutable, zstd: true, exec: true },
        { path: "datos/mapa.txt", contenido: texto(Array.from({ length: 400 }, (_, i) => `tramo ${i}: nieve`)), zstd: true },
        { path: "LEEME.txt", contenido: texto(["Sendero Helado", "Juego de prueba de Velquora."]), zstd: false },
      ],
    },
    "forja-de-brasas": {
      executable: "forja",
      launchArgs: argumentosDemo({ titulo: "Forja de Brasas", color: "c4501e", tono: 220, logro: "primer_fuego" }),
      archivos: [
        { path: "forja", contenido: ejecutable, zstd: true, exec: true },
        { path: "datos/mundo.pak", contenido: relleno(6 * 1024 * 1024, 17), zstd: true },
        { path: "datos/sonidos.pak", contenido: relleno(4 * 1024 * 1024, 29), zstd: false },
        { path: "datos/textos.txt", contenido: texto(Array.from({ length: 20000 }, (_, i) => `línea ${i} de la forja`)), zstd: true },
      ],
    },
    "paleta-libre": {
      executable: "bin/paleta",
      launchArgs: argumentosDemo({ titulo: "Paleta Libre", color: "8a4fc4", tono: 880 }),
      archivos: [{ path: "bin/paleta", contenido: ejecutable, zstd: false, exec: true }],
    },
  };
}

const sha256 = (b) => createHash("sha256").update(b).digest("hex");

/** Writes every stored file (zstd through the zstd program) into a fresh folder. */
function prepararAlmacen(juegos) {
  const carpeta = mkdtempSync(join(tmpdir(), "velquora-almacen-"));
  const guardados = new Map(); // name -> {ruta, tamano}
  const manifiestos = new Map(); // slug -> {executable, launchArgs, savesFolder, archivos: [...]}
  for (const [slug, juego] of Object.entries(juegos)) {
    const archivos = juego.archivos.map((a, i) => {
      const nombre = `${slug}-${i}${a.zstd ? ".zst" : ".raw"}`;
      const ruta = join(carpeta, nombre);
      if (a.zstd) {
        const plano = `${ruta}.plano`;
        writeFileSync(plano, a.contenido);
        const r = spawnSync("zstd", ["-q", "-f", "-3", plano, "-o", ruta]);
        if (r.status !== 0) throw new Error(`zstd falló: ${r.stderr}`);
        rmSync(plano);
      } else {
        writeFileSync(ruta, a.contenido);
      }
      const guardado = statSync(ruta).size;
      guardados.set(nombre, { ruta, tamano: guardado });
      return {
        path: a.path,
        size: a.contenido.length,
        storedSize: guardado,
        sha256: sha256(a.contenido),
        exec: a.exec === true,
        compression: a.zstd ? "zstd" : "raw",
        nombre,
      };
    });
    manifiestos.set(slug, { ...juego, archivos });
  }
  // Versions published before the current one, by "slug@version".
  return { carpeta, guardados, manifiestos, anteriores: new Map() };
}

/** Stores one file's content as served (raw) and answers its manifest entry. */
function guardarArchivo(almacen, nombre, path, contenido, exec) {
  const ruta = join(almacen.carpeta, nombre);
  writeFileSync(ruta, contenido);
  almacen.guardados.set(nombre, { ruta, tamano: contenido.length });
  return { path, size: contenido.length, storedSize: contenido.length, sha256: sha256(contenido), exec, compression: "raw", nombre };
}

export function registrarJuegos(enrutador, estado, contexto = {}) {
  const { ruta } = enrutador;
  const programa = buscarJuegoDemo(contexto.juegoPrueba);
  // Made at the first request that needs it, so platforms that never serve games start at once.
  let preparado = null;
  const almacenListo = () => (preparado ??= prepararAlmacen(archivosDemo(programa)));
  const claveFirma = randomBytes(32);
  const catalogo = JUEGOS_DEMO.map((j) => ({ id: `id-${j.slug}`, ...j }));
  const porSlug = (slug) => catalogo.find((j) => j.slug === slug);

  // What tests may change or read.
  const juegos = {
    vidaUrlMs: VIDA_URL_MS,
    vencerProximas: 0,
    almacenBps: contexto.almacenBps ?? 0,
    tokenStatus: 0,
    finSesionStatus: 0,
    informes: [], // finished-download reports
    sesiones: [], // {usuarioId, slug, tipo: "token" | "fin"}
    planes: [], // {slug, version, motivo, plataforma, paths}
    descargas: 0,
  };
  estado.juegos = juegos;

  const juegoDe = (slug) => {
    const j = porSlug(slug);
    if (!j) throw new ErrorHttp(404, "juego_no_encontrado", "No existe ese juego.");
    return j;
  };
  const bibliotecaDe = (usuario) => (usuario.biblioteca ??= new Set());

  function versionPedida(juego, version) {
    const almacen = almacenListo();
    const m = almacen.manifiestos.get(juego.slug);
    if (!m) throw new ErrorHttp(409, "sin_archivos", "Este título no tiene archivos para descargar.");
    if (version === "latest" || version === juego.version) return { ...m, version: juego.version };
    const anterior = almacen.anteriores.get(`${juego.slug}@${version}`);
    if (!anterior) throw new ErrorHttp(404, "version_no_encontrada", `No existe la versión ${version}.`);
    return anterior;
  }

  function revisarPlataforma(juego, consulta) {
    const plataforma = consulta.get("plataforma") ?? "windows";
    if (!(juego.platforms ?? []).includes(plataforma)) {
      throw new ErrorHttp(409, "sin_version_plataforma", `Este juego no tiene versión para ${plataforma}.`);
    }
    return plataforma;
  }

  function firmar(nombre, vence) {
    return createHmac("sha256", claveFirma).update(`${nombre}:${vence}`).digest("hex");
  }

  function firmaValida(nombre, vence, firma) {
    const esperada = Buffer.from(firmar(nombre, vence), "hex");
    const dada = Buffer.from(String(firma ?? ""), "hex");
    return dada.length === esperada.length && timingSafeEqual(dada, esperada);
  }

  // The download size of an installable title is what its files weigh as stored.
  const conTamano = (j) => {
    const m = almacenListo().manifiestos.get(j.slug);
    return m ? { ...j, sizeBytes: m.archivos.reduce((s, a) => s + a.storedSize, 0) } : j;
  };
  // A record as a signed-in user sees it: with the achievements that user unlocked, not the catalogue's count.
  const registroPara = (usuario) => (j) => {
    const r = conTamano(j);
    if (!usuario || !j.achievements) return r;
    const propios = (LOGROS_DEMO[j.slug] ?? []).filter((l) => usuario.logros.has(`${j.slug}:${l.code}`)).length;
    return { ...r, achievements: { ...j.achievements, unlocked: propios } };
  };
  const usuarioOpcional = (pedido) => {
    if (!pedido.cabeceras.authorization) return null;
    try {
      return autenticado(estado, pedido);
    } catch {
      return null;
    }
  };

  ruta("GET", "/games", (pedido) =>
    (pedido.consulta.get("tipo") === "todos" ? catalogo : catalogo.filter((j) => j.kind !== "software")).map(
      registroPara(usuarioOpcional(pedido)),
    ),
  );

  ruta("GET", "/library", (pedido) => {
    const usuario = autenticado(estado, pedido);
    return [...bibliotecaDe(usuario)]
      .map((slug) => porSlug(slug))
      .filter(Boolean)
      .map((j) => ({ game: registroPara(usuario)(j), licencia: "compra" }));
  });
  ruta("POST", "/library/:slug", (pedido) => {
    const usuario = autenticado(estado, pedido);
    const juego = juegoDe(pedido.params.slug);
    if (juego.comingSoon) throw new ErrorHttp(409, "proximamente", "Este juego todavía no salió.");
    bibliotecaDe(usuario).add(juego.slug);
    return { ok: true };
  });
  ruta("DELETE", "/library/:slug", (pedido) => {
    bibliotecaDe(autenticado(estado, pedido)).delete(pedido.params.slug);
  });

  ruta("GET", "/games/:slug/versions/:version/manifest", (pedido) => {
    const juego = juegoDe(pedido.params.slug);
    revisarPlataforma(juego, pedido.consulta);
    const m = versionPedida(juego, pedido.params.version);
    return {
      version: m.version,
      executable: m.executable,
      obligatoria: m.obligatoria === true,
      files: m.archivos.map(({ path, size, storedSize, sha256, exec }) => ({ path, size, storedSize, sha256, exec })),
    };
  });

  ruta("POST", "/games/:slug/versions/:version/download-urls", (pedido) => {
    const usuario = autenticado(estado, pedido);
    const juego = juegoDe(pedido.params.slug);
    if (!bibliotecaDe(usuario).has(juego.slug)) throw new ErrorHttp(403, "no_es_tuyo", "Este juego no está en tu biblioteca.");
    const plataforma = revisarPlataforma(juego, pedido.consulta);
    const m = versionPedida(juego, pedido.params.version);
    const paths = Array.isArray(pedido.cuerpo.paths) ? pedido.cuerpo.paths : null;
    juegos.planes.push({ slug: juego.slug, version: pedido.params.version, motivo: pedido.consulta.get("motivo"), plataforma, paths });
    return planFirmado(m, pedido.cabeceras.host, paths);
  });

  /** A download plan of a manifest's files (those in `paths` when given), with signed addresses. */
  function planFirmado(m, host, paths) {
    const elegidos = paths ? m.archivos.filter((a) => paths.includes(a.path)) : m.archivos;
    const base = `http://${host}`;
    const vence = estado.ahora() + juegos.vidaUrlMs;
    return {
      version: m.version,
      executable: m.executable,
      launchArgs: m.launchArgs,
      ...(m.savesFolder ? { savesFolder: m.savesFolder } : {}),
      downloadSize: elegidos.reduce((s, a) => s + a.storedSize, 0),
      files: elegidos.map((a) => ({
        path: a.path,
        url: `${base}/almacen/${a.nombre}?vence=${vence}&firma=${firmar(a.nombre, vence)}`,
        size: a.size,
        sha256: a.sha256,
        compression: a.compression,
        storedSize: a.storedSize,
        exec: a.exec,
      })),
      links: [],
    };
  }

  // Review submissions: builds of a title waiting for an administrator, served like its files.
  const envios = [];
  const administrador = (pedido) => {
    const usuario = autenticado(estado, pedido);
    if (usuario.role !== "admin") throw new ErrorHttp(403, "solo_admin", "Solo para administradores.");
    return usuario;
  };
  const envioDe = (id) => {
    const e = envios.find((x) => x.id === id);
    if (!e) throw new ErrorHttp(404, "envio_no_encontrado", "No existe ese envío.");
    return e;
  };
  const RESUELTOS = new Set(["publicado", "rechazado"]);
  ruta("GET", "/admin/revision", (pedido) => {
    administrador(pedido);
    return envios
      .filter((e) => !RESUELTOS.has(e.estado))
      .map(({ id, slug, nombre, estudio, version, estado: est, escaneo, requiereConfirmacion }) => {
        const m = almacenListo().manifiestos.get(slug);
        const total = m ? m.archivos.reduce((s, a) => s + a.size, 0) : 0;
        const bajada = m ? m.archivos.reduce((s, a) => s + a.storedSize, 0) : 0;
        return { id, slug, nombre, estudio, version, totalSize: total, downloadSize: bajada, estado: est, escaneo, requiereConfirmacion };
      });
  });
  ruta("GET", "/admin/envios/:id", (pedido) => {
    administrador(pedido);
    const e = envioDe(pedido.params.id);
    return { estado: e.estado, build: { carpetaPartidas: e.carpetaPartidas } };
  });
  ruta("POST", "/admin/envios/:id/download-urls", (pedido) => {
    administrador(pedido);
    const e = envioDe(pedido.params.id);
    const m = almacenListo().manifiestos.get(e.slug);
    if (!m) throw new ErrorHttp(409, "sin_archivos", "Este envío no tiene archivos.");
    juegos.planes.push({ slug: `rev:${e.id}`, version: e.version, motivo: null, plataforma: pedido.consulta.get("plataforma"), paths: null });
    return { ...planFirmado({ ...m, version: e.version }, pedido.cabeceras.host, null), savesFolder: null };
  });

  // Storage: a presigned address, refused with 403 once it has expired; Range requests resume.
  ruta("GET", "/almacen/:archivo", ({ params, consulta, cabeceras }) => {
    const guardado = almacenListo().guardados.get(params.archivo);
    const vence = Number(consulta.get("vence"));
    if (!guardado) throw new ErrorHttp(404, "no_encontrado", "No existe ese archivo.");
    if (juegos.vencerProximas > 0) {
      juegos.vencerProximas -= 1;
      throw new ErrorHttp(403, "url_vencida", "Request has expired");
    }
    if (!firmaValida(params.archivo, vence, consulta.get("firma")) || !(vence > estado.ahora())) {
      throw new ErrorHttp(403, "url_vencida", "Request has expired");
    }
    juegos.descargas += 1;
    const datos = readFileSync(guardado.ruta);
    const rango = /^bytes=(\d+)-$/.exec(cabeceras.range ?? "");
    const desde = rango ? Number(rango[1]) : 0;
    if (desde > datos.length) return { status: 416, cuerpo: "", cabeceras: { "Content-Range": `bytes */${datos.length}` } };
    const parte = datos.subarray(desde);
    return {
      status: rango ? 206 : 200,
      cuerpo: flujoLento(parte, juegos.almacenBps),
      cabeceras: {
        "Content-Type": "application/octet-stream",
        "Content-Length": String(parte.length),
        "Accept-Ranges": "bytes",
        ...(rango ? { "Content-Range": `bytes ${desde}-${datos.length - 1}/${datos.length}` } : {}),
      },
    };
  });

  ruta("POST", "/games/:slug/descarga-terminada", (pedido) => {
    const usuario = autenticado(estado, pedido);
    juegos.informes.push({ usuarioId: usuario.id, slug: pedido.params.slug, ...pedido.cuerpo });
    return { ok: true };
  });

  ruta("POST", "/games/:slug/launch-token", (pedido) => {
    const usuario = autenticado(estado, pedido);
    const juego = juegoDe(pedido.params.slug);
    if (juegos.tokenStatus) throw new ErrorHttp(juegos.tokenStatus, "sin_token", "No se pudo iniciar la sesión del juego.");
    juegos.sesiones.push({ usuarioId: usuario.id, slug: juego.slug, tipo: "token" });
    return { token: randomBytes(16).toString("hex") };
  });

  ruta("POST", "/games/:slug/sesion/fin", (pedido) => {
    const usuario = autenticado(estado, pedido);
    if (juegos.finSesionStatus) throw new ErrorHttp(juegos.finSesionStatus, "interno", "No se pudo cerrar la sesión.");
    juegos.sesiones.push({ usuarioId: usuario.id, slug: pedido.params.slug, tipo: "fin" });
    return { nuevos: estado.avataresAlFin?.(usuario) ?? [] };
  });

  ruta("GET", "/games/:slug/achievements", (pedido) => {
    const usuario = autenticado(estado, pedido);
    const juego = juegoDe(pedido.params.slug);
    return (LOGROS_DEMO[juego.slug] ?? []).map((l) => {
      const tiene = usuario.logros.has(`${juego.slug}:${l.code}`);
      return {
        ...l,
        hidden: false,
        unlocked: tiene,
        unlockedAt: tiene ? new Date(estado.ahora()).toISOString() : null,
        active: true,
      };
    });
  });

  ruta("GET", "/games/:slug/news", (pedido) => {
    const juego = juegoDe(pedido.params.slug);
    return (juego.news ?? []).map((n, i) => ({
      id: `${juego.slug}-${i}`,
      title: n.title,
      body: "Novedades del juego.",
      publishedAt: juego.releaseDate ?? null,
    }));
  });

  return {
    control: {
      juegoDemo: () => programa,
      // A title of the test's own (raw record, as the platform sends it), replacing one of the same slug.
      agregarTitulo(crudo) {
        const i = catalogo.findIndex((j) => j.slug === crudo.slug);
        if (i >= 0) catalogo.splice(i, 1);
        catalogo.push({ id: `id-${crudo.slug}`, ...crudo });
      },
      poseer(email, slug) {
        const u = estado.usuarioPorEmail(email);
        if (!u) throw new ErrorHttp(404, "sin_usuario", `No hay cuenta ${email}.`);
        bibliotecaDe(u).add(slug);
      },
      /**
       * Publishes a new version of an installable title: `cambios` maps a path to its new text (a new
       * path is added) or to null (removed); the other files stay as they are, stored once. The
       * version before stays reachable by its number.
       */
      publicarVersion(slug, { version, cambios = {}, obligatoria = false }) {
        const juego = juegoDe(slug);
        const almacen = almacenListo();
        const actual = almacen.manifiestos.get(slug);
        if (!actual) throw new ErrorHttp(409, "sin_archivos", "Este título no tiene archivos para descargar.");
        if (typeof version !== "string" || version === juego.version || almacen.anteriores.has(`${slug}@${version}`)) {
          throw new ErrorHttp(409, "version_repetida", `La versión ${version} ya existe.`);
        }
        almacen.anteriores.set(`${slug}@${juego.version}`, { ...actual, version: juego.version });
        const archivos = actual.archivos.filter((a) => !(a.path in cambios) || cambios[a.path] !== null);
        Object.entries(cambios).forEach(([path, texto], i) => {
          if (texto === null) return;
          const previo = archivos.findIndex((a) => a.path === path);
          const nombre = `${slug}-v${version.replace(/[^A-Za-z0-9.-]/g, "_")}-${i}.raw`;
          const nuevo = guardarArchivo(almacen, nombre, path, Buffer.from(texto), previo >= 0 && archivos[previo].exec);
          if (previo >= 0) archivos[previo] = nuevo;
          else archivos.push(nuevo);
        });
        almacen.manifiestos.set(slug, { ...actual, archivos, obligatoria: obligatoria === true });
        juego.version = version;
      },
      /** Changes fields of a catalogue record (its jam and the versions voted on, say). */
      cambiarTitulo(slug, campos) {
        Object.assign(juegoDe(slug), campos);
      },
      /** A build of an installable title sent for review (its files are the title's); answers its id. */
      enviarRevision({ slug, nombre, estudio = "", version, estado: est = "en_revision", escaneo = "limpio", requiereConfirmacion = false, carpetaPartidas = { base: "juego", ruta: "" } }) {
        juegoDe(slug);
        const id = String(envios.length + 1);
        envios.push({ id, slug, nombre, estudio, version, estado: est, escaneo, requiereConfirmacion, carpetaPartidas });
        return id;
      },
      resolverEnvio(id, est) {
        envioDe(id).estado = est;
      },
      argumentosJuego(slug, args) {
        almacenListo().manifiestos.get(slug).launchArgs = args;
      },
      vidaUrls(ms) {
        juegos.vidaUrlMs = ms;
      },
      vencerDescargas(n) {
        juegos.vencerProximas = n;
      },
      velocidadAlmacen(bps) {
        juegos.almacenBps = bps;
      },
      respuestaToken(status) {
        juegos.tokenStatus = status;
      },
      respuestaFinSesion(status) {
        juegos.finSesionStatus = status;
      },
      juegos: () => ({
        informes: juegos.informes,
        sesiones: juegos.sesiones,
        planes: juegos.planes,
        descargas: juegos.descargas,
      }),
    },
    detener() {
      if (preparado) rmSync(preparado.carpeta, { recursive: true, force: true });
    },
  };
}
