// A clip's vertical video copied from the real launcher: another X client reads the desktop's clipboard
// and finds the file as file managers and other programs take a copied file.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { casaTemporal, iniciar } from "./lib/app.mjs";

const juego = "juego-vertical";
const id = "1760000000000-0a1b2c3d";

// The record as the recorder writes it: its twelve fields, naming only the clip's own files.
function ponerClip(carpeta) {
  mkdirSync(carpeta, { recursive: true });
  writeFileSync(join(carpeta, `${id}.mp4`), "MEDIA");
  writeFileSync(join(carpeta, `${id}-mini.jpg`), "abc");
  const registro = {
    id,
    juego,
    tipo: "clip",
    archivo: `${id}.mp4`,
    miniatura: `${id}-mini.jpg`,
    ancho: 1920,
    alto: 1080,
    duracionMs: 30000,
    bytes: 5,
    miniaturaBytes: 3,
    creado: 1760000000000,
    subido: null,
  };
  writeFileSync(join(carpeta, `${id}.json`), JSON.stringify(registro, null, 2));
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
