// What the signed-in frame keeps for the game pages: the catalogue list and when it is fetched again,
// the game selected in the library, and whether the downloads panel is open.
import { useMemo } from "react";
import { usarAjustes } from "../nucleo/ajustesApp";
import { ganchosSinConexion } from "../cuenta/modoSinConexion";
import { crearEstado } from "../nucleo/emisor";
import { navegacion } from "../nucleo/navegacion";
import { textoError } from "../nucleo/puente";
import { usarAlmacen } from "../nucleo/usarAlmacen";
import { sitioWeb } from "../nucleo/config";
import type { Lugar } from "../nucleo/navegacion";
import { aplicarIngles, permiteParental, type CatalogGame } from "./comun/catalogo";
import { paginaBiblioteca } from "./biblioteca/estadoBiblioteca";
import { paginaTienda } from "./tienda/estadoTienda";
import { direccionFicha } from "./comun/direccionesSitio";
import {
  actualizacionesJuegos,
  bibliotecaJuegos,
  buildsRevision,
  pedidosCelular,
  canalJuegos,
  catalogoJuegos,
  colaDescargas,
  gestionJuegos,
  juegosEnCurso,
} from "./servicios";

export const REFRESCO_CATALOGO_MS = 600_000;
export const REFRESCO_MINIMO_MS = 120_000;

const lista = crearEstado<readonly CatalogGame[]>([]);
// Until the first answer an empty list means "not known yet", not "nothing published".
const cargado = crearEstado(false);
// The last failure of each load, until one succeeds; the pages show it only while they have nothing else.
const fallos = crearEstado<{ catalogo: string | null; biblioteca: string | null }>({
  catalogo: null,
  biblioteca: null,
});
const seleccionado = crearEstado<string | null>(null);
const panelDescargas = crearEstado(false);
// Counts the achievements unlocked while the page runs: the selected title's list is read again at each.
const versionLogros = crearEstado(0);
let ultimaCarga = 0;
let cargando: Promise<void> | null = null;

/** Fetches the list again; a failure keeps the list there was. */
export function cargarCatalogo(): Promise<void> {
  cargando ??= catalogoJuegos
    .list()
    .then(
      (nueva) => {
        ultimaCarga = Date.now();
        lista.set(nueva);
        cargado.set(true);
        fallos.set({ ...fallos.get(), catalogo: null });
      },
      (e: unknown) => {
        console.error("[Velquora] catálogo:", e instanceof Error ? e.message : e);
        fallos.set({ ...fallos.get(), catalogo: textoError(e) });
      },
    )
    .finally(() => {
      cargando = null;
    });
  return cargando;
}

/** Reads the owned and installed titles again; a failure is kept for the library to show. */
export function refrescarBiblioteca(): Promise<void> {
  return bibliotecaJuegos.refresh().then(
    () => fallos.set({ ...fallos.get(), biblioteca: null }),
    (e: unknown) => {
      console.error("[Velquora] biblioteca:", e);
      fallos.set({ ...fallos.get(), biblioteca: textoError(e) });
    },
  );
}

export const vistaJuegos = {
  seleccionar(slug: string | null) {
    seleccionado.set(slug);
  },
  /** Selects the game in the library and shows it. */
  abrirEnBiblioteca(slug: string) {
    seleccionado.set(slug);
    navegacion.seccion("biblioteca");
  },
  /** What a page that failed to load offers: both lists asked for again. */
  reintentarCarga: () => Promise.all([cargarCatalogo(), refrescarBiblioteca()]).then(() => {}),
  alternarDescargas: () => panelDescargas.set(!panelDescargas.get()),
  cerrarDescargas: () => panelDescargas.set(false),
  logrosCambiaron: () => versionLogros.set(versionLogros.get() + 1),
  lista: lista.get,
};

/** Running games and manual downloads keep the tray's Quit from ending the launcher at once. */
export const fuentesSalidaJuegos = {
  juegosEnCurso: () => juegosEnCurso.titulos(),
  descargaManualActiva: () => colaDescargas.hayManualActiva(),
};

/**
 * What the top bar's Share copies: the page of the open store entry, of the game selected in the
 * library (or the first owned one), when the catalogue knows it and it is still in the store; else
 * the web site's home page.
 */
