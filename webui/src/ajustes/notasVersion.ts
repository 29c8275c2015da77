// What each launcher version brought, newest first (Spanish only). Looked up by the exact version text.
export interface NotaVersion {
  version: string;
  fecha: string;
  notas: string;
}

export const NOTAS_VERSION: readonly NotaVersion[] = [
  {
    version: "1.27.0",
    fecha: "2026-12-04",
    notas:
      "Página de ajustes completa: carpeta de instalación, límite de descarga, idioma, control parental con PIN, inicio con el sistema, notificaciones y la tarjeta Acerca de. En Linux, el launcher en AppImage se actualiza solo y verifica la firma de cada versión nueva.",
  },
];

export function notasDe(version: string): NotaVersion | null {
  return NOTAS_VERSION.find((n) => n.version === version) ?? null;
}
