// The forums of the stand-in speak the platform's paths, bodies and frames.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { iniciarPlataforma } from "../servidor.mjs";
import { clientePrueba } from "./clientePrueba.mjs";

let plataforma;
const sesiones = {};
const { pedir, conectar, esperar } = clientePrueba(() => plataforma, sesiones);

const USUARIOS = {
  ana: {},
  beto: {},
  mod: { role: "admin" },
  nueva: { emailVerified: false },
  susp: {},
};

before(async () => {
  plataforma = await iniciarPlataforma({ pruebas: true });
  for (const [n, extra] of Object.entries(USUARIOS)) {
    plataforma.control.crearUsuario({ username: n, email: `${n}@x.test`, password: `clave-${n}-1`, ...extra });
    sesiones[n] = (await pedir("/auth/login", { metodo: "POST", cuerpo: { email: `${n}@x.test`, password: `clave-${n}-1` } })).datos;
  }
  plataforma.control.suspender("susp@x.test", null, "spam");
});
after(() => plataforma.detener());

const enviar = (ruta, cuerpo, quien, metodo = "POST") => pedir(ruta, { metodo, cuerpo, quien });

test("the forum list puts every forum with its thread count and last activity", async () => {
  const { status, datos } = await pedir("/foros", { quien: "ana" });
  assert.equal(status, 200);
  assert.deepEqual(
    datos.foros.map((f) => f.id),
    ["velquora", "id-sendero-helado", "id-forja-de-brasas"],
  );
  const velquora = datos.foros[0];
  assert.equal(velquora.hilos, 4);
  assert.ok(Date.parse(velquora.ultimaActividad) > 0);
  assert.equal((await pedir("/foros")).status, 401);
});

test("the posting right follows the account: verified, unverified, suspended; moderators are the admins", async () => {
  const casos = [
    ["ana", "si", false],
    ["nueva", "email_sin_verificar", false],
    ["susp", "suspendido", false],
    ["mod", "si", true],
  ];
  for (const [quien, publicar, puedoModerar] of casos) {
    const { datos } = await pedir("/foros/velquora", { quien });
    assert.deepEqual([datos.publicar, datos.puedoModerar], [publicar, puedoModerar], quien);
    assert.deepEqual(Object.keys(datos.secciones[0]).sort(), ["id", "nombre", "nombreEn", "soloAdmin"]);
  }
  assert.equal((await pedir("/foros/no-existe", { quien: "ana" })).status, 404);
  assert.equal((await pedir(`/foros/${encodeURIComponent("velquora/../x")}`, { quien: "ana" })).status, 404);
});

test("threads filter by section, search and sort, pinned first, and page by the server's size", async () => {
  const ids = async (consulta) =>
    (await pedir(`/foros/velquora/hilos?${consulta}`, { quien: "ana" })).datos.hilos.map((h) => h.id);
  assert.equal((await ids("orden=recientes&pagina=1"))[0], "hilo-bienvenida");
  assert.deepEqual(await ids("orden=recientes&pagina=1&seccion=ayuda"), ["hilo-discusion"]);
  assert.deepEqual(await ids("orden=recientes&pagina=1&q=LANZADOR"), ["hilo-discusion"]);
  assert.deepEqual(await ids("orden=sin_respuesta&pagina=1"), ["hilo-bienvenida", "hilo-cerrado"]);
  const fila = (await pedir("/foros/velquora/hilos?orden=recientes&pagina=1&seccion=general", { quien: "ana" })).datos;
  assert.equal(fila.paginas, 1);
  const largo = fila.hilos.find((h) => h.id === "hilo-largo");
  assert.deepEqual(Object.keys(largo).sort(), [
    "autor", "cerrado", "creado", "fijado", "id", "meSirve", "respuestas", "seccion", "titulo", "ultimaPublicacion",
  ]);
  assert.equal(largo.respuestas, 500);
  assert.deepEqual(largo.autor, { usuario: "lectora_nieve" });
});

