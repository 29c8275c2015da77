// A clip's vertical video in the real launcher: exported with the video tool it downloads from the media
// host, cancelled, cut short by a quit; and copied, where another X client reads the desktop's clipboard
// and finds the file as file managers and other programs take a copied file.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import {
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  readlinkSync,
  renameSync,
  rmSync,
  statSync,
  utimesSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { RUTA_HERRAMIENTA_VIDEO } from "../../demo/lib/herramientas.mjs";
import { iniciarPlataforma } from "../../demo/servidor.mjs";
import { casaTemporal, esperar, iniciar } from "./lib/app.mjs";

const juego = "juego-vertical";
const id = "1760000000000-0a1b2c3d";

// The record as the recorder writes it: its twelve fields, naming only the clip's own files.
function escribirRegistro(carpeta, { bytes, duracionMs }) {
  const registro = {
    id,
    juego,
    tipo: "clip",
    archivo: `${id}.mp4`,
    miniatura: `${id}-mini.jpg`,
    ancho: 1920,
    alto: 1080,
    duracionMs,
    bytes,
    miniaturaBytes: 3,
    creado: 1760000000000,
    subido: null,
  };
  writeFileSync(join(carpeta, `${id}.json`), JSON.stringify(registro, null, 2));
}

// A clip whose media is a stand-in: only its files' names matter.
function ponerClip(carpeta) {
  mkdirSync(carpeta, { recursive: true });
  writeFileSync(join(carpeta, `${id}.mp4`), "MEDIA");
  writeFileSync(join(carpeta, `${id}-mini.jpg`), "abc");
  escribirRegistro(carpeta, { bytes: 5, duracionMs: 30000 });
}

const leerPortapapeles = (tipo) =>
  execFileSync("xclip", ["-o", "-selection", "clipboard", "-t", tipo], { encoding: "utf8", timeout: 5000 });

