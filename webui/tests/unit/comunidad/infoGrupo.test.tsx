import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { ContextoChat, type ServiciosChat } from "../../../src/comunidad/comun/contextoChat";
import { crearConversaciones } from "../../../src/comunidad/comun/conversaciones";
import { revisarDetalle } from "../../../src/comunidad/comun/formasGrupos";
import { crearGruposChat } from "../../../src/comunidad/comun/gruposChat";
import { textosGrupos } from "../../../src/comunidad/comun/textosGrupos";
import { accionesMiembro, DialogoInfoGrupo } from "../../../src/comunidad/grupos/DialogoInfoGrupo";
import { desmontar, mostrar } from "../montaje";
import { entornoConversaciones, montarChatAmigos } from "./falsos";

const detalle = (miRol: string, miembros: number, maximo = 20) =>
  revisarDetalle({
    id: "g1",
    nombre: "Equipo",
    maximo,
    miRol,
    miembros: [
      { id: "yo", usuario: "Yo", rol: miRol },
      { id: "d", usuario: "Dueña", rol: miRol === "dueno" ? "admin" : "dueno" },
      { id: "m", usuario: "Miembro", rol: "miembro" },
      ...Array.from({ length: miembros - 3 }, (_, i) => ({ id: `x${i}`, usuario: `x${i}`, rol: "miembro" })),
    ],
  });
const sinRelacion = { amigo: true, enviada: false, recibida: false };

describe("what a role may do to a member", () => {
  it.each([
    ["dueno", "d", ["removeAdmin", "kick"]],
    ["dueno", "m", ["makeAdmin", "kick"]],
    ["dueno", "yo", []],
    ["admin", "d", []],
    ["admin", "m", ["kick"]],
    ["miembro", "m", []],
  ])("%s on %s", (rol, miembro, acciones) => {
    const d = detalle(rol, 3);
    expect(
      accionesMiembro(
        d,
        d.miembros.find((x) => x.id === miembro)!,
        "yo",
        sinRelacion,
      ),
    ).toEqual(acciones);
  });

  it.each([
    [{ amigo: false, enviada: false, recibida: false }, ["addFriend"]],
    [{ amigo: false, enviada: true, recibida: false }, []],
    [{ amigo: false, enviada: false, recibida: true }, ["acceptFriend"]],
  ])("a stranger %j", (relacion, acciones) => {
    const d = detalle("miembro", 3);
    expect(accionesMiembro(d, d.miembros[2], "yo", relacion)).toEqual(acciones);
  });
});

async function dibujar(rol: string, miembros: number) {
  const m = montarChatAmigos();
  await m.store.recargar();
  const comunes = entornoConversaciones();
  const conversaciones = crearConversaciones(m.store, comunes);
  const grupos = crearGruposChat({ ...comunes, chat: m.store, conversaciones, textosGrupos: () => textosGrupos.es });
  const servicios: ServiciosChat = {
    chat: m.store,
    conversaciones,
    grupos,
    subidas: { direccion: async () => "https://x" },
    silencio: { silenciado: () => false, alternarSilencio: () => {} },
    abrirEnlace: () => {},
  };
  await mostrar(
    <ContextoChat.Provider value={servicios}>
      <DialogoInfoGrupo detalle={detalle(rol, miembros)} cerrar={() => {}} />
    </ContextoChat.Provider>,
  );
}

const $ = (prueba: string) => document.querySelector<HTMLButtonElement>(`[data-prueba="${prueba}"]`);

afterEach(desmontar);

describe("the group's info dialog", () => {
  it.each([
    ["dueno", 3, { agregar: false, renombrar: true, denunciar: false }],
    ["dueno", 20, { agregar: true, renombrar: true, denunciar: false }],
    ["admin", 3, { agregar: false, renombrar: true, denunciar: true }],
    ["miembro", 3, { agregar: null, renombrar: false, denunciar: true }],
  ] as const)("%s with %i members", async (rol, miembros, esperado) => {
    await dibujar(rol, miembros);
    expect($("grupo-cupo")!.textContent).toBe(`${miembros} de 20 miembros`);
    expect($("grupo-agregar")?.disabled ?? null).toBe(esperado.agregar);
    expect($("grupo-renombrar") !== null).toBe(esperado.renombrar);
    expect($("grupo-denunciar") !== null).toBe(esperado.denunciar);
  });

  it("leaving asks with the owner's text first", async () => {
    await dibujar("dueno", 3);
    await act(async () => $("grupo-salir")!.click());
    expect(document.querySelectorAll('[data-prueba="dialogo-titulo"]')[1].textContent).toBe(
      textosGrupos.es.confirmLeaveOwner,
    );
  });
});