test("a new thread is checked like the page checks it, and admin-only sections take moderators only", async () => {
  const casos = [
    ["ana", { seccion: "general", titulo: "ab", texto: "hola" }, 400],
    ["ana", { seccion: "general", titulo: "  abc ", texto: " x " }, 400],
    ["ana", { seccion: "general", titulo: "abc", texto: "x".repeat(10_001) }, 400],
    ["ana", { seccion: "anuncios", titulo: "Anuncio", texto: "hola" }, 400],
    ["nueva", { seccion: "general", titulo: "Hola", texto: "hola" }, 403],
    ["susp", { seccion: "general", titulo: "Hola", texto: "hola" }, 403],
    ["mod", { seccion: "anuncios", titulo: "Anuncio", texto: "hola" }, 201],
    ["ana", { seccion: "general", titulo: "abc", texto: "x".repeat(10_000) }, 201],
  ];
  for (const [quien, cuerpo, status] of casos) {
    const r = await enviar("/foros/velquora/hilos", cuerpo, quien);
    assert.equal(r.status, status, `${quien} ${cuerpo.titulo}`);
    if (status === 201) assert.equal(typeof r.datos.id, "string");
  }
});

test("a reply lands on the last page, reaches the thread's author live and in the centre, and reading clears it", async () => {
  const { datos } = await enviar("/foros/id-sendero-helado/hilos", { seccion: "general", titulo: "Mi hilo", texto: "Primero" }, "ana");
  const hiloId = datos.id;
  const ana = await conectar("ana");
  const r = await enviar(`/hilos/${hiloId}/respuestas`, { texto: "Te respondo" }, "beto");
  assert.deepEqual(r.datos, { pagina: 1 });
  await esperar(() => ana.marcos.some((m) => m.tipo === "foro") && ana.marcos.some((m) => m.tipo === "notificacion"));
  assert.deepEqual(ana.marcos.find((m) => m.tipo === "foro"), { tipo: "foro", hiloId, de: "beto", titulo: "Mi hilo" });
  const entrada = ana.marcos.find((m) => m.tipo === "notificacion").notificacion;
  assert.deepEqual([entrada.tipo, entrada.datos], ["foro_respuesta", { hiloId }]);
  assert.deepEqual((await pedir("/notificaciones-foro", { quien: "ana" })).datos, { sinLeer: 1 });
  // Her own reply tells nobody.
  await enviar(`/hilos/${hiloId}/respuestas`, { texto: "Gracias" }, "ana");
  assert.equal(ana.marcos.filter((m) => m.tipo === "foro").length, 1);
  await pedir(`/hilos/${hiloId}?pagina=1`, { quien: "ana" });
  assert.deepEqual((await pedir("/notificaciones-foro", { quien: "ana" })).datos, { sinLeer: 0 });
  ana.ws.close();

  const largo = await enviar("/hilos/hilo-largo/respuestas", { texto: "Yo también" }, "beto");
  const pagina = (await pedir("/hilos/hilo-largo?pagina=1", { quien: "beto" })).datos.paginas;
  assert.ok(pagina > 1);
  assert.deepEqual(largo.datos, { pagina });
  const ultima = (await pedir(`/hilos/hilo-largo?pagina=${pagina}`, { quien: "beto" })).datos.publicaciones.at(-1);
  assert.equal(ultima.texto, "Yo también");
});

