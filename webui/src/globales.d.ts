/** The launcher's version, put in by the build (vite.config.ts). */
declare const __VERSION_LANZADOR__: string;
