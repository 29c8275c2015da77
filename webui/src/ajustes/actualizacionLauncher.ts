// The launcher's own update: the shell checks the signed manifest; the page decides how it is offered
// and follows the download. A found update is not looked up again for the page's life.
import type { HallazgoActualizacion, ProgresoActualizacion } from "../nucleo/contrato";
import { crearEmisor } from "../nucleo/emisor";
import { claseError, textoError, type PuenteNativo } from "../nucleo/puente";

export type Fase = "disponible" | "descargando" | "instalando" | "error";

export interface EstadoActualizacion {
  fase: Fase;
  version: string;
  actual: string;
  notas: string;
  obligatoria: boolean;
  /** Not an AppImage: the new version is fetched from the web site. */
  deb: boolean;
  bajado: number;
  total: number;
  error?: string;
}

/** `rechazada`: the manifest's signature or format was refused; `sinClave`: no key to check one with. */
export type ResultadoBusqueda = "ultima" | "disponible" | "error" | "rechazada" | "sinClave";

interface Entorno {
  puente: PuenteNativo;
  /** This platform's target text ("linux-x86_64", "windows-x86_64", ...). */
  objetivo: () => string;
  abrirDescargas: () => void;
  registrar?: (...datos: unknown[]) => void;
}

export function esObligatoria(h: Pick<HallazgoActualizacion, "obligatoria" | "obligatoriaEn">, objetivo: string) {
  return h.obligatoria === true || (Array.isArray(h.obligatoriaEn) && h.obligatoriaEn.includes(objetivo));
}

export function crearActualizacionLauncher(entorno: Entorno) {
  const emisor = crearEmisor();
  let estado: EstadoActualizacion | null = null;
  let masTarde = false;
  let visible: EstadoActualizacion | null = null;
  let enCurso: Promise<ResultadoBusqueda> | null = null;

  function cambiar(nuevo: EstadoActualizacion | null) {
    estado = nuevo;
    visible = masTarde && estado && !estado.obligatoria && estado.fase === "disponible" ? null : estado;
    emisor.emit();
  }

  async function consultar(): Promise<ResultadoBusqueda> {
    try {
      const h = await entorno.puente.invocar("actualizacion_buscar");
      if (!h) {
        cambiar(estado);
        return "ultima";
      }
      if ("rechazo" in h) {
        (entorno.registrar ?? console.error)("[Velquora] No se pudo buscar actualizaciones:", h.detalle);
        return h.rechazo === "clave" ? "sinClave" : "rechazada";
      }
      cambiar({
        fase: "disponible",
        version: h.version,
        actual: h.actual,
        notas: h.notas ?? "",
        obligatoria: esObligatoria(h, entorno.objetivo()),
        deb: !h.appimage,
        bajado: 0,
        total: 0,
      });
      const solo = await entorno.puente.invocar("actualizar_solo").catch(() => false);
      if (solo === true && h.appimage) await actualizacion.instalar();
      return "disponible";
    } catch (e) {
      // No build for this platform: nothing newer to offer.
      if (claseError(e) === "sin_build") return "ultima";
      (entorno.registrar ?? console.error)("[Velquora] No se pudo buscar actualizaciones:", textoError(e));
      return "error";
    }
  }

  const actualizacion = {
    subscribe: emisor.subscribe,
    estado: () => visible,
    async buscar(forzar = false): Promise<ResultadoBusqueda> {
      if (!entorno.puente.esNativo) return "ultima";
      if (forzar) masTarde = false;
      if (estado && estado.fase !== "error") {
        cambiar(estado);
        return "disponible";
      }
      // A check asked for while another runs gets that one's answer.
      enCurso ??= consultar().finally(() => (enCurso = null));
      return enCurso;
    },
    async instalar(): Promise<void> {
      const base = estado;
      if (!base) return;
      if (base.deb) {
        entorno.abrirDescargas();
        return;
      }
      cambiar({ ...base, fase: "descargando", bajado: 0, total: 0, error: undefined });
      let total = 0;
      let bajado = 0;
      const parar = await entorno.puente.escuchar("actualizacion-progreso", ({ payload }) => {
        const p = payload as ProgresoActualizacion;
        if (p.evento === "Started") total = typeof p.contentLength === "number" ? p.contentLength : 0;
        else if (p.evento === "Progress") bajado += typeof p.chunkLength === "number" ? p.chunkLength : 0;
        if (p.evento === "Finished") cambiar({ ...base, fase: "instalando", bajado: total, total });
        else cambiar({ ...base, fase: "descargando", bajado, total });
      });
      try {
        // The shell swaps the new image in and starts it; this page ends with the old process.
        await entorno.puente.invocar("actualizacion_instalar");
      } catch (e) {
        cambiar({ ...base, fase: "error", bajado, total, error: textoError(e) });
      } finally {
        parar();
      }
    },
    masTarde() {
      if (!estado || estado.obligatoria) return;
      masTarde = true;
      cambiar(estado);
    },
  };
  return actualizacion;
}

export type ActualizacionLauncher = ReturnType<typeof crearActualizacionLauncher>;

export const OBJETIVOS: Record<string, string> = {
  windows: "windows-x86_64",
  "macos-arm64": "darwin-aarch64",
  "macos-x64": "darwin-x86_64",
  "linux-x64": "linux-x86_64",
};
