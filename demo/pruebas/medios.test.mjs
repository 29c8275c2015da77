// The public gallery side of the stand-in speaks the platform's paths, bodies and answers.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { iniciarPlataforma } from "../servidor.mjs";
import { LIMITE_ESPACIO, POR_PAGINA } from "../lib/medios.mjs";
import { clientePrueba } from "./clientePrueba.mjs";

let plataforma;
const sesiones = {};
const { pedir } = clientePrueba(() => plataforma, sesiones);
const JUEGO = "sendero-helado";

before(async () => {
  plataforma = await iniciarPlataforma({ pruebas: true });
  for (const n of ["ana", "beto", "caro"]) {
    plataforma.control.crearUsuario({ username: n, email: `${n}@x.test`, password: `clave-${n}-1` });
    sesiones[n] = (
      await pedir("/auth/login", { metodo: "POST", cuerpo: { email: `${n}@x.test`, password: `clave-${n}-1` } })
    ).datos;
  }
});
after(() => plataforma.detener());

// An upload as the launcher makes it: the record, both files to their signed addresses, the completion.
async function subir(quien, { juego = JUEGO, tipo = "captura", visibilidad = "publico", titulo, bytes = 2_000_000 } = {}) {
  const archivo = Buffer.alloc(bytes, 7);
  const miniatura = Buffer.alloc(900, 3);
  const cuerpo = { juego, tipo, bytes: archivo.length, miniaturaBytes: miniatura.length, ancho: 1920, alto: 1080, visibilidad };
  if (tipo === "clip") cuerpo.duracionMs = 15_000;
  if (titulo) cuerpo.titulo = titulo;
  const pedido = await pedir("/medios/subida", { metodo: "POST", cuerpo, quien });
  assert.equal(pedido.status, 200, JSON.stringify(pedido.datos));
  for (const [url, datos, tipoContenido] of [
    [pedido.datos.miniatura.url, miniatura, "image/jpeg"],
    [pedido.datos.subida.url, archivo, tipo === "clip" ? "video/mp4" : "image/jpeg"],
  ]) {
    const r = await fetch(url, { method: "PUT", body: datos, headers: { "Content-Type": tipoContenido } });
    assert.equal(r.status, 204, await r.text());
  }
  const completo = await pedir(`/medios/${pedido.datos.id}/completar`, { metodo: "POST", quien });
  assert.equal(completo.status, 200, JSON.stringify(completo.datos));
  return { id: pedido.datos.id, archivo, miniatura, completo: completo.datos };
}

const enGaleria = async (id, quien, tipo = "captura", juego = JUEGO) =>
  (await pagina({ juego, tipo, orden: "recientes", pagina: 1 }, quien)).datos.medios.find((m) => m.id === id);

const pagina = (consulta, quien = "ana") => pedir(`/medios?${new URLSearchParams(consulta)}`, { quien });

test("pages: two of screenshots in the order asked, clips apart, other games empty, bad queries refused", async () => {
  const primera = await pagina({ juego: JUEGO, tipo: "captura", orden: "recientes", pagina: 1 });
  assert.equal(primera.status, 200);
  assert.deepEqual(Object.keys(primera.datos), ["medios", "paginas"]);
  assert.equal(primera.datos.paginas, 2);
  assert.equal(primera.datos.medios.length, POR_PAGINA);
  const segunda = await pagina({ juego: JUEGO, tipo: "captura", orden: "recientes", pagina: 2 });
  const todas = [...primera.datos.medios, ...segunda.datos.medios];
  assert.equal(new Set(todas.map((m) => m.id)).size, todas.length);
  const fechas = todas.map((m) => Date.parse(m.creado));
  assert.deepEqual(
    fechas,
    [...fechas].sort((a, b) => b - a),
  );
  assert.ok(
    todas.some((m) => m.autor === null),
    "a deleted author",
  );
  const populares = await pagina({ juego: JUEGO, tipo: "captura", orden: "populares", pagina: 1 });
  const likes = populares.datos.medios.map((m) => m.meGusta);
  assert.deepEqual(
    likes,
    [...likes].sort((a, b) => b - a),
  );
  const clips = await pagina({ juego: JUEGO, tipo: "clip", orden: "recientes", pagina: 1 });
  assert.ok(clips.datos.medios.every((m) => m.tipo === "clip" && m.duracionMs > 0));
  const vacia = await pagina({ juego: "paleta-libre", tipo: "captura", orden: "recientes", pagina: 1 });
  assert.deepEqual(vacia.datos, { medios: [], paginas: 1 });
  for (const mala of [{ tipo: "audio" }, { orden: "viejos" }, { pagina: 0 }, { pagina: "x" }]) {
    const r = await pagina({ juego: JUEGO, tipo: "captura", orden: "recientes", pagina: 1, ...mala });
    assert.equal(r.status, 400, JSON.stringify(mala));
  }
  assert.equal((await pedir(`/medios?juego=${JUEGO}&tipo=captura&orden=recientes&pagina=1`)).status, 401);
  const archivo = await fetch(primera.datos.medios[0].miniatura);
  assert.equal(archivo.headers.get("content-type"), "image/svg+xml");
});

