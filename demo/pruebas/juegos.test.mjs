// The games area of the local platform, as the launcher uses it: catalogue and library, plans whose
// signed addresses serve real zstd files that unpack to the manifest's digests, expiry and resuming.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { spawnSync } from "node:child_process";
import { iniciarPlataforma } from "../servidor.mjs";

let plataforma;
let token;
const api = (ruta) => plataforma.direcciones.api + ruta;
async function pedir(ruta, { metodo = "GET", cuerpo, cabeceras = {} } = {}) {
  const r = await fetch(ruta.startsWith("http") ? ruta : api(ruta), {
    method: metodo,
    headers: {
      ...(cuerpo ? { "Content-Type": "application/json" } : {}),
      ...(token ? { Authorization: `Bearer ${token}` } : {}),
      ...cabeceras,
    },
    body: cuerpo ? JSON.stringify(cuerpo) : undefined,
  });
  return r;
}
const json = async (r) => ({ status: r.status, datos: await r.json() });
const sha = (b) => createHash("sha256").update(b).digest("hex");
const plan = (slug, paths) =>
  pedir(`/games/${slug}/versions/latest/download-urls?plataforma=linux-x64&motivo=instalacion`, {
    metodo: "POST",
    cuerpo: paths ? { paths } : {},
  }).then(json);

before(async () => {
  plataforma = await iniciarPlataforma({ pruebas: true });
  plataforma.control.crearUsuario({ username: "ana", email: "ana@juegos.test", password: "clave-ana-1" });
  const r = await fetch(api("/auth/login"), {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email: "ana@juegos.test", password: "clave-ana-1" }),
  });
  token = (await r.json()).token;
});
after(() => plataforma.detener());

test("the catalogue lists software only when asked for everything", async () => {
  const todos = (await json(await pedir("/games?tipo=todos"))).datos;
  const juegos = (await json(await pedir("/games"))).datos;
  assert.ok(todos.some((j) => j.kind === "software"));
  assert.ok(juegos.length > 0 && juegos.every((j) => j.kind !== "software"));
  assert.ok(todos.every((j) => /^[a-z0-9-]{1,64}$/.test(j.slug)));
});

test("a plan is given only for an owned game and a platform it has", async () => {
  assert.equal((await plan("forja-de-brasas")).status, 403);
  await pedir("/library/forja-de-brasas", { metodo: "POST" });
  const biblioteca = (await json(await pedir("/library"))).datos;
  assert.deepEqual(biblioteca.map((e) => e.game.slug), ["forja-de-brasas"]);
  const r = await pedir("/games/forja-de-brasas/versions/latest/download-urls?plataforma=macos-arm64&motivo=instalacion", {
    metodo: "POST",
    cuerpo: {},
  });
  assert.equal(r.status, 409);
  await pedir("/library/faroles-del-rio", { metodo: "POST" });
  assert.equal((await plan("faroles-del-rio")).status, 409);
});

test("every file of a plan unpacks to the size and digest the manifest gives", async () => {
  await pedir("/library/sendero-helado", { metodo: "POST" });
  const { status, datos } = await plan("sendero-helado");
  assert.equal(status, 200);
  const manifiesto = (await json(await pedir("/games/sendero-helado/versions/latest/manifest?plataforma=linux-x64"))).datos;
  assert.equal(datos.executable, manifiesto.executable);
  assert.equal(datos.downloadSize, datos.files.reduce((s, f) => s + f.storedSize, 0));
  for (const f of datos.files) {
    const guardado = Buffer.from(await (await pedir(f.url)).arrayBuffer());
    assert.equal(guardado.length, f.storedSize, f.path);
    const plano = f.compression === "zstd" ? spawnSync("zstd", ["-d", "-c"], { input: guardado, maxBuffer: 1 << 26 }).stdout : guardado;
    assert.equal(plano.length, f.size, f.path);
    assert.equal(sha(plano), f.sha256, f.path);
    assert.equal(manifiesto.files.find((m) => m.path === f.path).sha256, f.sha256);
  }
  const parcial = await plan("sendero-helado", ["LEEME.txt"]);
  assert.deepEqual(parcial.datos.files.map((f) => f.path), ["LEEME.txt"]);
});

