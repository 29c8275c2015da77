// The conversations side of the stand-in speaks the platform's paths, bodies and frames.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { iniciarPlataforma } from "../servidor.mjs";
import { clientePrueba } from "./clientePrueba.mjs";

let plataforma;
const sesiones = {};
const ids = {};

const { pedir, conectar, esperar } = clientePrueba(() => plataforma, sesiones);

before(async () => {
  plataforma = await iniciarPlataforma({ pruebas: true });
  for (const n of ["ana", "beto", "caro", "dani"]) {
    const { usuario } = plataforma.control.crearUsuario({
      username: n,
      email: `${n}@x.test`,
      password: `clave-${n}-1`,
    });
    ids[n] = usuario.id;
    sesiones[n] = (
      await pedir("/auth/login", {
        metodo: "POST",
        cuerpo: { email: `${n}@x.test`, password: `clave-${n}-1` },
      })
    ).datos;
  }
  plataforma.control.hacerAmigos("ana@x.test", "beto@x.test");
  plataforma.control.hacerAmigos("ana@x.test", "caro@x.test");
});
after(() => plataforma.detener());

test("direct chat: both sides get the frame, typing and read marks reach the friend, history pages by time", async () => {
  const ana = await conectar("ana");
  const beto = await conectar("beto");
  const enviado = await pedir(`/comunidad/chat/${ids.beto}`, {
    metodo: "POST",
    cuerpo: { texto: "  hola  " },
    quien: "ana",
  });
  assert.deepEqual(Object.keys(enviado.datos), ["id", "de", "para", "texto", "enviado", "leido", "adjunto"]);
  assert.equal(enviado.datos.texto, "hola");
  await esperar(() => beto.marcos.some((m) => m.tipo === "mensaje") && ana.marcos.some((m) => m.tipo === "mensaje"));

  ana.ws.send(JSON.stringify({ tipo: "escribiendo", para: ids.beto }));
  await esperar(() => beto.marcos.some((m) => m.tipo === "escribiendo" && m.de === ids.ana));
  assert.equal((await pedir("/comunidad/amigos", { quien: "beto" })).datos.amigos[0].noLeidos, 1);
  await pedir(`/comunidad/chat/${ids.ana}/leido`, {
    metodo: "POST",
    quien: "beto",
  });
  await esperar(() =>
    ana.marcos.some((m) => m.tipo === "visto" && m.de === ids.beto && m.hasta >= enviado.datos.enviado),
  );

  for (let i = 0; i < 40; i++) {
    plataforma.control.mandarDirecto(
      "beto@x.test",
      "ana@x.test",
      `viejo ${i}`,
      new Date(Date.UTC(2020, 0, 1, 0, i)).toISOString(),
    );
  }
  const primera = (await pedir(`/comunidad/chat/${ids.beto}`, { quien: "ana" })).datos;
  assert.equal(primera.mensajes.length, 30);
  assert.equal(primera.hayMas, true);
  assert.equal(primera.mensajes[0].texto, "hola");
  const antes = primera.mensajes[primera.mensajes.length - 1].enviado;
  const segunda = (await pedir(`/comunidad/chat/${ids.beto}?antes=${encodeURIComponent(antes)}`, { quien: "ana" }))
    .datos;
  assert.deepEqual([segunda.mensajes.length, segunda.hayMas, segunda.mensajes[0].texto], [11, false, "viejo 10"]);

  const ajeno = await pedir(`/comunidad/chat/${ids.dani}`, {
    metodo: "POST",
    cuerpo: { texto: "x" },
    quien: "ana",
  });
  assert.equal(ajeno.status, 403);
  ana.ws.close();
  beto.ws.close();
});