test("a thread page: hidden posts, deleted authors, quotes of hidden posts, roles, and the edit window", async () => {
  const { datos } = await pedir("/hilos/hilo-discusion?pagina=1", { quien: "ana" });
  assert.deepEqual(Object.keys(datos).sort(), ["hilo", "paginas", "publicaciones"]);
  assert.deepEqual(datos.hilo.foro.id, "velquora");
  const [inicial, oculta, eliminada, cita] = datos.publicaciones;
  assert.equal(inicial.inicial, true);
  assert.deepEqual([oculta.oculta, oculta.texto], [true, ""]);
  assert.equal(eliminada.autor, null);
  assert.deepEqual(cita.cita, { autor: "lectora_nieve", extracto: null });
  assert.equal(cita.autor.rol, "dev");
  assert.equal("editableHasta" in inicial, false);

  const nuevo = (await enviar("/foros/velquora/hilos", { seccion: "ayuda", titulo: "Edición", texto: "Antes" }, "ana")).datos.id;
  const [mia] = plataforma.control.forosPublicaciones(nuevo);
  const propia = (await pedir(`/hilos/${nuevo}?pagina=1`, { quien: "ana" })).datos.publicaciones[0];
  assert.ok(Date.parse(propia.editableHasta) > Date.now());
  assert.equal((await enviar(`/publicaciones/${mia}`, { texto: "Ajena" }, "beto", "PATCH")).status, 403);
  assert.equal((await enviar(`/publicaciones/${mia}`, { texto: "Después" }, "ana", "PATCH")).status, 200);
  const editada = (await pedir(`/hilos/${nuevo}?pagina=1`, { quien: "ana" })).datos.publicaciones[0];
  assert.deepEqual([editada.texto, editada.editado], ["Después", true]);
  plataforma.control.forosEnvejecer(mia, 31);
  assert.equal((await enviar(`/publicaciones/${mia}`, { texto: "Tarde" }, "ana", "PATCH")).status, 403);
  assert.equal("editableHasta" in (await pedir(`/hilos/${nuevo}?pagina=1`, { quien: "ana" })).datos.publicaciones[0], false);
});

test("moderators pin and close; a closed thread takes replies from moderators only, and marks still", async () => {
  const hilo = (await enviar("/foros/velquora/hilos", { seccion: "general", titulo: "A cerrar", texto: "Texto" }, "beto")).datos.id;
  assert.equal((await enviar(`/hilos/${hilo}`, { cerrado: true }, "ana", "PATCH")).status, 403);
  assert.equal((await enviar(`/hilos/${hilo}`, { cerrado: "si" }, "mod", "PATCH")).status, 400);
  assert.equal((await enviar(`/hilos/${hilo}`, { cerrado: true }, "mod", "PATCH")).status, 200);
  assert.equal((await enviar(`/hilos/${hilo}`, { fijado: true }, "mod", "PATCH")).status, 200);
  const visto = (await pedir(`/hilos/${hilo}?pagina=1`, { quien: "ana" })).datos.hilo;
  assert.deepEqual([visto.cerrado, visto.fijado, visto.puedoResponder], [true, true, false]);
  assert.equal((await pedir(`/hilos/${hilo}?pagina=1`, { quien: "mod" })).datos.hilo.puedoResponder, true);
  assert.equal((await enviar(`/hilos/${hilo}/respuestas`, { texto: "Tarde" }, "ana")).status, 403);
  assert.equal((await enviar(`/hilos/${hilo}/respuestas`, { texto: "Cierro" }, "mod")).status, 201);

  const [post] = plataforma.control.forosPublicaciones(hilo);
  assert.deepEqual((await enviar(`/publicaciones/${post}/me-sirve`, undefined, "ana", "PUT")).datos, { meSirve: 1, yoMeSirve: true });
  assert.deepEqual((await enviar(`/publicaciones/${post}/me-sirve`, undefined, "ana", "DELETE")).datos, { meSirve: 0, yoMeSirve: false });
});

test("reports need a reason of 3 letters once trimmed and answer a message", async () => {
  const [post] = plataforma.control.forosPublicaciones("hilo-discusion");
  assert.equal((await enviar(`/publicaciones/${post}/reportar`, { motivo: "  ab  " }, "ana")).status, 400);
  const r = await enviar(`/publicaciones/${post}/reportar`, { motivo: " spam " }, "ana");
  assert.equal(typeof r.datos.message, "string");
  assert.deepEqual(plataforma.control.forosReportes().at(-1).motivo, " spam ");
  assert.equal((await enviar("/publicaciones/no-existe/reportar", { motivo: "spam" }, "ana")).status, 404);
});
