// What the first paint loads and how big each built chunk is: the page's areas arrive when opened, so a
// static import that pulls one into the start, or a chunk past the size the build warns at, is a fault.

/** The size past which the build warns about a chunk, in bytes (Vite's kB are 1000 bytes). */
export const LIMITE_TROZO = 500_000;

/**
 * What each start may hold: `inicio` is the source of a start (`null` for the page's entry), `prohibidos`
 * the source paths (relative to src/, a trailing "/" for a whole folder) that must not load with it.
 */
export const REGLAS = [
  // Both windows run the entry: it holds the start and the shared pieces, no area.
  { inicio: null, prohibidos: ["marco/", "juegos/", "ajustes/", "capturas/", "overlay/"] },
  // The main window's first paint: sign-in, frame and games, not the pages opened later.
  {
    inicio: "marco/VentanaPrincipal.tsx",
    prohibidos: [
      "overlay/",
      "ajustes/PaginaAjustes.tsx",
      "capturas/PaginaCapturas.tsx",
      "juegos/revision/PaginaRevision.tsx",
      "juegos/comun/CodigoQr.tsx",
      "ui/TextoMarkdown.tsx",
      "comunidad/amigos/PanelAmigos.tsx",
      "ui/politicaMarkdown.ts",
      "comunidad/chat/",
      "comunidad/grupos/",
      "comunidad/llamadas/PiezasLlamada.tsx",
      "comunidad/llamadas/AjustesLlamada.tsx",
      "comunidad/llamadas/TarjetaLlamada.tsx",
      "comunidad/llamadas/BotonesCompartir.tsx",
      "comunidad/llamadas/MenuCompartir.tsx",
      "comunidad/llamadas/SelectorFuente.tsx",
      "comunidad/llamadas/VisorPantalla.tsx",
    ],
  },
  // The captures page: the vertical export editor comes when a clip's editor is first opened.
  {
    inicio: "capturas/PaginaCapturas.tsx",
    prohibidos: ["capturas/EditorVertical.tsx", "capturas/PiezasEditorVertical.tsx", "capturas/imagenTextos.ts"],
  },
  // The overlay window loads the overlay only.
  {
    inicio: "marco/VentanaOverlay.tsx",
    prohibidos: ["juegos/", "ajustes/", "cuenta/PaginaIngreso.tsx", "marco/RaizPrincipal.tsx"],
  },
];

const relativo = (id) => id.replace(/\\/g, "/").replace(/^.*?\/src\//, "");

/**
 * Faults of a build's chunks (Rollup's output chunks: `fileName`, `code`, `isEntry`, `facadeModuleId`,
 * `moduleIds`, `imports`). Empty when the build is sound.
 */
export function faltasDeTrozos(trozos, reglas = REGLAS) {
  const faltas = [];
  const porNombre = new Map(trozos.map((t) => [t.fileName, t]));
  for (const t of trozos) {
    if (t.code.length > LIMITE_TROZO) faltas.push(`${t.fileName}: ${t.code.length} bytes, over ${LIMITE_TROZO}`);
  }
  const cierre = (nombre, visto = new Set()) => {
    if (visto.has(nombre) || !porNombre.has(nombre)) return visto;
    visto.add(nombre);
    for (const i of porNombre.get(nombre).imports) cierre(i, visto);
    return visto;
  };
  for (const { inicio, prohibidos } of reglas) {
    const trozo = trozos.find((t) =>
      inicio === null ? t.isEntry : t.facadeModuleId && relativo(t.facadeModuleId) === inicio,
    );
    const nombre = inicio ?? "the entry";
    if (!trozo) {
      faltas.push(`${nombre}: no chunk of its own (it is no longer loaded when opened)`);
      continue;
    }
    for (const archivo of cierre(trozo.fileName)) {
      for (const id of porNombre.get(archivo).moduleIds.map(relativo)) {
        const prohibido = prohibidos.find((p) => (p.endsWith("/") ? id.startsWith(p) : id === p));
        if (prohibido) faltas.push(`${nombre} loads ${id} at once (${archivo})`);
      }
    }
  }
  return faltas;
}