test("detail, likes, comments, reports and removal of the player's own upload", async () => {
  const ajeno = (await pagina({ juego: JUEGO, tipo: "captura", orden: "recientes", pagina: 1 })).datos.medios.find(
    (m) => m.autor,
  );
  const detalle = await pedir(`/medios/${ajeno.id}`, { quien: "ana" });
  for (const campo of ["archivo", "yoMeGusta", "mio", "comentariosLista"]) assert.ok(campo in detalle.datos, campo);
  assert.equal(detalle.datos.mio, false);

  const like = await pedir(`/medios/${ajeno.id}/me-gusta`, { metodo: "PUT", quien: "ana" });
  assert.deepEqual(like.datos, { meGusta: ajeno.meGusta + 1, yoMeGusta: true });
  const unlike = await pedir(`/medios/${ajeno.id}/me-gusta`, { metodo: "DELETE", quien: "ana" });
  assert.deepEqual(unlike.datos, { meGusta: ajeno.meGusta, yoMeGusta: false });

  const nuevo = await pedir(`/medios/${ajeno.id}/comentarios`, {
    metodo: "POST",
    cuerpo: { texto: " lindo " },
    quien: "ana",
  });
  assert.equal(nuevo.status, 201);
  const conComentario = (await pedir(`/medios/${ajeno.id}`, { quien: "ana" })).datos;
  const mio = conComentario.comentariosLista.find((c) => c.id === nuevo.datos.id);
  assert.deepEqual([mio.texto, mio.puedoBorrar, mio.autor.usuario], [" lindo ", true, "ana"]);
  assert.equal(conComentario.comentarios, ajeno.comentarios + 1);
  const deBeto = (await pedir(`/medios/${ajeno.id}`, { quien: "beto" })).datos.comentariosLista.find(
    (c) => c.id === mio.id,
  );
  assert.equal(deBeto.puedoBorrar, false);
  assert.equal((await pedir(`/medios/comentarios/${mio.id}`, { metodo: "DELETE", quien: "beto" })).status, 403);
  assert.equal(
    (
      await pedir(`/medios/comentarios/${mio.id}/reportar`, {
        metodo: "POST",
        cuerpo: { motivo: "  ab  " },
        quien: "beto",
      })
    ).status,
    400,
  );
  assert.equal(
    (
      await pedir(`/medios/comentarios/${mio.id}/reportar`, {
        metodo: "POST",
        cuerpo: { motivo: " feo " },
        quien: "beto",
      })
    ).status,
    200,
  );
  assert.equal((await pedir(`/medios/comentarios/${mio.id}`, { metodo: "DELETE", quien: "ana" })).status, 204);
  assert.equal(
    (
      await pedir(`/medios/${ajeno.id}/reportar`, {
        metodo: "POST",
        cuerpo: { motivo: "no es del juego" },
        quien: "ana",
      })
    ).status,
    200,
  );
  assert.deepEqual(
    plataforma.control.mediosReportes().map((r) => r.motivo),
    [" feo ", "no es del juego"],
  );
  assert.equal((await pedir(`/medios/${ajeno.id}`, { metodo: "DELETE", quien: "ana" })).status, 403);

  const propio = plataforma.control.mediosSubido("ana@x.test", { juego: JUEGO, titulo: "Mi vista" });
  const suyo = (await pedir(`/medios/${propio}`, { quien: "ana" })).datos;
  assert.equal(suyo.mio, true);
  assert.equal((await pedir(`/medios/${propio}/me-gusta`, { metodo: "PUT", quien: "ana" })).status, 403);
  assert.equal((await pedir(`/medios/${propio}`, { metodo: "DELETE", quien: "ana" })).status, 204);
  assert.equal((await pedir(`/medios/${propio}`, { quien: "ana" })).status, 404);
});

test("a hidden comment carries no text and can be neither deleted nor reported; unknown ids are 404", async () => {
  const lista = [];
  for (const n of [1, 2])
    lista.push(...(await pagina({ juego: JUEGO, tipo: "captura", orden: "recientes", pagina: n })).datos.medios);
  const conComentarios = lista.find((m) => m.comentarios >= 3);
  const detalle = (await pedir(`/medios/${conComentarios.id}`, { quien: "ana" })).datos;
  const oculto = detalle.comentariosLista.find((c) => c.oculto);
  assert.deepEqual([oculto.texto, oculto.puedoBorrar], ["", false]);
  assert.ok(detalle.comentariosLista.some((c) => c.autor === null));
  assert.equal(
    (
      await pedir(`/medios/comentarios/${oculto.id}/reportar`, {
        metodo: "POST",
        cuerpo: { motivo: "spam" },
        quien: "ana",
      })
    ).status,
    400,
  );
  for (const ruta of ["/medios/nada", "/medios/nada/me-gusta", "/medios/comentarios/nada"]) {
    const metodo = ruta.endsWith("me-gusta") ? "PUT" : ruta.includes("comentarios") ? "DELETE" : "GET";
    assert.equal((await pedir(ruta, { metodo, quien: "ana" })).status, 404, ruta);
  }
});