test("storage resumes from a byte and refuses expired or altered addresses with 403", async () => {
  const { datos } = await plan("forja-de-brasas");
  const f = datos.files.find((x) => x.path === "datos/sonidos.pak");
  const entero = Buffer.from(await (await pedir(f.url)).arrayBuffer());
  const resto = await pedir(f.url, { cabeceras: { Range: "bytes=1000-" } });
  assert.equal(resto.status, 206);
  assert.equal(resto.headers.get("content-range"), `bytes 1000-${entero.length - 1}/${entero.length}`);
  assert.deepEqual(Buffer.from(await resto.arrayBuffer()), entero.subarray(1000));
  // One hex digit of the signature changed (to a different one).
  const alterada = f.url.replace(/firma=(.)/, (_, c) => `firma=${c === "0" ? "1" : "0"}`);
  assert.equal((await pedir(alterada)).status, 403);
  plataforma.control.vencerDescargas(1);
  assert.equal((await pedir(f.url)).status, 403);
  assert.equal((await pedir(f.url)).status, 200);
  plataforma.control.vidaUrls(-1);
  const vencido = (await plan("forja-de-brasas")).datos.files[0].url;
  plataforma.control.vidaUrls(60_000);
  assert.equal((await pedir(vencido)).status, 403);
});

test("a new version changes only the files it names; the one before stays reachable; a mandatory one says so", async () => {
  const manifiesto = async (v) =>
    json(await pedir(`/games/paleta-libre/versions/${v}/manifest?plataforma=linux-x64`));
  await pedir("/library/paleta-libre", { metodo: "POST" });
  const antes = (await manifiesto("latest")).datos;
  plataforma.control.publicarVersion("paleta-libre", {
    version: "2.0.0",
    cambios: { "LEEME.txt": "Paleta Libre 2.0\n" },
    obligatoria: true,
  });
  const despues = (await manifiesto("latest")).datos;
  assert.equal(despues.version, "2.0.0");
  assert.equal(despues.obligatoria, true);
  assert.deepEqual(
    despues.files.map((f) => [f.path, f.sha256]),
    [...antes.files.map((f) => [f.path, f.sha256]), ["LEEME.txt", sha(Buffer.from("Paleta Libre 2.0\n"))]],
  );
  const vieja = await manifiesto(antes.version);
  assert.deepEqual([vieja.status, vieja.datos.version, vieja.datos.obligatoria], [200, antes.version, false]);
  assert.equal((await manifiesto("0.0.1")).status, 404);
  const catalogo = (await json(await pedir("/games?tipo=todos"))).datos;
  assert.equal(catalogo.find((j) => j.slug === "paleta-libre").version, "2.0.0");

  // Only the asked file is served, and the request log shows which storage entry it was.
  plataforma.control.limpiarRegistro();
  const { datos } = await plan("paleta-libre", ["LEEME.txt"]);
  assert.equal(datos.version, "2.0.0");
  const f = datos.files[0];
  assert.deepEqual(Buffer.from(await (await pedir(f.url)).arrayBuffer()).toString(), "Paleta Libre 2.0\n");
  const almacen = plataforma.control.registro().filter((r) => r.ruta.startsWith("/almacen/"));
  assert.deepEqual(almacen.map((r) => r.ruta), [new URL(f.url).pathname]);

  // A jam points at a version published before: its manifest and plan are still served.
  plataforma.control.cambiarTitulo("paleta-libre", {
    jam: { slug: "jam-invierno", nombre: "Jam de invierno", versionJam: { "linux-x64": antes.version } },
  });
  const conJam = (await json(await pedir("/games?tipo=todos"))).datos.find((j) => j.slug === "paleta-libre");
  assert.equal(conJam.jam.versionJam["linux-x64"], antes.version);
  const planJam = (
    await json(
      await pedir(`/games/paleta-libre/versions/${antes.version}/download-urls?plataforma=linux-x64&motivo=instalacion`, {
        metodo: "POST",
        cuerpo: {},
      }),
    )
  ).datos;
  assert.deepEqual([planJam.version, planJam.files.map((f) => f.sha256)], [antes.version, antes.files.map((f) => f.sha256)]);

  // A path given as null is removed; a version already published is refused.
  plataforma.control.publicarVersion("paleta-libre", { version: "2.1.0", cambios: { "LEEME.txt": null } });
  assert.deepEqual((await manifiesto("latest")).datos.files.map((f) => f.path), antes.files.map((f) => f.path));
  assert.throws(() => plataforma.control.publicarVersion("paleta-libre", { version: "2.0.0" }), /ya existe/);
});