test("an attachment is created for its destination, uploaded to its signed address and read back", async () => {
  const creado = await pedir("/comunidad/adjuntos", {
    metodo: "POST",
    cuerpo: {
      destino: { para: ids.beto },
      tipo: "imagen",
      nombre: "f.png",
      mime: "image/png",
      bytes: 3,
      ancho: 1,
      alto: 1,
      miniaturaBytes: 2,
    },
    quien: "ana",
  });
  assert.deepEqual(Object.keys(creado.datos), ["id", "subida", "miniatura"]);
  const sinSubir = await pedir(`/comunidad/chat/${ids.beto}`, {
    metodo: "POST",
    cuerpo: { texto: "", adjunto: creado.datos.id },
    quien: "ana",
  });
  assert.equal(sinSubir.status, 400);
  for (const [lugar, bytes] of [
    [creado.datos.subida, [1, 2, 3]],
    [creado.datos.miniatura, [9, 9]],
  ]) {
    const r = await fetch(lugar.url, {
      method: "PUT",
      headers: { "Content-Type": lugar.contentType },
      body: new Uint8Array(bytes),
    });
    assert.equal(r.status, 204);
  }
  const m = await pedir(`/comunidad/chat/${ids.beto}`, {
    metodo: "POST",
    cuerpo: { texto: "", adjunto: creado.datos.id },
    quien: "ana",
  });
  assert.deepEqual(m.datos.adjunto, {
    id: creado.datos.id,
    tipo: "imagen",
    nombre: "f.png",
    mime: "image/png",
    bytes: 3,
    ancho: 1,
    alto: 1,
    miniatura: true,
  });
  const { url } = (
    await pedir(`/comunidad/adjuntos/${creado.datos.id}?miniatura=1`, {
      quien: "beto",
    })
  ).datos;
  assert.deepEqual([...new Uint8Array(await (await fetch(url)).arrayBuffer())], [9, 9]);
  assert.equal((await pedir(`/comunidad/adjuntos/${creado.datos.id}`, { quien: "dani" })).status, 404);
  assert.equal((await fetch(url.replace(/firma=\w+/, "firma=00"))).status, 403);
});

test("groups: system lines, roles, typing to the others, leaving passes ownership", async () => {
  const beto = await conectar("beto");
  const caro = await conectar("caro");
  const { id } = (
    await pedir("/comunidad/grupos", {
      metodo: "POST",
      cuerpo: { nombre: "Equipo", miembros: [ids.beto, ids.caro] },
      quien: "ana",
    })
  ).datos;
  await esperar(() => beto.marcos.some((m) => m.tipo === "grupos" && m.grupo === id));
  const lista = (await pedir("/comunidad/grupos", { quien: "beto" })).datos.grupos;
  assert.deepEqual(Object.keys(lista[0]), ["id", "nombre", "miembros", "ultimoMensaje", "actividad", "noLeidos"]);
  assert.equal(lista[0].ultimoMensaje.tipo, "sistema");

  await pedir(`/comunidad/grupos/${id}/admins/${ids.beto}`, {
    metodo: "PUT",
    cuerpo: { admin: true },
    quien: "ana",
  });
  const echar = await pedir(`/comunidad/grupos/${id}/miembros/${ids.ana}`, {
    metodo: "DELETE",
    quien: "beto",
  });
  assert.equal(echar.status, 403);
  beto.ws.send(JSON.stringify({ tipo: "escribiendo", grupo: id }));
  await esperar(() => caro.marcos.some((m) => m.tipo === "grupo_escribiendo" && m.usuario === "beto"));

  await pedir(`/comunidad/grupos/${id}/mensajes`, {
    metodo: "POST",
    cuerpo: { texto: "buenas" },
    quien: "caro",
  });
  await esperar(() => beto.marcos.some((m) => m.tipo === "grupo_mensaje" && m.mensaje.texto === "buenas"));
  await pedir(`/comunidad/grupos/${id}/leido`, {
    metodo: "POST",
    quien: "beto",
  });
  await esperar(() => caro.marcos.some((m) => m.tipo === "grupo_visto" && m.usuarioId === ids.beto));

  await pedir(`/comunidad/grupos/${id}/salir`, {
    metodo: "POST",
    quien: "ana",
  });
  const detalle = (await pedir(`/comunidad/grupos/${id}`, { quien: "beto" })).datos;
  assert.deepEqual(
    detalle.miembros.map((m) => [m.usuario, m.rol]),
    [
      ["beto", "dueno"],
      ["caro", "miembro"],
    ],
  );
  assert.equal((await pedir(`/comunidad/grupos/${id}`, { quien: "ana" })).status, 404);
  beto.ws.close();
  caro.ws.close();
});

test("an attachment of many megabytes, within the limit, reaches the storage whole", async () => {
  const datos = Buffer.alloc(20 * 1024 * 1024, 5);
  const creado = await pedir("/comunidad/adjuntos", {
    metodo: "POST",
    cuerpo: { destino: { para: ids.beto }, tipo: "archivo", nombre: "f.bin", mime: "application/octet-stream", bytes: datos.length },
    quien: "ana",
  });
  const r = await fetch(creado.datos.subida.url, { method: "PUT", body: datos });
  assert.equal(r.status, 204);
  const leido = Buffer.from(await (await fetch(creado.datos.subida.url)).arrayBuffer());
  assert.equal(leido.length, datos.length);
});
