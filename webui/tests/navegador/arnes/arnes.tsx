// Test entry: the real page with a slow session load, a game that keeps the launcher from quitting or a
// scripted calls store, or the shared pieces on their own, as each test asks.
import { fuenteSesion } from "../../../src/cuenta/fuenteSesion";
import { integracionBandeja } from "../../../src/marco/integracionBandeja";
import { llamadasVentana } from "../../../src/marco/llamadasVentana";
import { ajustesApp } from "../../../src/nucleo/ajustesApp";
import { crearVozFalsa } from "../../llamadasFalsas";
import "./prueba";

const prueba = window.__PRUEBA__ ?? {};
const { cargaMs, salida } = prueba;

if (cargaMs !== undefined) {
  const cargar = fuenteSesion.cargar;
  fuenteSesion.cargar = () => new Promise((listo) => setTimeout(listo, cargaMs)).then(cargar);
}
// The window's page connects the real game and download stores when its code arrives: whenever that is,
// the fake ones take their place.
if (salida) {
  const conectar = integracionBandeja.conectarSalida;
  integracionBandeja.conectarSalida = () =>
    conectar({ juegosEnCurso: () => salida.juegos, descargaManualActiva: () => salida.descarga });
}

if (prueba.llamadas) {
  const falsa = crearVozFalsa(prueba.llamadas);
  window.__llamadas = falsa;
  window.__ajustes = (parte) => ajustesApp.update(parte);
  // The window's page sets its own store as it prepares: the scripted one keeps its place.
  Object.defineProperty(llamadasVentana, "voz", { get: () => falsa.voz, set: () => {} });
}

if (prueba.escena === "piezas") void import("./escenaPiezas");
else if (prueba.escena === "markdown") void import("./escenaMarkdown");
else if (prueba.escena === "chat") void import("./escenaChat");
else if (prueba.escena === "galeria") void import("./escenaGaleria");
else if (prueba.escena === "llamada") void import("./escenaLlamada");
else void import("../../../src/main");