test("an upload shows in its game's gallery and the uploader's list, with its files as sent", async () => {
  const antes = (await pedir("/medios/mios", { quien: "beto" })).datos;
  assert.deepEqual(antes, { medios: [], usado: 0, limite: LIMITE_ESPACIO });

  const { id, archivo, miniatura, completo } = await subir("beto", { titulo: "Cima", tipo: "clip" });
  assert.equal(completo.id, id);
  assert.equal(completo.mio, true);
  const tarjeta = await enGaleria(id, "ana", "clip");
  assert.deepEqual([tarjeta.titulo, tarjeta.autor.usuario, tarjeta.duracionMs], ["Cima", "beto", 15_000]);
  assert.equal(await enGaleria(id, "ana", "captura"), undefined);

  const mios = (await pedir("/medios/mios", { quien: "beto" })).datos;
  assert.deepEqual(mios.medios.map((m) => m.id), [id]);
  assert.equal(mios.usado, archivo.length + miniatura.length);

  const detalle = (await pedir(`/medios/${id}`, { quien: "ana" })).datos;
  for (const [url, datos, tipo] of [
    [detalle.archivo, archivo, "video/mp4"],
    [detalle.miniatura, miniatura, "image/jpeg"],
  ]) {
    const r = await fetch(url);
    assert.equal(r.headers.get("content-type"), tipo);
    assert.deepEqual(Buffer.from(await r.arrayBuffer()), datos);
  }

  assert.equal((await pedir(`/medios/${id}`, { metodo: "DELETE", quien: "beto" })).status, 204);
  assert.equal((await fetch(detalle.archivo)).status, 404);
  assert.equal((await pedir("/medios/mios", { quien: "beto" })).datos.usado, 0);
});

test("an upload is seen by whom its visibility names", async () => {
  plataforma.control.hacerAmigos("ana@x.test", "caro@x.test");
  const casos = [
    ["publico", { ana: true, beto: true, caro: true }],
    ["amigos", { ana: true, beto: false, caro: true }],
    ["privado", { ana: true, beto: false, caro: false }],
  ];
  for (const [visibilidad, quienes] of casos) {
    const { id } = await subir("ana", { visibilidad, bytes: 1000 });
    for (const [quien, ve] of Object.entries(quienes)) {
      assert.equal(!!(await enGaleria(id, quien)), ve, `${visibilidad} en la galería de ${quien}`);
      assert.equal((await pedir(`/medios/${id}`, { quien })).status, ve ? 200 : 404, `${visibilidad}: ${quien}`);
    }
  }
});

test("an upload not completed stays out of sight; bad records, addresses and sizes are refused", async () => {
  const cuerpo = { juego: JUEGO, tipo: "captura", bytes: 10, miniaturaBytes: 5, ancho: 4, alto: 3, visibilidad: "publico" };
  const malos = [
    { juego: "Mi Juego" },
    { juego: undefined },
    { tipo: "audio" },
    { bytes: 0 },
    { miniaturaBytes: 1.5 },
    { ancho: -1 },
    { visibilidad: "todos" },
    { titulo: "x".repeat(101) },
    { tipo: "clip" },
    { bytes: LIMITE_ESPACIO },
  ];
  for (const malo of malos) {
    const r = await pedir("/medios/subida", { metodo: "POST", cuerpo: { ...cuerpo, ...malo }, quien: "ana" });
    assert.equal(r.status, 400, JSON.stringify(malo));
  }
  assert.equal((await pedir("/medios/subida", { metodo: "POST", cuerpo })).status, 401);

  const usado = async () => (await pedir("/medios/mios", { quien: "ana" })).datos.usado;
  const antes = await usado();
  const { datos } = await pedir("/medios/subida", { metodo: "POST", cuerpo, quien: "ana" });
  const poner = (url, bytes) => fetch(url, { method: "PUT", body: Buffer.alloc(bytes) }).then((r) => r.status);
  assert.equal(await poner(datos.subida.url.replace(/firma=\w+/, "firma=00"), 10), 403);
  assert.equal(await poner(datos.subida.url, 11), 400);
  assert.equal(await poner(datos.subida.url, 10), 204);
  const completar = (quien) => pedir(`/medios/${datos.id}/completar`, { metodo: "POST", quien }).then((r) => r.status);
  assert.equal(await completar("ana"), 409, "the thumbnail is missing");
  assert.equal(await enGaleria(datos.id, "ana"), undefined);
  assert.equal((await pedir(`/medios/${datos.id}`, { quien: "ana" })).status, 404);
  assert.equal(await usado(), antes, "an upload not completed takes no space");
  assert.equal(await poner(datos.miniatura.url, 5), 204);
  assert.equal(await completar("beto"), 404, "only its uploader completes it");
  assert.equal(await completar("ana"), 200);
  assert.equal(await completar("ana"), 200, "a second completion answers the same record");
  assert.equal(await usado(), antes + 15);
  assert.equal(await poner(datos.subida.url, 10), 404, "a completed upload's files stay as they are");
  assert.ok(await enGaleria(datos.id, "beto"));
});