export function direccionParaCompartir(lugar: Lugar, ingles: boolean): string {
  const todos = lista.get();
  let slug: string | null | undefined = null;
  if (lugar.v === "tienda") slug = lugar.ficha;
  else if (lugar.v === "biblioteca") {
    const owned = bibliotecaJuegos.owned();
    slug = seleccionado.get() ?? todos.find((j) => owned.includes(j.id) && !j.comingSoon)?.id;
  }
  const juego = slug ? todos.find((j) => j.id === slug) : undefined;
  return juego && !juego.unavailable ? direccionFicha(juego, ingles) : sitioWeb();
}

/** Runs the games area for as long as a signed-in frame is mounted. */
export function iniciarJuegos(): () => void {
  colaDescargas.iniciar();
  gestionJuegos.iniciar();
  juegosEnCurso.iniciar();
  buildsRevision.iniciar();
  void buildsRevision.recover();
  canalJuegos.alPedirJugar((slug) => vistaJuegos.abrirEnBiblioteca(slug));
  canalJuegos.instalar();
  // Updates are looked for once the first catalogue list is in, so their titles are known.
  let pararActualizaciones: (() => void) | null = null;
  let pararCelular: (() => void) | null = null;
  let vigente = true;
  void cargarCatalogo().then(() => {
    if (!vigente) return;
    pararActualizaciones = actualizacionesJuegos.iniciar(lista.get);
    pararCelular = pedidosCelular.iniciar(lista.get);
  });
  void refrescarBiblioteca();

  const temporizador = setInterval(() => void cargarCatalogo(), REFRESCO_CATALOGO_MS);
  const siViejo = () => {
    if (document.visibilityState === "visible" && Date.now() - ultimaCarga >= REFRESCO_MINIMO_MS) {
      void cargarCatalogo();
    }
  };
  const alVolver = vistaJuegos.reintentarCarga;
  window.addEventListener("focus", siViejo);
  document.addEventListener("visibilitychange", siViejo);
  ganchosSinConexion.alVolver.add(alVolver);
  return () => {
    vigente = false;
    pararActualizaciones?.();
    pararCelular?.();
    clearInterval(temporizador);
    window.removeEventListener("focus", siViejo);
    document.removeEventListener("visibilitychange", siViejo);
    ganchosSinConexion.alVolver.delete(alVolver);
    lista.set([]);
    cargado.set(false);
    fallos.set({ catalogo: null, biblioteca: null });
    seleccionado.set(null);
    paginaBiblioteca.reiniciar();
    paginaTienda.reiniciar();
    panelDescargas.set(false);
  };
}

/** The list as the pages show it: through parental control, in the chosen language. */
export const usarCatalogo = function useCatalogo(): readonly CatalogGame[] {
  const crudo = usarAlmacen(lista.subscribe, lista.get);
  const { parental, language } = usarAjustes();
  return useMemo(
    () => crudo.filter((j) => permiteParental(parental, j)).map((j) => (language === "en" ? aplicarIngles(j) : j)),
    [crudo, parental, language],
  );
};

export const usarListaCruda = () => usarAlmacen(lista.subscribe, lista.get);
export const usarCatalogoCargado = () => usarAlmacen(cargado.subscribe, cargado.get);
export const usarFallosCarga = () => usarAlmacen(fallos.subscribe, fallos.get);
export const usarSeleccionado = () => usarAlmacen(seleccionado.subscribe, seleccionado.get);
export const usarVersionLogros = () => usarAlmacen(versionLogros.subscribe, versionLogros.get);
export const usarPanelDescargas = () => usarAlmacen(panelDescargas.subscribe, panelDescargas.get);
export const usarCola = () => usarAlmacen(colaDescargas.subscribe, colaDescargas.list);
export const usarBiblioteca = () => usarAlmacen(bibliotecaJuegos.subscribe, bibliotecaJuegos.estado);
export const usarEnCurso = () => usarAlmacen(juegosEnCurso.subscribe, juegosEnCurso.running);
export const usarVerificacion = () => usarAlmacen(gestionJuegos.subscribe, gestionJuegos.verificacion);
export const usarActualizaciones = () => usarAlmacen(actualizacionesJuegos.subscribe, actualizacionesJuegos.pendientes);
