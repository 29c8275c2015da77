// The share menu of a share button: the game, a window or a screen, and the source picker a window or one
// of several screens opens.
import { AppWindow, Gamepad2, Gauge, Monitor } from "lucide-react";
import { useRef, useState } from "react";
import type { FuenteCompartir } from "../../nucleo/contrato";
import { textoError } from "../../nucleo/puente";
import type { TablaTextos } from "../../textos/app";
import { usarTabla } from "../../textos/idioma";
import { avisar } from "../../ui/avisos";
import { MenuContextual, type Caja, type OpcionMenu } from "../../ui/MenuContextual";
import { SelectorFuente, type TipoFuente } from "./SelectorFuente";
import { textosLlamada, type ClaveTextoLlamada } from "./textosLlamada";
import type { LlamadasVoz, TipoCompartir } from "./tiposLlamada";

type Iniciar = (tipo: TipoCompartir, fuente?: FuenteCompartir) => void;

/** The whole screen: with a single monitor there is nothing to pick. */
async function compartirMonitor(voz: LlamadasVoz, iniciar: Iniciar, elegir: (tipo: TipoFuente) => void) {
  try {
    const monitores = (await voz.fuentes()).filter((f) => f.tipo === "monitor");
    if (monitores.length === 1) iniciar("pantalla", monitores[0]);
    else elegir("monitor");
  } catch (error) {
    avisar(textoError(error));
  }
}

function opcionesCompartir(
  t: TablaTextos<ClaveTextoLlamada>,
  voz: LlamadasVoz,
  iniciar: Iniciar,
  elegir: (tipo: TipoFuente) => void,
): OpcionMenu[] {
  return [
    { texto: t.shareGame, icono: <Gamepad2 size={15} />, accion: () => iniciar("juego"), prueba: "compartir-juego" },
    { texto: t.shareApp, icono: <AppWindow size={15} />, accion: () => elegir("ventana"), prueba: "compartir-app" },
    {
      texto: t.shareScreen,
      icono: <Monitor size={15} />,
      accion: () => void compartirMonitor(voz, iniciar, elegir),
      prueba: "compartir-monitor",
    },
    {
      texto: t.autoQuality,
      icono: <Gauge size={15} />,
      accion: () => {},
      deshabilitada: true,
      separador: true,
      prueba: "compartir-calidad",
    },
  ];
}

/**
 * The share menu of one button and the picker it may open; both outlive the click that opened them. `iniciar`
 * receives the choice: the kind, and the source when one was picked.
 */
export const usarMenuCompartir = function useMenuCompartir(voz: LlamadasVoz, iniciar: Iniciar) {
  const t = usarTabla(textosLlamada);
  const [menu, setMenu] = useState<{ ancla: Caja; titulo: string } | null>(null);
  const [selector, setSelector] = useState<{ tipo: TipoFuente; volverA: HTMLElement } | null>(null);
  const abridor = useRef<HTMLElement | null>(null);
  const abrir = (boton: HTMLElement, titulo: string) => {
    const { left, right, top, bottom } = boton.getBoundingClientRect();
    abridor.current = boton;
    setMenu({ ancla: { left, right, top, bottom }, titulo });
  };
  const elegir = (tipo: TipoFuente) => {
    if (abridor.current) setSelector({ tipo, volverA: abridor.current });
  };
  const vista = (
    <>
      {menu && (
        <MenuContextual
          ancla={menu.ancla}
          titulo={menu.titulo}
          opciones={opcionesCompartir(t, voz, iniciar, elegir)}
          cerrar={() => setMenu(null)}
        />
      )}
      {selector && (
        <SelectorFuente
          tipo={selector.tipo}
          voz={voz}
          volverA={selector.volverA}
          cerrar={() => setSelector(null)}
          elegir={(f) => {
            setSelector(null);
            iniciar(f.tipo === "monitor" ? "pantalla" : "aplicacion", f);
          }}
        />
      )}
    </>
  );
  return { abrir, vista };
};
