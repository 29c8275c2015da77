// The page's side of the tray: preferences for the shell, the hidden-window
// mark, the tray's menu items, desktop notices and the guard before quitting.
import { ajustesApp, preferenciasShell, type AjustesApp } from "../nucleo/ajustesApp";
import { tiempoReal, type EstadoManual } from "../cuenta/tiempoReal";
import type { TiempoReal } from "../cuenta/conexionTiempoReal";
import { almacenLocal } from "../nucleo/almacenLocal";
import { crearEstado } from "../nucleo/emisor";
import type { ArgsDeLlamada, NombreComando } from "../nucleo/contrato";
import { notificacionNativa } from "../nucleo/notificacionNativa";
import { puenteNativo, type PuenteNativo } from "../nucleo/puente";
import { usarAlmacen } from "../nucleo/usarAlmacen";
import { idiomaActual } from "../textos/idioma";
import { avisar } from "../ui/avisos";
import { textosApp } from "../textos/app";

export const CLAVE_AVISO_BANDEJA = "velquora.avisoBandeja";
export const CLAVE_AVISO_PANTALLA_EXCLUSIVA = "velquora.avisoPantallaExclusiva";
export const INTERVALO_VISIBILIDAD = 3_000;

/** What keeps the launcher from quitting at once; the game and download stores fill it in. */
export interface FuentesSalida {
  juegosEnCurso(): string[];
  descargaManualActiva(): boolean;
}

/** Areas reached from the tray and from clicked notifications, as they become available. */
export interface DestinosBandeja {
  abrirPanelAmigos?(pestana: "amigos" | "solicitudes"): void;
  abrirChat?(id: string): void;
  abrirHilo?(id: string): void;
}

export interface EstadoGuarda {
  juegos: string[];
  descarga: boolean;
}

type Destino = "biblioteca" | "amigos";

interface Dependencias {
  puente: PuenteNativo;
  ajustes: AjustesApp;
  gate: { setVentanaOculta(valor: boolean): void };
  avisar(texto: string, tipo?: "alerta" | "ok"): unknown;
  ventana: Window;
  /** The user's own status: stored, told to the platform and to the tray. */
  presencia: Pick<TiempoReal, "setEstado">;
}

const ESTADOS_BANDEJA: readonly unknown[] = ["conectado", "ausente", "invisible"] satisfies EstadoManual[];

