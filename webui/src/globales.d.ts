/** The launcher's version, put in by the build (vite.config.ts). */
declare const __VERSION_LANZADOR__: string;
/** When the page was built (ISO text), put in by the build. */
declare const __FECHA_COMPILACION__: string;
