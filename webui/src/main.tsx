import { StrictMode, useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { puenteNativo } from "./nucleo/puente";

function Aplicacion() {
  const [sistema, setSistema] = useState<string | null>(null);
  useEffect(() => {
    if (!puenteNativo.esNativo) return;
    puenteNativo.invocar<string>("version_windows").then(setSistema, () => setSistema(null));
  }, []);
  return (
    <main style={{ fontFamily: "sans-serif", color: "#e8ecf4", background: "#0f1218", height: "100vh", margin: 0, padding: 24 }}>
      <h1>Velquora Games</h1>
      <p data-prueba="sistema">{sistema ?? ""}</p>
    </main>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Aplicacion />
  </StrictMode>,
);