export function crearIntegracionBandeja(deps: Dependencias) {
  const { puente } = deps;
  const guarda = crearEstado<EstadoGuarda | null>(null);
  let navegar: (destino: Destino) => void = () => {};
  const destinos: DestinosBandeja = {};
  let fuentes: FuentesSalida = { juegosEnCurso: () => [], descargaManualActiva: () => false };
  let arrancada = false;
  let insigniaEnviada: number | null = null;

  const enviar = <N extends NombreComando>(comando: N, ...args: ArgsDeLlamada<N>) =>
    puente.invocar(comando, ...args).catch(() => {});

  const salir = () => enviar("salir_del_todo");

  function sincronizarPreferencias() {
    if (!puente.esNativo) return;
    const p = preferenciasShell(deps.ajustes.get());
    // The bridge keeps the order of calls.
    void enviar("preferencias_bandeja", p.bandeja);
    void enviar("overlay_configurar", p.overlay);
    void enviar("capturas_configurar", p.capturas);
  }

  /** The tray's Quit: at once unless a game runs or a manual download is active. */
  function pedirSalida() {
    const estado = { juegos: fuentes.juegosEnCurso(), descarga: fuentes.descargaManualActiva() };
    if (estado.juegos.length === 0 && !estado.descarga) {
      void salir();
      return;
    }
    void enviar("mostrar_ventana");
    guarda.set(estado);
  }

  function unaVez(clave: string): boolean {
    if (almacenLocal.get<unknown>(clave, null) === true) return false;
    almacenLocal.set(clave, true);
    return true;
  }

  function alOcultar() {
    deps.gate.setVentanaOculta(true);
    if (!unaVez(CLAVE_AVISO_BANDEJA)) return;
    void enviar("notificar", {
      titulo: textosApp[idiomaActual()].stillRunning,
      texto: textosApp[idiomaActual()].stillRunningInTray,
      accion: "ajustes",
    });
  }

  function alElegirEnBandeja(item: unknown) {
    deps.gate.setVentanaOculta(false);
    if (item === "salir") pedirSalida();
    else if (item === "biblioteca") navegar("biblioteca");
    else if (item === "amigos") {
      navegar("amigos");
      destinos.abrirPanelAmigos?.("amigos");
    }
  }

  function alTocarNotificacion(carga: unknown) {
    deps.gate.setVentanaOculta(false);
    const accion = typeof carga === "string" ? carga : "";
    if (accion.startsWith("chat:")) destinos.abrirChat?.(accion.slice(5));
    else if (accion === "solicitudes") destinos.abrirPanelAmigos?.("solicitudes");
    else if (accion.startsWith("foro:")) destinos.abrirHilo?.(accion.slice(5));
  }

  function alPantallaExclusiva() {
    if (!unaVez(CLAVE_AVISO_PANTALLA_EXCLUSIVA)) return;
    const texto = textosApp[idiomaActual()].overlayNeedsBorderless;
    void enviar("notificar", { titulo: "Overlay de Velquora", texto, accion: "" });
    deps.avisar(texto, "alerta");
  }

  function revisarVisibilidad() {
    puente
      .ventanaActual()
      .then((v) => (v ? v.estaVisible() : true))
      .then(
        (visible) => deps.gate.setVentanaOculta(visible === false),
        () => deps.gate.setVentanaOculta(false),
      );
  }

  return {
    guarda: guarda.get,
    suscribirGuarda: guarda.subscribe,
    cerrarGuarda: () => guarda.set(null),
    salir,
    sincronizarPreferencias,
    pedirSalida,
    /**
     * Once per page life, in the main window: listeners, the visibility poll
     * and what the shell must know. Started with the page (not at sign-in) so
     * the tray's Quit also works while nobody is signed in.
     */
    arrancar() {
      if (arrancada || !puente.esNativo) return;
      arrancada = true;
      sincronizarPreferencias();
      puente.invocar("fue_arranque_minimizado").then(
        (minimizado) => {
          if (minimizado === true && deps.ajustes.get().iniciarMinimizado === false) void enviar("mostrar_ventana");
        },
        () => {},
      );
      revisarVisibilidad();
      deps.ventana.addEventListener("focus", revisarVisibilidad);
      deps.ventana.setInterval(revisarVisibilidad, INTERVALO_VISIBILIDAD);
      void puente.escuchar("oculto-en-bandeja", alOcultar);
      void puente.escuchar("bandeja", (e) => alElegirEnBandeja(e.payload));
      void puente.escuchar("bandeja-estado", (e) => {
        if (ESTADOS_BANDEJA.includes(e.payload)) deps.presencia.setEstado(e.payload as EstadoManual);
      });
      void puente.escuchar("notificacion", (e) => alTocarNotificacion(e.payload));
      void puente.escuchar("overlay-pantalla-exclusiva", alPantallaExclusiva);
      void enviar("bandeja_estado", { estado: deps.ajustes.get().estadoManual ?? "conectado" });
    },
    /** Each signed-in frame: where the tray's items lead, and the preferences again. */
    iniciar(navegarA: (destino: Destino) => void) {
      navegar = navegarA;
      sincronizarPreferencias();
    },
    conectarSalida(nuevas: FuentesSalida) {
      fuentes = nuevas;
    },
    conectarDestinos(nuevos: DestinosBandeja) {
      Object.assign(destinos, nuevos);
    },
    /** The tray badge follows a count; sent only when it changes. */
    seguirInsignia(suscribir: (oyente: () => void) => () => void, contar: () => number): () => void {
      const revisar = () => {
        const n = Math.max(0, Math.floor(contar() || 0));
        if (n === insigniaEnviada) return;
        insigniaEnviada = n;
        void enviar("bandeja_no_leidos", { n });
      };
      revisar();
      return suscribir(revisar);
    },
  };
}

export type IntegracionBandeja = ReturnType<typeof crearIntegracionBandeja>;

export const integracionBandeja: IntegracionBandeja = crearIntegracionBandeja({
  puente: puenteNativo,
  ajustes: ajustesApp,
  gate: notificacionNativa,
  avisar,
  ventana: window,
  presencia: tiempoReal,
});

export function usarGuarda(): EstadoGuarda | null {
  return usarAlmacen(integracionBandeja.suscribirGuarda, integracionBandeja.guarda);
}
