// The fake platform is what every page flow test leans on: these check that it behaves as the
// launcher expects (the demo key matches the configuration, passes verify, the account flows hold).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { generateKeyPairSync } from "node:crypto";
import WebSocket from "ws";
import { iniciarPlataforma } from "../servidor.mjs";
import {
  clavePublicaBase64,
  clavePublicaConfigurada,
  firmarPase,
  leerClavePrivada,
  verificarPase,
} from "../lib/pase.mjs";

let plataforma;
const pedir = async (ruta, { metodo = "POST", cuerpo, token } = {}) => {
  const r = await fetch(plataforma.direcciones.api + ruta, {
    method: metodo,
    headers: {
      ...(cuerpo ? { "Content-Type": "application/json" } : {}),
      ...(token ? { Authorization: `Bearer ${token}` } : {}),
    },
    body: cuerpo ? JSON.stringify(cuerpo) : undefined,
  });
  const texto = await r.text();
  return { status: r.status, datos: texto ? JSON.parse(texto) : null };
};

before(async () => {
  plataforma = await iniciarPlataforma({ pruebas: true });
  plataforma.control.crearUsuario({ username: "ana", email: "ana@x.test", password: "clave-ana-1" });
  plataforma.control.crearUsuario({ username: "beto", email: "beto@x.test", password: "clave-beto-1", dosPasos: true });
});
after(() => plataforma.detener());

test("the demo signing key is the one the launcher's configuration trusts", () => {
  assert.equal(clavePublicaBase64(leerClavePrivada()), clavePublicaConfigurada());
});

test("pass check answers like the shell for each kind of pass", () => {
  const clave = leerClavePrivada();
  const publica = clavePublicaBase64(clave);
  const otra = generateKeyPairSync("ed25519").privateKey;
  const ahora = 1_800_000_000_000;
  const buena = firmarPase({ v: 1, sub: "u1", vence: ahora, extra: [1] }, clave);
  const [carga, firma] = buena.split(".");
  const casos = [
    ["valid at its last millisecond", buena, publica, { ok: true }],
    ["expired one millisecond ago", firmarPase({ v: 1, sub: "u1", vence: ahora - 1 }, clave), publica, { motivo: "vencido" }],
    ["other key", firmarPase({ v: 1, vence: ahora }, otra), publica, { motivo: "firma" }],
    ["no key", buena, "", { motivo: "sin_clave" }],
    ["padding", `${carga}=.${firma}`, publica, { motivo: "formato" }],
    ["two dots", `${buena}.x`, publica, { motivo: "formato" }],
    ["v written 1.0", firmarPase(`{"v":1.0,"vence":${ahora}}`, clave), publica, { motivo: "formato" }],
    ["v = 2", firmarPase({ v: 2, vence: ahora }, clave), publica, { motivo: "formato" }],
    ["vence as text", firmarPase({ v: 1, vence: String(ahora) }, clave), publica, { motivo: "formato" }],
    ["array payload", firmarPase([1], clave), publica, { motivo: "formato" }],
  ];
  for (const [nombre, pase, clavePub, esperado] of casos) {
    const r = verificarPase(pase, clavePub, ahora);
    if (esperado.ok) assert.equal(r.ok, true, nombre);
    else assert.equal(r.motivo, esperado.motivo, nombre);
  }
  assert.deepEqual(verificarPase(buena, publica, ahora).contenido, { v: 1, sub: "u1", vence: ahora, extra: [1] });
});

test("sign-in, two-step with a trusted device, renewal and sign-out", async () => {
  const sinDosPasos = await pedir("/auth/login", { cuerpo: { email: " ANA@x.test", password: "clave-ana-1" } });
  assert.equal(sinDosPasos.status, 200);
  assert.ok(sinDosPasos.datos.token && sinDosPasos.datos.refreshToken);

  const dispositivo = { dispositivoId: "equipo-0001", dispositivo: "Launcher en Linux" };
  const primero = await pedir("/auth/login", { cuerpo: { email: "beto@x.test", password: "clave-beto-1", ...dispositivo } });
  assert.equal(primero.status, 403);
  assert.equal(primero.datos.error, "requiere_2fa");
  const malo = await pedir("/auth/2fa/verificar", { cuerpo: { desafio: primero.datos.desafio, codigo: "000000" } });
  assert.equal(malo.status, 401);
  const codigo = plataforma.control.codigoTotp("beto@x.test");
  const verificado = await pedir("/auth/2fa/verificar", { cuerpo: { desafio: primero.datos.desafio, codigo, confiar: true } });
  assert.equal(verificado.status, 200);
  assert.match(verificado.datos.confianza, /^[0-9a-f]{64}$/);

  const confiado = await pedir("/auth/login", {
    cuerpo: { email: "beto@x.test", password: "clave-beto-1", ...dispositivo, confianza: verificado.datos.confianza },
  });
  assert.equal(confiado.status, 200, "a trusted device skips the second step");
  const otroEquipo = await pedir("/auth/login", {
    cuerpo: { email: "beto@x.test", password: "clave-beto-1", dispositivoId: "equipo-0002", confianza: verificado.datos.confianza },
  });
  assert.equal(otroEquipo.status, 403, "the trust belongs to one device");

  plataforma.control.vencerTokens("beto@x.test");
  assert.equal((await pedir("/me", { metodo: "GET", token: confiado.datos.token })).status, 401);
  const renovada = await pedir("/auth/refresh", { cuerpo: { refreshToken: confiado.datos.refreshToken } });
  assert.equal(renovada.status, 200);
  assert.equal((await pedir("/me", { metodo: "GET", token: renovada.datos.token })).datos.email, "beto@x.test");
  const gastado = await pedir("/auth/refresh", { cuerpo: { refreshToken: confiado.datos.refreshToken } });
  assert.equal(gastado.status, 401, "a refresh token works once");

  await pedir("/auth/logout", { cuerpo: { refreshToken: renovada.datos.refreshToken } });
  assert.equal((await pedir("/me", { metodo: "GET", token: renovada.datos.token })).status, 401);
});

