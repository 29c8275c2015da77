// What the signed-in frame does about offline mode: check the pass while offline, renew it and send
// the queue when the platform is back, and the real-time connection that follows the platform.
import { useEffect, useState } from "react";
import { tiempoReal } from "./tiempoReal";
import { textosApp } from "../textos/app";
import { idiomaActual, rellenar } from "../textos/idioma";
import { avisar } from "../ui/avisos";
import { colaSinConexion, conectividad, paseSinConexion } from "./api";
import { detectarPlataforma } from "./plataforma";
import type { MotivoPase, ResultadoSincronizacion } from "./sinConexion";
import { textosCuenta, type ClaveTextoCuenta } from "./textosCuenta";

export const RENOVAR_PASE_MS = 43_200_000;

/** Others add what they reload when the platform comes back, or after a sync (avatar unlocks). */
export const ganchosSinConexion = {
  alVolver: new Set<() => unknown>(),
  alSincronizar: new Set<(r: ResultadoSincronizacion) => unknown>(),
};

export interface EstadoSinConexion {
  motivo: MotivoPase | null;
  dias: number | null;
}

function avisarSincronizado(r: ResultadoSincronizacion | null) {
  if (!r || (r.logros <= 0 && r.segundos <= 0)) return;
  const texto = rellenar(textosApp[idiomaActual()].offlineSynced, { l: r.logros, h: (r.segundos / 3600).toFixed(1) });
  avisar(texto, "ok");
  for (const gancho of ganchosSinConexion.alSincronizar)
    Promise.resolve(r)
      .then(gancho)
      .catch(() => {});
}

/** Runs offline mode for as long as the frame of this signed-in user is mounted. */
export const usarModoSinConexion = function useModoSinConexion(usuarioId: string): EstadoSinConexion {
  const [estado, setEstado] = useState<EstadoSinConexion>({ motivo: null, dias: null });

  useEffect(() => {
    let vigente = true;

    async function revisar() {
      const e = await paseSinConexion.estado(usuarioId);
      if (!vigente) return;
      setEstado(
        e.ok ? { motivo: null, dias: paseSinConexion.diasRestantes(e.contenido) } : { motivo: e.motivo, dias: null },
      );
    }

    async function enLinea() {
      setEstado({ motivo: null, dias: null });
      await paseSinConexion.renovar();
      const r = await colaSinConexion.sincronizar();
      if (vigente) avisarSincronizado(r);
    }

    const quitarVuelta = conectividad.alVolver(async () => {
      await enLinea();
      if (!vigente) return;
      void tiempoReal.iniciar();
      await Promise.allSettled([...ganchosSinConexion.alVolver].map((g) => Promise.resolve().then(g)));
    });
    const quitarIda = conectividad.alIrse(() => {
      tiempoReal.detener("sin_conexion");
      void revisar();
    });
    const renovacion = setInterval(() => {
      if (!conectividad.offline) void paseSinConexion.renovar();
    }, RENOVAR_PASE_MS);

    void detectarPlataforma();
    void tiempoReal.iniciar();
    void conectividad.comprobar().then((alcanzable) => {
      if (vigente) void (alcanzable ? enLinea() : revisar());
    });

    return () => {
      vigente = false;
      quitarVuelta();
      quitarIda();
      clearInterval(renovacion);
      tiempoReal.detener();
    };
  }, [usuarioId]);

  return estado;
};

const CLAVES_MOTIVO: Record<MotivoPase, ClaveTextoCuenta> = {
  sin_pase: "motivoSinPase",
  vencido: "motivoVencido",
  reloj: "motivoReloj",
  sin_clave: "motivoSinClave",
  otro_usuario: "motivoOtroUsuario",
  firma: "motivoInvalido",
  formato: "motivoInvalido",
};

/** Why offline mode is closed, in the given table (the current language's by default). */
export const textoMotivo = (motivo: MotivoPase, t = textosCuenta[idiomaActual()]): string =>
  t[CLAVES_MOTIVO[motivo] ?? "motivoInvalido"];
