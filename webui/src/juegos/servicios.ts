// The games area's services of this window, wired to the account, the settings and the shell.
import { ajustesApp, encendidoSalvoFalse } from "../nucleo/ajustesApp";
import { tiempoReal } from "../cuenta/tiempoReal";
import { clienteApi, colaSinConexion, conectividad, sesionActual } from "../cuenta/api";
import { baseApi } from "../cuenta/direcciones";
import { plataformaActual } from "../cuenta/plataforma";
import { notificacionNativa } from "../nucleo/notificacionNativa";
import { puenteNativo } from "../nucleo/puente";
import { idiomaActual, type TablaIdiomas } from "../textos/idioma";
import { textosJuegos } from "./comun/textosJuegos";
import { textosActualizaciones } from "./actualizaciones/textosActualizaciones";
import { textosCelular } from "./celular/textosCelular";
import { textosDescargas } from "./descargas/textosDescargas";
import { textosRevision } from "./revision/textosRevision";
import { avisar } from "../ui/avisos";
import { crearBibliotecaJuegos } from "./comun/biblioteca";
import { crearCanalJuegos } from "./comun/canalJuegos";
import { crearCatalogoJuegos, permiteParental } from "./comun/catalogo";
import { crearColaDescargas } from "./comun/colaDescargas";
import { crearConflictosJuegos } from "./comun/conflictosJuegos";
import { crearActualizacionesJuegos } from "./actualizaciones/actualizacionesJuegos";
import { crearBuildsRevision } from "./revision/buildsRevision";
import { crearPedidosCelular } from "./celular/pedidosCelular";
import { crearGestionJuegos } from "./descargas/gestionJuegos";
import { crearJuegosEnCurso } from "./comun/juegosEnCurso";

/** Read at each use, so a change of language applies at once. */
const textosDe =
  <K extends string>(tabla: TablaIdiomas<K>) =>
  () =>
    tabla[idiomaActual()];
const textos = textosDe(textosJuegos);

const usuarioId = () => sesionActual.get()?.user?.id ?? null;

export const catalogoJuegos = crearCatalogoJuegos({
  clienteApi,
  conSesion: () => usuarioId() !== null,
  plataforma: () => plataformaActual,
});

export const bibliotecaJuegos = crearBibliotecaJuegos({
  puente: puenteNativo,
  clienteApi,
  usuarioId,
  alCambiarSesion: sesionActual.alCambiar,
});

export const colaDescargas = crearColaDescargas({
  puente: puenteNativo,
  catalogo: catalogoJuegos,
  biblioteca: bibliotecaJuegos,
  ajustes: { installDir: () => ajustesApp.installDir(), limiteMBs: () => Number(ajustesApp.get().speedLimitMBs) || 0 },
  textos,
});

export const conflictosJuegos = crearConflictosJuegos({ textos, avisar });

let anunciarAvatares: (nuevos: unknown[]) => void = () => {};
/** Who announces the avatars an end of play unlocked (the community's gallery, wired by the frame). */
export const alAvataresNuevos = (anunciar: (nuevos: unknown[]) => void) => {
  anunciarAvatares = anunciar;
};

export const juegosEnCurso = crearJuegosEnCurso({
  puente: puenteNativo,
  clienteApi,
  apiUrl: baseApi,
  biblioteca: bibliotecaJuegos,
  catalogo: catalogoJuegos,
  conectividad,
  cola: colaSinConexion,
  conflictos: conflictosJuegos,
  actualizacion: (slug) => actualizacionesJuegos.de(slug),
  presencia: (slug) => tiempoReal.jugando(slug),
  overlayActivo: () => encendidoSalvoFalse(ajustesApp.get().overlayActivo),
  marcarJuegoConOverlay: (valor) => notificacionNativa.setJuegoConOverlay(valor),
  marcarJugando: (valor) => notificacionNativa.setJugando(valor),
  avataresNuevos: (nuevos) => anunciarAvatares(nuevos),
  textos,
});

export const gestionJuegos = crearGestionJuegos({
  puente: puenteNativo,
  catalogo: catalogoJuegos,
  biblioteca: bibliotecaJuegos,
  cola: colaDescargas,
  enCurso: (slug) => juegosEnCurso.estaJugando(slug),
  textos: textosDe(textosDescargas),
});

export const canalJuegos = crearCanalJuegos({
  puente: puenteNativo,
  juegos: juegosEnCurso,
  biblioteca: bibliotecaJuegos,
  catalogo: catalogoJuegos,
  conectividad,
  cola: colaSinConexion,
  apiUrl: baseApi,
  avisar,
  textos,
});

export const actualizacionesJuegos = crearActualizacionesJuegos({
  puente: puenteNativo,
  catalogo: catalogoJuegos,
  biblioteca: bibliotecaJuegos,
  cola: colaDescargas,
  plataforma: () => plataformaActual,
  juegos: juegosEnCurso,
  automaticas: () => encendidoSalvoFalse(ajustesApp.get().autoActualizarJuegos),
  avisar,
  avisarCelular: (slug, version) => pedidosCelular.avisarActualizacion(slug, version),
  textos: textosDe(textosActualizaciones),
});

export const buildsRevision = crearBuildsRevision({
  puente: puenteNativo,
  clienteApi,
  apiUrl: baseApi,
  plataforma: () => plataformaActual,
  cola: colaDescargas,
  conflictos: conflictosJuegos,
  installDir: () => ajustesApp.installDir(),
  textos: textosDe(textosRevision),
});

export const pedidosCelular = crearPedidosCelular({
  tiempoReal: {
    escuchar: (oyente) => tiempoReal.escuchar(oyente),
    mandar: (marco) => tiempoReal.mandar(marco),
    conectado: () => tiempoReal.get().conexion === "conectado",
  },
  puente: puenteNativo,
  versionApp: () => puenteNativo.versionApp(),
  plataforma: () => plataformaActual,
  cola: colaDescargas,
  biblioteca: bibliotecaJuegos,
  instalarVersionJam: (juego) => actualizacionesJuegos.instalarVersionJam(juego),
  permitido: (juego) => permiteParental(ajustesApp.get().parental, juego),
  modo: () => ajustesApp.get().instalacionesCelular ?? "sin_preguntar",
  installDir: () => ajustesApp.installDir(),
  usuarioId,
  hayJuegoCorriendo: () => juegosEnCurso.running().size > 0,
  textos: textosDe(textosCelular),
});
