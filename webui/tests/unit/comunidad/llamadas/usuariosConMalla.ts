// Users whose call stores run over the real mesh, and the platform's relay between them.
import { crearMalla } from "../../../../src/comunidad/llamadas/mallaLlamada";
import { AudioFalso, PcFalsa, comoAudio, comoClasePc } from "./falsosLlamada";
import { arnesVoz, perfilYo, type OpcionesArnes } from "./entornoVozFalso";

export function usuario(id: string, nombre: string, o: OpcionesArnes = {}) {
  const propias: PcFalsa[] = [];
  class PcPropia extends PcFalsa {
    constructor(c?: RTCConfiguration) {
      super(c);
      propias.push(this);
    }
  }
  const a = arnesVoz({
    perfil: perfilYo(id, nombre),
    crearMalla,
    RTCPeerConnection: comoClasePc(PcPropia),
    crearAudio: () => comoAudio(new AudioFalso()),
    ...o,
  });
  return { ...a, id, pcs: () => propias };
}

export type Usuario = ReturnType<typeof usuario>;

/** The platform's relay: each sent signal reaches its `para` with the sender as `de`, until none is left. */
export async function repartir(usuarios: Usuario[]) {
  for (let vuelta = 0; vuelta < 20; vuelta++) {
    // A macrotask: every promise chain under way (platform questions included) settles first.
    await new Promise((r) => setTimeout(r, 0));
    let hubo = false;
    for (const u of usuarios) {
      for (const m of u.mandados.splice(0)) {
        if (m.tipo !== "llamada_senal") continue;
        const destino = usuarios.find((x) => x.id === m.para);
        hubo = true;
        destino?.recibir({ tipo: "llamada_senal", llamada: m.llamada, de: u.id, datos: m.datos });
      }
    }
    if (!hubo) return;
  }
}
