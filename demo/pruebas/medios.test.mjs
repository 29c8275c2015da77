// The public gallery side of the stand-in speaks the platform's paths, bodies and answers.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { iniciarPlataforma } from "../servidor.mjs";
import { POR_PAGINA } from "../lib/medios.mjs";
import { clientePrueba } from "./clientePrueba.mjs";

let plataforma;
const sesiones = {};
const { pedir } = clientePrueba(() => plataforma, sesiones);
const JUEGO = "sendero-helado";

before(async () => {
  plataforma = await iniciarPlataforma({ pruebas: true });
  for (const n of ["ana", "beto"]) {
    plataforma.control.crearUsuario({ username: n, email: `${n}@x.test`, password: `clave-${n}-1` });
    sesiones[n] = (
      await pedir("/auth/login", { metodo: "POST", cuerpo: { email: `${n}@x.test`, password: `clave-${n}-1` } })
    ).datos;
  }
});
after(() => plataforma.detener());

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
