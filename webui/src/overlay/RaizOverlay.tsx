import { useEffect } from "react";
import { colaAvisos } from "../ui/avisos";
import { VistaAvisos } from "../ui/VistaAvisos";

/** The overlay window over a game: transparent, with its short-lived toasts. */
export function RaizOverlay() {
  useEffect(() => colaAvisos.duracionAvisos(4_000), []);
  return <VistaAvisos />;
}
