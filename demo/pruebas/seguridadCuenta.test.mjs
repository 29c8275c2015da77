// Account security as the settings page uses it: turning two-step verification on with a TOTP code,
// recovery codes, trusted devices, and the recent sign-ins with their method.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { codigoTotp, iniciarPlataforma } from "../servidor.mjs";

let plataforma;
const api = (ruta) => plataforma.direcciones.api + ruta;
async function pedir(ruta, token, { metodo = "GET", cuerpo } = {}) {
  const r = await fetch(api(ruta), {
    method: metodo,
    headers: { Authorization: `Bearer ${token}`, ...(cuerpo ? { "Content-Type": "application/json" } : {}) },
    body: cuerpo ? JSON.stringify(cuerpo) : undefined,
  });
  return { status: r.status, datos: r.status === 204 ? null : await r.json() };
}
const entrar = async (cuerpo) =>
  (await fetch(api("/auth/login"), { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(cuerpo) })).json();

before(async () => {
  plataforma = await iniciarPlataforma({ pruebas: true, demo: false });
});
after(() => plataforma.detener());

test("two-step verification: on with the app's code, new codes, trusted devices, off with a recovery code", async () => {
  plataforma.control.crearUsuario({ username: "sofia", email: "sofia@velquora.test", password: "clave-segura-1" });
  const { token } = await entrar({ email: "sofia@velquora.test", password: "clave-segura-1", dispositivo: "PC de Sofía" });
  let estado = (await pedir("/cuenta/seguridad", token)).datos;
  assert.equal(estado.dosPasos.activa, false);
  assert.deepEqual(estado.inicios.map((i) => [i.dispositivo, i.metodo]), [["PC de Sofía", "contrasena"]]);

  assert.equal((await pedir("/cuenta/2fa/iniciar", token, { metodo: "POST", cuerpo: { password: "otra" } })).status, 403);
  const { datos: inicio } = await pedir("/cuenta/2fa/iniciar", token, { metodo: "POST", cuerpo: { password: "clave-segura-1" } });
  assert.match(inicio.uri, /^otpauth:\/\/totp\//);
  assert.equal((await pedir("/cuenta/2fa/confirmar", token, { metodo: "POST", cuerpo: { codigo: "000000" } })).status, 401);
  const codigo = codigoTotp(inicio.secreto, Date.now());
  const { datos: activada } = await pedir("/cuenta/2fa/confirmar", token, { metodo: "POST", cuerpo: { codigo } });
  assert.equal(activada.codigosRecuperacion.length, 10);

  // A sign-in now asks for the code; trusting this PC lists it as a trusted device.
  const r = await fetch(api("/auth/login"), {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email: "sofia@velquora.test", password: "clave-segura-1", dispositivo: "Portátil" }),
  });
  const { desafio } = await r.json();
  assert.equal(r.status, 403);
  await (
    await fetch(api("/auth/2fa/verificar"), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ desafio, recuperacion: activada.codigosRecuperacion[0], confiar: true }),
    })
  ).json();
  estado = (await pedir("/cuenta/seguridad", token)).datos;
  assert.equal(estado.dosPasos.codigosRestantes, 9);
  assert.deepEqual(estado.dispositivosConfianza.map((d) => d.nombre), ["Portátil"]);
  assert.deepEqual(estado.inicios.map((i) => i.metodo), ["recuperacion", "contrasena"]);

  await pedir(`/cuenta/dispositivos-confianza/${estado.dispositivosConfianza[0].id}`, token, { metodo: "DELETE" });
  assert.deepEqual((await pedir("/cuenta/seguridad", token)).datos.dispositivosConfianza, []);

  const off = await pedir("/cuenta/2fa/desactivar", token, {
    metodo: "POST",
    cuerpo: { password: "clave-segura-1", recuperacion: ` ${activada.codigosRecuperacion[1].toLowerCase()} ` },
  });
  assert.equal(off.status, 204);
  estado = (await pedir("/cuenta/seguridad", token)).datos;
  assert.deepEqual(estado.dosPasos, { activa: false, activadaEn: null, codigosRestantes: 0 });
});
