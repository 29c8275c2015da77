// A game's public gallery on its own, over the real session, API client and captures store, talking to the
// local platform the test started.
import "@fontsource/inter/400.css";
import "../../../src/estilos/base.css";
import "../../../src/estilos/marco.css";
import { createRoot } from "react-dom/client";
import { crearCapturasLocales } from "../../../src/capturas/capturasLocales";
import { GaleriaMedios } from "../../../src/capturas/galeriaMedios";
import { clienteApi, sesionActual } from "../../../src/cuenta/api";
import { puenteNativo } from "../../../src/nucleo/puente";
import { abrirEnlace } from "../../../src/ui/enlaces";

const { galeria = { juego: "sendero-helado", tipo: "captura" as const } } = window.__PRUEBA__ ?? {};
const capturas = crearCapturasLocales({ puente: puenteNativo, clienteApi });

void sesionActual.cargar().then(() =>
  createRoot(document.getElementById("root")!).render(
    <main className="pagina" style={{ height: "100vh", overflow: "auto" }}>
      <section className="content">
        <GaleriaMedios juego={galeria.juego} tipo={galeria.tipo} capturas={capturas} abrirEnlace={abrirEnlace} />
      </section>
    </main>,
  ),
);
