import { describe, expect, it } from "vitest";
import type { ClienteApi } from "../../../src/cuenta/clienteApi";
import { crearMonedas } from "../../../src/cuenta/monedas";

const BUENO = { saldo: { total: 12, compradas: 10, regalo: 2, texto: "12 VC" } };

/** A `/coins` that answers each load in turn, when the test says so. */
function plataforma() {
  const pendientes: ((v: unknown) => void)[] = [];
  const clienteApi = (() => new Promise((r) => pendientes.push(r))) as unknown as ClienteApi;
  return { clienteApi, contestar: (v: unknown) => pendientes.shift()?.(v), pedidos: () => pendientes.length };
}

describe("monedas", () => {
  it.each([
    ["no balance", {}],
    ["a balance text that is an object", { saldo: { total: 3, texto: { es: "3 VC" } } }],
    ["nothing", null],
    ["a list", [BUENO]],
  ])("an answer with %s keeps the previous balance and the load still settles", async (_n, malo) => {
    const p = plataforma();
    const m = crearMonedas(p.clienteApi);
    const primera = m.cargar();
    p.contestar(BUENO);
    await primera;
    const segunda = m.cargar();
    p.contestar(malo);
    await expect(segunda).resolves.toBeUndefined();
    expect(m.saldo).toEqual(BUENO.saldo);
  });

  it("amounts that are not numbers count as 0", async () => {
    const p = plataforma();
    const m = crearMonedas(p.clienteApi);
    const carga = m.cargar();
    p.contestar({ saldo: { total: "12", compradas: null, regalo: 2, texto: "12 VC" } });
    await carga;
    expect(m.saldo).toEqual({ total: 0, compradas: 0, regalo: 2, texto: "12 VC" });
  });

  it("a load answered after the balance was cleared (sign-out) shows nothing; the next user's load is its own", async () => {
    const p = plataforma();
    const m = crearMonedas(p.clienteApi);
    const delQueSalio = m.cargar();
    m.limpiar();
    const delQueEntro = m.cargar();
    expect(p.pedidos()).toBe(2);
    p.contestar(BUENO);
    await delQueSalio;
    expect(m.saldo).toBeNull();
    p.contestar({ saldo: { total: 1, compradas: 1, regalo: 0, texto: "1 VC" } });
    await delQueEntro;
    expect(m.saldo?.texto).toBe("1 VC");
  });
});
