// Test entry: the real page with a slow session load or a game that keeps the
// launcher from quitting, or the shared pieces on their own, as each test asks.
import { fuenteSesion } from "../../../src/cuenta/fuenteSesion";
import { integracionBandeja } from "../../../src/marco/integracionBandeja";
import "./prueba";

const prueba = window.__PRUEBA__ ?? {};
const { cargaMs, salida } = prueba;

if (cargaMs !== undefined) {
  const cargar = fuenteSesion.cargar;
  fuenteSesion.cargar = () => new Promise((listo) => setTimeout(listo, cargaMs)).then(cargar);
}
// After the page's start-up, which connects the real game and download stores.
const conectarSalidaFalsa = () => {
  if (!salida) return;
  integracionBandeja.conectarSalida({
    juegosEnCurso: () => salida.juegos,
    descargaManualActiva: () => salida.descarga,
  });
};

if (prueba.escena === "piezas") void import("./escenaPiezas");
else void import("../../../src/main").then(conectarSalidaFalsa);
