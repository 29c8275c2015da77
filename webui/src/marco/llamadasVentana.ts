// The calls store this window's frame hands its pieces, set before the window's page is drawn; while none
// is set the frame offers no calls.
import type { LlamadasVoz } from "../comunidad/llamadas/tiposLlamada";

export const llamadasVentana: { voz: LlamadasVoz | null } = { voz: null };
