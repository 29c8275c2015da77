// Calls in the window's frame: the store handed to the pieces, the top bar's call bar and the calls layer.
// The pieces' code arrives with the first call or ring, not with the first paint.
import { useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { chatAmigos } from "../comunidad/servicios";
import {
  ContextoLlamadas,
  usarDeLlamadas,
  usarPerfilLlamadas,
  type ServiciosLlamadas,
} from "../comunidad/llamadas/contextoLlamadas";
import type { EstadoLlamadas } from "../comunidad/llamadas/tiposLlamada";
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

/** How long a call may wait for its peers before the top bar makes room for it all the same. */
export const ESPERA_BARRA_MS = 1_000;

/**
 * The call's id once its bar may take the top bar: a call still ringing out, or one whose every other
 * participant's peer is up. Making room takes the page's thread for a good while, and the peers' first
 * descriptions and candidates, which need that thread too, would wait for it.
 */
export function barraListaDe(e: Pick<EstadoLlamadas, "actual" | "remotos">, yo: string | undefined): string | null {
  const a = e.actual;
  if (!a) return null;
  if (a.fase === "llamando") return a.id;
  return yo !== undefined && a.participantes.every((p) => p === yo || e.remotos[p]?.conectado === true) ? a.id : null;
}

function BarraSiHay({ s }: { s: ServiciosLlamadas }) {
  const yo = usarPerfilLlamadas(s)?.id;
  const id = usarDeLlamadas(s, (e) => e.actual?.id ?? null);
  const lista = usarDeLlamadas(s, (e) => barraListaDe(e, yo));
  // Once shown, the bar stays for the whole call; a call left and joined again waits afresh.
  const [vista, setVista] = useState<string | null>(null);
  if (lista !== null && vista !== lista) setVista(lista);
  else if (id === null && vista !== null) setVista(null);
  useEffect(() => {
    if (id === null || vista === id) return;
    const t = setTimeout(() => setVista(id), ESPERA_BARRA_MS);
    return () => clearTimeout(t);
  }, [id, vista]);
  return id !== null && vista === id ? (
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