test("offline events are counted once however often they arrive", async () => {
  const { datos: s } = await pedir("/auth/login", { cuerpo: { email: "ana@x.test", password: "clave-ana-1" } });
  const { datos } = await pedir("/auth/pase-sin-conexion", { token: s.token });
  const r = verificarPase(datos.pase, clavePublicaConfigurada());
  assert.equal(r.ok, true);
  assert.equal(r.contenido.sub, s.user.id);

  const eventos = [
    { id: "e1", tipo: "logro", juego: "astro", codigo: "primero", ocurridoEn: "2026-01-01T00:00:00Z" },
    { id: "e2", tipo: "sesion", juego: "astro", inicio: "2026-01-01T00:00:00Z", fin: "2026-01-01T01:00:00Z" },
  ];
  const uno = await pedir("/sincronizar/sin-conexion", { token: s.token, cuerpo: { eventos } });
  assert.deepEqual([uno.datos.logros, uno.datos.segundos], [1, 3600]);
  const otra = await pedir("/sincronizar/sin-conexion", { token: s.token, cuerpo: { eventos } });
  assert.deepEqual([otra.datos.logros, otra.datos.segundos], [0, 0]);
  assert.deepEqual(otra.datos.resultados.map((x) => x.id), ["e1", "e2"]);
  assert.equal(plataforma.control.eventosSinConexion("ana@x.test").segundos, 3600);
});

test("real-time: 4401 for a bad token, listo for a good one, drops and down", async () => {
  const { datos: s } = await pedir("/auth/login", { cuerpo: { email: "ana@x.test", password: "clave-ana-1" } });
  const abrir = (token) =>
    new Promise((resolver) => {
      const ws = new WebSocket(plataforma.direcciones.tiempoReal);
      const recibidos = [];
      ws.on("open", () => ws.send(JSON.stringify({ tipo: "auth", token, estado: "conectado" })));
      ws.on("message", (m) => {
        recibidos.push(JSON.parse(m.toString()));
        resolver({ ws, recibidos });
      });
      ws.on("close", (codigo) => resolver({ ws, recibidos, codigo }));
    });
  assert.equal((await abrir("nada")).codigo, 4401);
  const { ws, recibidos } = await abrir(s.token);
  assert.deepEqual(recibidos, [{ tipo: "listo" }]);
  const cerrado = new Promise((resolver) => ws.on("close", resolver));
  plataforma.control.caer();
  assert.equal(await cerrado, 1006);
  await assert.rejects(fetch(`${plataforma.direcciones.api}/health`));
  plataforma.control.levantar();
  assert.equal((await fetch(`${plataforma.direcciones.api}/health`)).status, 200);
});

test("real-time: the phone's requests reach the user's computers; what they answer is kept for the phone", async () => {
  const { datos: s } = await pedir("/auth/login", { cuerpo: { email: "ana@x.test", password: "clave-ana-1" } });
  const ws = new WebSocket(plataforma.direcciones.tiempoReal);
  const recibidos = [];
  const llego = (tipo) =>
    new Promise((resolver) => {
      const mirar = () => (recibidos.some((m) => m.tipo === tipo) ? resolver() : setTimeout(mirar, 10));
      mirar();
    });
  ws.on("open", () => ws.send(JSON.stringify({ tipo: "auth", token: s.token, estado: "conectado" })));
  ws.on("message", (m) => recibidos.push(JSON.parse(m.toString())));
  await llego("listo");
  const pedido = { id: "p1", accion: "instalar", juego: { slug: "sendero-helado" }, celular: { id: "c1", nombre: "Moto" } };
  assert.equal(plataforma.control.pedirDesdeCelular("ana@x.test", pedido), 1);
  await llego("remoto_pedido");
  plataforma.control.resolverPedidoCelular("ana@x.test", "p1");
  await llego("remoto_resuelto");
  assert.deepEqual(recibidos.slice(1), [
    { tipo: "remoto_pedido", pedido },
    { tipo: "remoto_resuelto", pedido: "p1" },
  ]);
  ws.send(JSON.stringify({ tipo: "remoto_respuesta", pedido: "p1", resultado: "aceptado" }));
  ws.send(JSON.stringify({ tipo: "latido" }));
  const respuestas = () => plataforma.control.mensajesCelular("ana@x.test");
  await new Promise((resolver) => {
    const mirar = () => (respuestas().length > 0 ? resolver() : setTimeout(mirar, 10));
    mirar();
  });
  assert.deepEqual(respuestas(), [{ tipo: "remoto_respuesta", pedido: "p1", resultado: "aceptado" }]);
  ws.close();
});
