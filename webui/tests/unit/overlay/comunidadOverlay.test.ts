// The overlay window runs the friends store over its own real-time connection while it lives: started on
// mount, stopped on unmount, and an answer that arrives after the stop changes nothing.
import { describe, expect, it, vi } from "vitest";
import { crearTiempoReal, type EstadoManual } from "../../../src/cuenta/conexionTiempoReal";
import { crearChatAmigos } from "../../../src/comunidad/comun/chatAmigos";
import { textosChat } from "../../../src/comunidad/comun/textosChat";
import { textosComunidad } from "../../../src/comunidad/comun/textosComunidad";
import { crearEstadoOverlay } from "../../../src/overlay/estadoOverlay";
import { clienteFalso } from "../../clienteFalso";
import { crearShellFalso, nulos, vaciar } from "../../shellFalso";
import { amigoCrudo, listas, perfil } from "../comunidad/falsos";

class SocketContado {
  static abiertos = 0;
  readyState = 0;
  onopen: (() => void) | null = null;
  onmessage: ((e: { data: unknown }) => void) | null = null;
  onclose: ((e: { code: number }) => void) | null = null;
  onerror: (() => void) | null = null;
  constructor(readonly url: string) {
    SocketContado.abiertos += 1;
  }
  send() {}
  close() {
    SocketContado.abiertos -= 1;
    this.readyState = 3;
  }
}

function montar() {
  SocketContado.abiertos = 0;
  // Each profile request waits until the test answers it.
  const pendientes: ((v: unknown) => void)[] = [];
  const { clienteApi } = clienteFalso(async (camino) => {
    if (camino === "/comunidad/yo") return new Promise((soltar) => pendientes.push(soltar));
    if (camino === "/comunidad/amigos")
      return listas({ amigos: [amigoCrudo("ana"), amigoCrudo("beto", "desconectado")] });
    return {};
  });
  const conexion = crearTiempoReal({
    direccion: () => "wss://rt.test/comunidad/ws",
    token: () => "tok",
    refrescarToken: async () => true,
    comprobarComunidad: async () => "encendida",
    estadoManual: (): EstadoManual => "conectado",
    guardarEstadoManual: () => {},
    bandejaEstado: async () => null,
    elegirTexto: (es: string) => es,
    ventana: null,
    WebSocket: SocketContado as unknown as new (url: string) => WebSocket,
  });
  const chat = crearChatAmigos({
    clienteApi,
    conexion,
    textos: () => textosChat.es,
    textosComunidad: () => textosComunidad.es,
    ingles: () => false,
    avisar: vi.fn(),
    nativa: () => false,
    usuarioSesion: () => null,
    avisarSolicitudes: () => true,
    permiteAviso: () => true,
    sonarMensaje: () => {},
    alCambiarPresencia: () => {},
  });
  chat.conectar();
  const shell = crearShellFalso(nulos("overlay_aviso", "overlay_cerrar"));
  const overlay = crearEstadoOverlay({ puente: shell.puente, avisosActivos: () => true, avisar: () => {} });
  const montaje = () => overlay.iniciar({ comunidad: chat });
  return { chat, conexion, overlay, montaje, pendientes };
}

describe("the overlay's friends store", () => {
  it("starts with the window and stops with it: a profile answered after the stop changes nothing", async () => {
    const m = montar();
    void m.montaje();
    await vaciar();
    // The start loads the profile before it connects.
    expect(m.pendientes).toHaveLength(1);
    m.overlay.detener();
    m.pendientes[0](perfil());
    await vaciar(10);
    expect(m.chat.estado()).toMatchObject({ yo: null, amigos: [], conexion: "apagado" });
    expect(SocketContado.abiertos).toBe(0);
  });

  it("a mount, an unmount and a mount again (React's double effect) keeps one connection and the newer answer", async () => {
    const m = montar();
    void m.montaje();
    await vaciar();
    m.overlay.detener();
    void m.montaje();
    await vaciar();
    expect(m.pendientes).toHaveLength(2);
    m.pendientes[1](perfil({ usuario: "Nuevo" }));
    await vaciar(10);
    expect(SocketContado.abiertos).toBe(1);
    // The first mount's answer comes last: it is dropped.
    m.pendientes[0](perfil({ usuario: "Viejo" }));
    await vaciar(10);
    expect(m.chat.estado().yo?.usuario).toBe("Nuevo");
    expect(m.chat.estado().amigos.map((a) => a.id)).toEqual(["ana", "beto"]);
    expect(SocketContado.abiertos).toBe(1);
    m.overlay.detener();
    expect(SocketContado.abiertos).toBe(0);
    expect(m.chat.estado()).toMatchObject({ yo: null, amigos: [], conexion: "apagado" });
  });
});