test("review submissions are for administrators: the list, a submission's saves folder, its plan; resolved ones leave", async () => {
  const id = plataforma.control.enviarRevision({
    slug: "forja-de-brasas",
    nombre: "Forja de Brasas",
    version: "2.0 beta",
    escaneo: "sin_escanear",
    carpetaPartidas: { base: "localappdata", ruta: "Forja/Partidas" },
  });
  assert.equal((await pedir("/admin/revision?plataforma=linux-x64")).status, 403);
  plataforma.control.crearUsuario({ username: "admin", email: "admin@juegos.test", password: "clave-admin-1", role: "admin" });
  const comoAna = token;
  const r = await fetch(api("/auth/login"), {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email: "admin@juegos.test", password: "clave-admin-1" }),
  });
  token = (await r.json()).token;
  try {
    const lista = (await json(await pedir("/admin/revision?plataforma=linux-x64"))).datos;
    assert.deepEqual(
      lista.map((e) => [e.id, e.slug, e.version, e.escaneo, e.downloadSize > 0]),
      [[id, "forja-de-brasas", "2.0 beta", "sin_escanear", true]],
    );
    const detalle = (await json(await pedir(`/admin/envios/${id}`))).datos;
    assert.deepEqual(detalle, { estado: "en_revision", build: { carpetaPartidas: { base: "localappdata", ruta: "Forja/Partidas" } } });
    const planEnvio = (await json(await pedir(`/admin/envios/${id}/download-urls?plataforma=linux-x64`, { metodo: "POST", cuerpo: {} }))).datos;
    assert.equal(planEnvio.version, "2.0 beta");
    assert.equal(planEnvio.downloadSize, lista[0].downloadSize);
    plataforma.control.resolverEnvio(id, "publicado");
    assert.deepEqual((await json(await pedir("/admin/revision"))).datos, []);
    assert.equal((await json(await pedir(`/admin/envios/${id}`))).datos.estado, "publicado");
    assert.equal((await pedir("/admin/envios/999")).status, 404);
  } finally {
    token = comoAna;
  }
});

test("an achievement the demo's game reports counts in the library and its list once synced", async () => {
  await pedir("/library/sendero-helado", { metodo: "POST" });
  // The store's records and the library's say the same to the signed-in user.
  const resumen = async () => {
    const biblioteca = Object.fromEntries(
      (await json(await pedir("/library"))).datos.map((e) => [e.game.slug, e.game.achievements]),
    );
    for (const j of (await json(await pedir("/games"))).datos)
      if (j.slug in biblioteca) assert.deepEqual(j.achievements, biblioteca[j.slug], j.slug);
    return biblioteca;
  };
  const lista = async (slug) => (await json(await pedir(`/games/${slug}/achievements`))).datos.map((l) => [l.code, l.unlocked]);
  assert.deepEqual((await resumen())["sendero-helado"], { total: 1, unlocked: 0 });
  assert.deepEqual(await lista("forja-de-brasas"), [["primer_fuego", false]]);
  const r = await pedir("/sincronizar/sin-conexion", {
    metodo: "POST",
    cuerpo: { eventos: [{ id: "e1", tipo: "logro", juego: "sendero-helado", codigo: "primer_paso" }] },
  });
  assert.equal(r.status, 200);
  assert.deepEqual((await resumen())["sendero-helado"], { total: 1, unlocked: 1 });
  assert.deepEqual(await lista("sendero-helado"), [["primer_paso", true]]);
  // Another title's count is its own.
  assert.deepEqual((await resumen())["forja-de-brasas"], { total: 12, unlocked: 0 });
});
