import { describe, expect, it } from "vitest";
import { esHashOverlay } from "../../../src/nucleo/modoOverlay";
import { crearNotificacionNativa } from "../../../src/nucleo/notificacionNativa";
import { crearPuente } from "../../../src/nucleo/puente";
import { crearShellFalso, vaciar } from "../../shellFalso";

describe("native-notification gate", () => {
  it.each([
    // native, overlay window, main window hidden, overlay game running → desktop notification
    [true, false, true, false, true],
    [true, false, false, false, false],
    [true, false, true, true, false],
    [true, true, true, false, false],
    [false, false, true, false, false],
  ])("native %s, overlay %s, hidden %s, game %s", async (nativo, overlay, oculta, juego, esperado) => {
    const falso = crearShellFalso({ notificar: () => null });
    const gate = crearNotificacionNativa(crearPuente(nativo ? falso.internos : undefined), overlay);
    gate.setVentanaOculta(oculta);
    gate.setJuegoConOverlay(juego);
    expect(gate.nativa("Ana", "Hola", "chat:u1")).toBe(esperado);
    await vaciar();
    expect(falso.llamadas).toEqual(
      esperado ? [{ nombre: "notificar", args: { titulo: "Ana", texto: "Hola", accion: "chat:u1" } }] : [],
    );
  });

  it("a failing notification is ignored", async () => {
    const falso = crearShellFalso();
    const gate = crearNotificacionNativa(crearPuente(falso.internos), false);
    gate.setVentanaOculta(true);
    expect(gate.nativa("a", "b", "")).toBe(true);
    await vaciar();
  });
});

describe("overlay mode", () => {
  it.each([
    ["#overlay", true],
    ["#overlay2", false],
    ["#Overlay", false],
    ["#overlay/x", false],
    ["", false],
  ])("hash %j", (hash, esperado) => {
    expect(esHashOverlay(hash)).toBe(esperado);
  });
});