describe("copying a clip's vertical video", () => {
  let app;
  let carpeta;
  let video;
  before(async () => {
    const casa = casaTemporal();
    // A user folder outside ASCII and with a blank, as a Spanish desktop names it.
    const raiz = join(casa.casa, "Vídeos de Ñoño", "Capturas");
    carpeta = join(raiz, juego);
    video = join(carpeta, `${id}-9x16.mp4`);
    ponerClip(carpeta);
    app = await iniciar({ casa, entorno: { VELQUORA_CAPTURAS_DIR: raiz } });
  });
  after(async () => {
    await app?.cerrar();
  });

  test("before the export both commands say so, and the clipboard keeps what it had", async () => {
    // xclip stays behind to serve its text: its output must not hold this call open.
    execFileSync("xclip", ["-i", "-selection", "clipboard"], {
      input: "antes",
      stdio: ["pipe", "ignore", "ignore"],
      timeout: 5000,
    });
    for (const [nombre, args] of [
      ["vertical_copiar", { juego, id }],
      ["vertical_abrir", { juego, id, carpeta: true }],
    ])
      assert.deepEqual(await app.invocar(nombre, args), {
        ok: false,
        error: "Todavía no exportaste este clip en vertical",
        clase: "general",
      });
    assert.equal(leerPortapapeles("UTF8_STRING"), "antes");
  });

  test("the file goes on the clipboard as a URI list and as copied files, replacing what was there", async () => {
    writeFileSync(video, "VERTICAL");
    assert.deepEqual(await app.invocar("vertical_copiar", { juego, id }), { ok: true, valor: null });
    const uri = "file://" + video.split("/").map(encodeURIComponent).join("/");
    assert.match(uri, /\/V%C3%ADdeos%20de%20%C3%91o%C3%B1o\//);
    // xclip asks the launcher, which answers from its event loop.
    const formas = leerPortapapeles("TARGETS").split("\n");
    assert.ok(formas.includes("text/uri-list"), formas.join(" "));
    assert.ok(formas.includes("x-special/gnome-copied-files"), formas.join(" "));
    assert.equal(leerPortapapeles("text/uri-list"), uri + "\r\n");
    assert.equal(leerPortapapeles("x-special/gnome-copied-files"), "copy\n" + uri);
    let texto = null;
    try {
      texto = leerPortapapeles("UTF8_STRING");
    } catch {
      // no plain text offered any more
    }
    assert.notEqual(texto, "antes");
  });

  test("a deleted vertical video is no longer copied", async () => {
    rmSync(video);
    const r = await app.invocar("vertical_copiar", { juego, id });
    assert.equal(r.error, "Todavía no exportaste este clip en vertical");
  });
});

const sha256 = (ruta) => createHash("sha256").update(readFileSync(ruta)).digest("hex");
const ffmpeg = (...args) => execFileSync("/usr/bin/ffmpeg", ["-v", "error", "-y", ...args], { stdio: "ignore" });

// The tool as the media host serves it: the system's ffmpeg zipped flat, beside a text file, and the
// digests the launcher is built with.
function paqueteHerramienta(carpeta, leeme = "ffmpeg del sistema, para las pruebas.") {
  rmSync(carpeta, { recursive: true, force: true });
  mkdirSync(carpeta, { recursive: true });
  copyFileSync("/usr/bin/ffmpeg", join(carpeta, "ffmpeg"));
  writeFileSync(join(carpeta, "LEEME.txt"), leeme);
  execFileSync("zip", ["-q", "-X", "-j", "paquete.zip", "ffmpeg", "LEEME.txt"], { cwd: carpeta });
  const zip = join(carpeta, "paquete.zip");
  return {
    zip,
    digestos: { sha256: sha256(zip), sha256Programa: sha256(join(carpeta, "ffmpeg")), bytes: statSync(zip).size },
  };
}

// A real clip: 4 s of a test picture at 1920x1080 and a tone, with its thumbnail and record.
function grabarClip(carpeta) {
  mkdirSync(carpeta, { recursive: true });
  const clip = join(carpeta, `${id}.mp4`);
  ffmpeg(
    ...["-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=30:duration=4"],
    ...["-f", "lavfi", "-i", "sine=frequency=440:duration=4:sample_rate=48000"],
    ...["-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", clip],
  );
  writeFileSync(join(carpeta, `${id}-mini.jpg`), "abc");
  escribirRegistro(carpeta, { bytes: statSync(clip).size, duracionMs: 4000 });
}

function sondear(ruta) {
  const salida = execFileSync(
    "ffprobe",
    [
      "-v",
      "error",
      "-select_streams",
      "v:0",
      "-show_entries",
      "stream=width,height,duration,r_frame_rate",
      "-of",
      "json",
      ruta,
    ],
    { encoding: "utf8" },
  );
  const [v] = JSON.parse(salida).streams;
  const [n, d] = v.r_frame_rate.split("/").map(Number);
  return { ancho: v.width, alto: v.height, duracionMs: Number(v.duration) * 1000, cuadroMs: (1000 * d) / n };
}

// The processes running the installed tool: by the program they run, or by the tool folder in their
// command line; `con`, when given, is an argument the run must carry. A process that ended but was not
// reaped yet runs nothing.
function corridasDe(carpetaHerramienta, con = null) {
  const vivas = [];
  for (const pid of readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
    try {
      const estado = readFileSync(`/proc/${pid}/stat`, "utf8");
      if (estado.slice(estado.lastIndexOf(")") + 2).startsWith("Z")) continue;
      const exe = readlinkSync(`/proc/${pid}/exe`);
      const linea = readFileSync(`/proc/${pid}/cmdline`, "utf8");
      if (con !== null && !linea.split("\0").includes(con)) continue;
      if (exe.startsWith(carpetaHerramienta + "/") || linea.includes(carpetaHerramienta)) vivas.push(Number(pid));
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return vivas;
}

const trabajosEn = (raiz) => readdirSync(raiz).filter((n) => n.startsWith("_vertical-"));

// The page keeps every `vertical` event; `window.__alFase` names a phase whose first event cancels the
// export from inside the page, at once.
const escucharVertical = (app) =>
  app.pagina.evaluate(async () => {
    window.__vertical = [];
    window.__alFase = null;
    await window.__VELQUORA_INTERNALS__.listen("vertical", (e) => {
      window.__vertical.push(e.payload);
      if (e.payload.fase === window.__alFase) {
        window.__alFase = null;
        void window.__VELQUORA_INTERNALS__.invoke("vertical_cancelar", {});
      }
    });
  });

// The phases in the order they came, each run of one phase shown once.
const fases = (eventos) => eventos.map((e) => e.fase).filter((f, i, todas) => f !== todas[i - 1]);

describe("exporting a clip in vertical with the tool downloaded from the media host", () => {
  const tramo = { inicioMs: 1000, finMs: 3000 };
  let app;
  let casa;
  let plataforma;
  let entorno;
  let paquete;
  let raiz;
  let carpeta;
  let herramienta;
  let temporal;
  let resultado;
  let obra;

  // The tool's downloads the media host has served.
  const descargas = () => plataforma.estado.registro.filter((p) => p.ruta === RUTA_HERRAMIENTA_VIDEO).length;
  const exportar = async (encuadre, { cancelarEn = null, recorte = tramo } = {}) => {
    await app.pagina.evaluate((f) => {
      window.__vertical.length = 0;
      window.__alFase = f;
    }, cancelarEn);
    const r = await app.invocar("vertical_exportar", { juego, id, opciones: { ...recorte, encuadre, textos: null } });
    return { r, eventos: await app.pagina.evaluate(() => window.__vertical.slice()) };
  };

  before(async () => {
    obra = mkdtempSync(join(tmpdir(), "velquora-vertical-"));
    paquete = paqueteHerramienta(join(obra, "servido"));
    // Slow enough that the download reports its progress before it ends.
    plataforma = await iniciarPlataforma({ demo: false, herramientaVideo: paquete.zip, almacenBps: 128 * 1024 });
    casa = casaTemporal();
    raiz = join(casa.casa, "Capturas");
    carpeta = join(raiz, juego);
    resultado = join(carpeta, `${id}-9x16.mp4`);
    herramienta = join(casa.entorno.LOCALAPPDATA, "Velquora Games", "Herramientas", "ffmpeg-8.1.3");
    temporal = join(casa.casa, "tmp");
    mkdirSync(temporal);
    grabarClip(carpeta);
    entorno = {
      VELQUORA_CAPTURAS_DIR: raiz,
      VELQUORA_SERVICIOS: JSON.stringify(plataforma.direcciones),
      VELQUORA_HERRAMIENTA_VIDEO: JSON.stringify(paquete.digestos),
      TMPDIR: temporal,
    };
    app = await iniciar({ casa, entorno });
    await escucharVertical(app);
  });
  after(async () => {
    // A tool held by a failed test is not left stopped forever.
    if (herramienta) for (const pid of corridasDe(herramienta)) process.kill(pid, "SIGKILL");
    await app?.cerrar();
    await plataforma?.detener();
    rmSync(obra, { recursive: true, force: true });
  });

  test("each framing gives a 1080x1920 video of the span beside the clip; only the first downloads the tool", async () => {
    const casos = [
      ["centro", ["descargando", "instalando", "exportando"]],
      ["accion", ["analizando", "exportando"]],
      ["completo", ["exportando"]],
    ];
    for (const [encuadre, esperadas] of casos) {
      const { r, eventos } = await exportar(encuadre);
      assert.deepEqual(
        r,
        { ok: true, valor: { ruta: resultado, bytes: statSync(resultado).size, duracionMs: 2000 } },
        encuadre,
      );
      assert.deepEqual(Object.keys(r.valor), ["ruta", "bytes", "duracionMs"]);
      const video = sondear(resultado);
      assert.deepEqual([video.ancho, video.alto], [1080, 1920], encuadre);
      assert.ok(Math.abs(video.duracionMs - 2000) <= video.cuadroMs, `${encuadre}: ${video.duracionMs} ms`);
      assert.deepEqual(fases(eventos), esperadas, encuadre);
      for (const e of eventos) {
        if (e.fase === "exportando") {
          assert.deepEqual(Object.keys(e), ["fase", "progreso"]);
          assert.ok(e.progreso >= 0 && e.progreso <= 1, JSON.stringify(e));
        }
        if (e.fase === "analizando") assert.deepEqual(e, { fase: "analizando", progreso: 0 });
        if (e.fase === "instalando") assert.deepEqual(e, { fase: "instalando" });
      }
      const bajada = eventos.filter((e) => e.fase === "descargando");
      assert.equal(descargas(), 1, encuadre);
      if (bajada.length) {
        for (const [i, e] of bajada.entries()) {
          assert.deepEqual(Object.keys(e), ["fase", "hecho", "total"]);
          assert.equal(e.total, paquete.digestos.bytes);
          assert.ok(e.hecho > (bajada[i - 1]?.hecho ?? 0) && e.hecho <= e.total, JSON.stringify(bajada));
        }
      }
    }
    assert.equal(sha256(join(herramienta, "ffmpeg")), paquete.digestos.sha256Programa);
    assert.deepEqual((await app.invocar("vertical_estado")).valor, {
      bytesDescarga: paquete.digestos.bytes,
      listo: true,
      windows: true,
    });
  });

  test("a cancel while the tool encodes leaves nothing behind, keeps the earlier video, and the next export runs", async () => {
    const antes = sha256(resultado);
    const enTemporal = readdirSync(temporal);
    const { r, eventos } = await exportar("centro", { cancelarEn: "exportando" });
    assert.deepEqual(r, { ok: false, error: "cancelado", clase: "cancelado" });
    assert.ok(eventos.some((e) => e.fase === "exportando"));
    assert.deepEqual(trabajosEn(raiz), []);
    assert.deepEqual(readdirSync(carpeta).sort(), [`${id}-9x16.mp4`, `${id}-mini.jpg`, `${id}.json`, `${id}.mp4`]);
    assert.deepEqual(readdirSync(temporal), enTemporal);
    assert.deepEqual(corridasDe(herramienta), []);
    assert.equal(sha256(resultado), antes);

    const otra = await exportar("completo", { recorte: { inicioMs: 0, finMs: 1500 } });
    assert.equal(otra.r.ok, true, JSON.stringify(otra.r));
    assert.equal(otra.r.valor.duracionMs, 1500);
    assert.deepEqual(fases(otra.eventos), ["exportando"]);
  });

  test("a tool replaced between two runs of one export is refused and never runs", async () => {
    const programa = join(herramienta, "ffmpeg");
    const marca = join(obra, "corrió-en-medio");
    const antes = descargas();
    const respuesta = exportar("accion", { recorte: { inicioMs: 0, finMs: 4000 } });
    // The action framing's analysis runs first; held there while the program is swapped under it.
    const analisis = await esperar(
      () => corridasDe(herramienta, "rawvideo").length && corridasDe(herramienta, "rawvideo"),
      30000,
      5,
    );
    for (const pid of analisis) process.kill(pid, "SIGSTOP");
    writeFileSync(programa + ".nuevo", `#!/bin/sh\ntouch '${marca}'\nexit 0\n`, { mode: 0o755 });
    renameSync(programa + ".nuevo", programa);
    for (const pid of analisis) process.kill(pid, "SIGCONT");
    const { r, eventos } = await respuesta;
    assert.deepEqual(r, {
      ok: false,
      error: "La herramienta de video cambió desde que se bajó: no se usó.",
      clase: "integridad",
    });
    assert.deepEqual(fases(eventos), ["analizando"]);
    assert.equal(existsSync(marca), false);
    assert.equal(descargas(), antes);
    assert.deepEqual(trabajosEn(raiz), []);
  });

  test("a tool replaced after its download never runs", async () => {
    const programa = join(herramienta, "ffmpeg");
    const marca = join(obra, "corrió");
    const sustituto = `#!/bin/sh\ntouch '${marca}'\nexit 0\n`;
    const conocido = join(obra, "conocido.zip");
    copyFileSync(paquete.zip, conocido);
    const casos = [
      // The host's archive is not the one the launcher knows: refused, and the tool folder stays as the
      // download found it.
      {
        caso: "the host serves another archive",
        servido: paqueteHerramienta(join(obra, "otro"), "otro contenido").zip,
        respuesta: {
          ok: false,
          error: "La herramienta de video bajada no es la esperada (SHA-256 distinto): no se usó.",
          clase: "integridad",
        },
        programaDespues: createHash("sha256").update(sustituto).digest("hex"),
      },
      // The known archive is fetched again and unpacked over the replacement.
      {
        caso: "the host serves the known archive",
        servido: conocido,
        programaDespues: paquete.digestos.sha256Programa,
      },
    ];
    for (const { caso, servido, respuesta, programaDespues } of casos) {
      rmSync(programa);
      writeFileSync(programa, sustituto, { mode: 0o755 });
      copyFileSync(servido, paquete.zip);
      const antes = descargas();
      try {
        const { r } = await exportar("centro");
        assert.equal(descargas(), antes + 1, caso);
        if (respuesta) assert.deepEqual(r, respuesta, caso);
        else assert.equal(r.ok, true, `${caso}: ${JSON.stringify(r)}`);
      } finally {
        copyFileSync(conocido, paquete.zip);
      }
      assert.equal(existsSync(marca), false, caso);
      assert.equal(sha256(programa), programaDespues, caso);
    }
  });

  test("a launcher ended mid-export leaves no tool running, and the next start removes the work folders left", async () => {
    const registro = readFileSync(join(carpeta, `${id}.json`), "utf8");
    const clip = sha256(join(carpeta, `${id}.mp4`));
    // A quit ends the export as the launcher goes, its work folder with it; a crash cleans nothing up, so its work
    // folder stays. The old folder is one an earlier launcher made: its name shape and mark.
    const casos = [
      { fin: "quit", senal: "SIGTERM", quedan: ["_vertical-Xy12zW"] },
      { fin: "crash", senal: "SIGKILL", quedan: null },
    ];
    // What the game's folder holds: the earlier vertical video stays as it was, and no half-written one appears.
    const delJuego = () =>
      readdirSync(carpeta)
        .map((n) => [n, sha256(join(carpeta, n))])
        .sort();
    for (const { fin, senal, quedan } of casos) {
      const enJuego = delJuego();
      const viejo = join(raiz, "_vertical-Xy12zW");
      mkdirSync(viejo);
      writeFileSync(join(viejo, ".velquora-exportacion"), "");
      writeFileSync(join(viejo, "vertical.mp4"), "a medias");
      const hace = new Date(Date.now() - 3 * 24 * 3600 * 1000);
      utimesSync(viejo, hace, hace);

      await app.pagina.evaluate(() => (window.__vertical.length = 0));
      void app
        .invocar("vertical_exportar", { juego, id, opciones: { inicioMs: 0, finMs: 4000, encuadre: "centro" } })
        .catch(() => {});
      await esperar(() => app.pagina.evaluate(() => window.__vertical.some((e) => e.fase === "exportando")), 30000, 20);
      // Held where it is, so the launcher ends while it runs whatever the machine's speed.
      const corridas = corridasDe(herramienta);
      assert.ok(corridas.length > 0, fin);
      for (const pid of corridas) process.kill(pid, "SIGSTOP");
      const trabajos = trabajosEn(raiz);
      assert.equal(trabajos.length, 2, `${fin}: ${trabajos.join(" ")}`);

      app.navegador.disconnect();
      app.proceso.kill(senal);
      await app.terminado;
      await esperar(() => corridasDe(herramienta).length === 0, 10000);
      assert.deepEqual(trabajosEn(raiz).sort(), quedan ?? trabajos.sort(), fin);
      assert.deepEqual(delJuego(), enJuego, fin);

      app = await iniciar({ casa, entorno });
      await escucharVertical(app);
      await esperar(() => trabajosEn(raiz).length === 0, 20000);
      assert.equal(readFileSync(join(carpeta, `${id}.json`), "utf8"), registro, fin);
      assert.equal(sha256(join(carpeta, `${id}.mp4`)), clip, fin);
      const lista = await app.invocar("capturas_listar");
      assert.deepEqual(
        lista.valor.map((c) => c.id),
        [id],
        fin,
      );
    }
  });
});
