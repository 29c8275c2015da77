// The developer portal and the administration panel open in their own window
// with a one-time code from the platform.
import { clienteApi } from "../cuenta/api";
import { puenteNativo } from "../nucleo/puente";
import { textosApp } from "../textos/app";
import { idiomaActual } from "../textos/idioma";

export interface DestinoPortal {
  admin: boolean;
  ir: "estadisticas" | null;
}

/** Rejects with the text to show. */
export async function abrirPortal({ admin, ir }: DestinoPortal): Promise<void> {
  try {
    const { codigo } = await clienteApi<{ codigo: string }>("/auth/panel/codigo", { method: "POST", body: "{}" });
    await puenteNativo.invocar("panel_abrir", { codigo, admin, ir });
  } catch (e) {
    const texto = typeof e === "string" ? e : e instanceof Error ? e.message : "";
    throw texto || textosApp[idiomaActual()].panelNotOpened;
  }
}
