// Shared pieces on their own: nested dialogs, a context menu and toasts.
import "@fontsource/inter/400.css";
import "../../../src/estilos/base.css";
import "../../../src/estilos/marco.css";
import { useState } from "react";
import { createRoot } from "react-dom/client";
import { avisar } from "../../../src/ui/avisos";
import { Dialogo } from "../../../src/ui/Dialogo";
import { MenuContextual } from "../../../src/ui/MenuContextual";
import { VistaAvisos } from "../../../src/ui/VistaAvisos";

declare global {
  interface Window {
    __hechos: string[];
  }
}
window.__hechos = [];
const hecho = (que: string) => window.__hechos.push(que);

function Escena() {
  const [dialogos, setDialogos] = useState(0);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  return (
    <div
      id="zona"
      style={{ height: "100%", padding: 20 }}
      onContextMenu={(e) => {
        e.preventDefault();
        setMenu({ x: e.clientX, y: e.clientY });
      }}
    >
      <button id="abrir" onClick={() => setDialogos(1)}>
        abrir
      </button>
      <button id="avisar" onClick={() => avisar("Hay novedades", "ok", { texto: "Ver", hacer: () => hecho("ver") })}>
        avisar
      </button>
      {dialogos >= 1 && (
        <Dialogo titulo="Primero" cerrar={() => setDialogos(0)}>
          <button id="abrir-segundo" onClick={() => setDialogos(2)}>
            otro
          </button>
        </Dialogo>
      )}
      {dialogos >= 2 && (
        <Dialogo
          titulo="Segundo"
          amplio
          cerrar={() => setDialogos(1)}
          acciones={<button className="btn-secundario">Listo</button>}
        >
          <p>Adentro</p>
        </Dialogo>
      )}
      {menu && (
        <MenuContextual
          x={menu.x}
          y={menu.y}
          titulo="Opciones"
          cerrar={() => setMenu(null)}
          opciones={[
            { texto: "Abrir", accion: () => hecho("abrir") },
            { texto: "Marcada", marcada: true, accion: () => hecho("marcada") },
            { texto: "Apagada", deshabilitada: true, accion: () => hecho("apagada") },
            { texto: "Borrar", peligro: true, separador: true, prueba: "borrar", accion: () => hecho("borrar") },
          ]}
        />
      )}
      <VistaAvisos />
    </div>
  );
}

createRoot(document.getElementById("root")!).render(<Escena />);
