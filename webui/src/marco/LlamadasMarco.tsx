// Calls in the window's frame: the store handed to the pieces, the top bar's call bar and the calls layer.
// The pieces' code arrives with the first call or ring, not with the first paint.
import { useContext, useDeferredValue, useMemo, type ReactNode } from "react";
import { chatAmigos } from "../comunidad/servicios";
import { ContextoLlamadas, usarDeLlamadas, type ServiciosLlamadas } from "../comunidad/llamadas/contextoLlamadas";
import { modoOverlay } from "../nucleo/modoOverlay";
import { usarTextos } from "../textos/idioma";
import { LimiteError } from "../ui/LimiteError";
import { perezoso } from "../ui/Perezoso";
import { llamadasVentana } from "./llamadasVentana";

const BarraLlamada = perezoso(() => import("../comunidad/llamadas/PiezasLlamada").then((m) => m.BarraLlamada));
const CapaLlamadas = perezoso(() => import("../comunidad/llamadas/PiezasLlamada").then((m) => m.CapaLlamadas));

/** Hands the window's calls store to what is drawn inside; without a store, calls are not offered. */
export function ProveedorLlamadas({ children }: { children: ReactNode }) {
  const voz = llamadasVentana.voz;
  const servicios = useMemo<ServiciosLlamadas | null>(
    () => voz && { voz, chat: chatAmigos, enOverlay: modoOverlay },
    [voz],
  );
  return servicios ? <ContextoLlamadas.Provider value={servicios}>{children}</ContextoLlamadas.Provider> : children;
}

function ParteLlamada({ children }: { children: ReactNode }) {
  const t = usarTextos();
  return (
    <LimiteError area={t.community} volver={{ texto: t.retry, accion: () => {} }}>
      {children}
    </LimiteError>
  );
}

function BarraSiHay({ s }: { s: ServiciosLlamadas }) {
  // Drawn a moment later than the call it shows: the top bar making room for it takes the page just as the
  // call's peers make their first descriptions, which would wait for it.
  const hay = useDeferredValue(usarDeLlamadas(s, (e) => e.actual !== null));
  return hay ? (
    <ParteLlamada>
      <BarraLlamada enCabecera />
    </ParteLlamada>
  ) : null;
}

/** The top bar's call bar, while a call is open. */
export function LlamadaEnCabecera() {
  const s = useContext(ContextoLlamadas);
  return s ? <BarraSiHay s={s} /> : null;
}

function CapaSiHay({ s, sinBarra }: { s: ServiciosLlamadas; sinBarra: boolean }) {
  const algo = usarDeLlamadas(s, (e) => e.actual !== null || e.entrantes.length > 0);
  return algo ? (
    <ParteLlamada>
      <CapaLlamadas sinBarra={sinBarra} />
    </ParteLlamada>
  ) : null;
}

/** The calls layer: the ringing cards, and the floating bar unless the top bar holds it (`sinBarra`). */
export function CapaLlamadasVentana({ sinBarra = false }: { sinBarra?: boolean }) {
  const s = useContext(ContextoLlamadas);
  return s ? <CapaSiHay s={s} sinBarra={sinBarra} /> : null;
}
