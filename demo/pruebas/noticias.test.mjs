// The news side of the stand-in speaks the platform's paths, bodies and answers.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { iniciarPlataforma } from "../servidor.mjs";
import { clientePrueba } from "./clientePrueba.mjs";

let plataforma;
const sesiones = {};
const { pedir, conectar, esperar } = clientePrueba(() => plataforma, sesiones);

before(async () => {
  plataforma = await iniciarPlataforma({ pruebas: true });
  const cuentas = [
    ["ana", {}],
    ["beto", {}],
    ["caro", { emailVerified: false }],
    ["moda", { role: "admin" }],
  ];
  for (const [n, extra] of cuentas) {
    plataforma.control.crearUsuario({ username: n, email: `${n}@x.test`, password: `clave-${n}-1`, ...extra });
    sesiones[n] = (await pedir("/auth/login", { metodo: "POST", cuerpo: { email: `${n}@x.test`, password: `clave-${n}-1` } })).datos;
  }
  plataforma.control.hacerAmigos("ana@x.test", "beto@x.test");
});
after(() => plataforma.detener());

test("the list holds at most 60 stories newest first; an older one is served alone; unknown ids are 404", async () => {
  const lista = await pedir("/noticias?limite=60", { quien: "ana" });
  assert.equal(lista.status, 200);
  assert.ok(Array.isArray(lista.datos));
  assert.equal(lista.datos.length, 60);
  const fechas = lista.datos.map((n) => Date.parse(n.fecha));
  assert.deepEqual(fechas, [...fechas].sort((a, b) => b - a));
  const [primera] = lista.datos;
  assert.deepEqual(Object.keys(primera).sort(), [
    "comentarios",
    "etiqueta",
    "fecha",
    "id",
    "imagen",
    "juego",
    "lanzamiento",
    "meGusta",
    "texto",
    "textoEn",
    "titulo",
    "tituloEn",
  ]);
  const lanzamiento = lista.datos.find((n) => n.lanzamiento);
  assert.deepEqual([lanzamiento.etiqueta, Object.keys(lanzamiento.juego).sort()], ["actualizacion", ["banner", "capsula", "nombre", "portada", "slug"]]);
  assert.ok(lista.datos.some((n) => n.imagen?.startsWith("http://cdn.")), "one story carries a picture the page must skip");

  const ids = new Set(lista.datos.map((n) => n.id));
  assert.equal(ids.has("archivo-60"), false);
  const vieja = await pedir("/noticias/archivo-60", { quien: "ana" });
  assert.deepEqual([vieja.status, vieja.datos.id], [200, "archivo-60"]);
  for (const ruta of ["/noticias/nada", "/noticias/nada/comunidad"]) {
    assert.equal((await pedir(ruta, { quien: "ana" })).status, 404);
  }
  assert.equal((await pedir("/noticias?limite=60")).status, 401);
  const foto = await fetch(primera.imagen);
  assert.deepEqual([foto.status, foto.headers.get("content-type")], [200, "image/svg+xml"]);
});

test("likes are counted per reader and answer both counts; a reader without a confirmed e-mail is refused", async () => {
  const ruta = "/noticias/forja-1-2/me-gusta";
  const casos = [
    ["ana", "PUT", 200, { meGusta: 1, yoMeGusta: true }],
    ["ana", "PUT", 200, { meGusta: 1, yoMeGusta: true }],
    ["beto", "PUT", 200, { meGusta: 2, yoMeGusta: true }],
    ["ana", "DELETE", 200, { meGusta: 1, yoMeGusta: false }],
    ["caro", "PUT", 403, undefined],
  ];
  for (const [quien, metodo, status, datos] of casos) {
    const r = await pedir(ruta, { metodo, quien });
    assert.equal(r.status, status, `${quien} ${metodo}`);
    if (datos) assert.deepEqual(r.datos, datos);
  }
  const c = (await pedir("/noticias/forja-1-2/comunidad", { quien: "beto" })).datos;
  assert.deepEqual([c.meGusta, c.yoMeGusta], [1, true]);
});

test("comments: a mention tells the friend, own ones are deleted, a moderator hides, others are reported", async () => {
  const beto = await conectar("beto");
  const id = "sendero-parche";
  const base = `/noticias/${id}`;
  assert.equal((await pedir(`${base}/comentarios`, { metodo: "POST", cuerpo: { texto: "   " }, quien: "ana" })).status, 400);
  assert.equal((await pedir(`${base}/comentarios`, { metodo: "POST", cuerpo: { texto: "x".repeat(1001) }, quien: "ana" })).status, 400);
  assert.equal((await pedir(`${base}/comentarios`, { metodo: "POST", cuerpo: { texto: "hola" }, quien: "caro" })).status, 403);
  const r = await pedir(`${base}/comentarios`, { metodo: "POST", cuerpo: { texto: "  mirá esto @beto y @caro " }, quien: "ana" });
  assert.equal(r.status, 201);
  await esperar(() => beto.marcos.some((m) => m.tipo === "notificacion"));
  const aviso = beto.marcos.find((m) => m.tipo === "notificacion").notificacion;
  assert.deepEqual([aviso.tipo, aviso.datos.noticiaId, aviso.datos.de], ["mencion", id, "ana"]);
  beto.ws.close();
  await pedir(`${base}/comentarios`, { metodo: "POST", cuerpo: { texto: "otro" }, quien: "beto" });

  const vista = async (quien) => (await pedir(`${base}/comunidad`, { quien })).datos;
  const deAna = await vista("ana");
  assert.equal(deAna.comentarios, 2);
  assert.deepEqual(
    deAna.lista.map((c) => [c.texto, c.autor.usuario, c.mio, c.puedoBorrar, c.oculto]),
    [
      ["  mirá esto @beto y @caro ", "ana", true, true, false],
      ["otro", "beto", false, false, false],
    ],
  );
  const [mio, ajeno] = deAna.lista;
  const reportar = (cid, motivo, quien) =>
    pedir(`/noticias/comentarios/${encodeURIComponent(cid)}/reportar`, { metodo: "POST", cuerpo: { motivo }, quien });
  assert.equal((await reportar(ajeno.id, "  a ", "ana")).status, 400);
  assert.equal((await reportar(mio.id, "spam de verdad", "ana")).status, 400);
  assert.equal((await reportar(ajeno.id, " spam ", "ana")).status, 200);
  assert.deepEqual(plataforma.control.noticiasReportes().at(-1).motivo, " spam ");

  const borrar = (cid, quien) => pedir(`/noticias/comentarios/${encodeURIComponent(cid)}`, { metodo: "DELETE", quien });
  assert.equal((await borrar(ajeno.id, "ana")).status, 403);
  assert.equal((await borrar(ajeno.id, "moda")).status, 204);
  const deModa = await vista("moda");
  assert.deepEqual(
    deModa.lista.map((c) => [c.oculto, c.texto, c.puedoBorrar]),
    [
      [false, "  mirá esto @beto y @caro ", true],
      [true, "", true],
    ],
  );
  assert.equal((await borrar(mio.id, "ana")).status, 204);
  assert.equal((await vista("ana")).lista.length, 1);
  assert.equal((await borrar("nada", "ana")).status, 404);
});

test("the seeded story shows a removed comment and one from a deleted account", async () => {
  const c = (await pedir("/noticias/bienvenida-invierno/comunidad", { quien: "ana" })).datos;
  assert.deepEqual(
    c.lista.map((x) => [x.autor?.usuario ?? null, x.oculto]),
    [
      ["equipo", false],
      [null, true],
      [null, false],
    ],
  );
});
