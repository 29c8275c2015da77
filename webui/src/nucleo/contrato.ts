// Every shell command and event, declared once. The bridge's calls are typed from here, the tests' fake
// shell is built from it, and a native test compares the command names with the shell's table (one
// `name: comando<...>()` entry per line; names starting with "plugin:" are the shell window's own
// services, outside that table).

/** A command's arguments and answer, carried in the type only. */
export interface Firma<A, R> {
  readonly tipo?: (args: A) => R;
  /** False for commands the page already calls whose part of the shell is not built yet. */
  readonly enShell: boolean;
}

type SinArgs = Record<string, never>;

const comando = <A extends object = SinArgs, R = null>(): Firma<A, R> => ({ enShell: true });
/** Not in the shell yet: it answers "Command NAME not found", which the page already handles. */
export const pendiente = <A extends object = SinArgs, R = null>(): Firma<A, R> => ({ enShell: false });

/** An event's payload, carried in the type only. */
export interface Carga<T> {
  readonly tipo?: T;
}
const evento = <T = null>(): Carga<T> => ({});

// ---- shapes on the wire ------------------------------------------------------------------------------

export interface InstalledGame {
  gameId: string;
  version: string;
  installDir: string;
  exePath: string;
  installedAt: string;
  launchArgs: string[];
  savesDir: string | null;
  title?: string;
  versionFija?: string;
}

export interface ArchivoPlan {
  path: string;
  url: string;
  size: number;
  sha256: string;
  compression: string;
  storedSize: number;
  exec?: boolean;
}

/** A running game as the in-game overlay knows it. */
export interface JuegoOverlay {
  gameId: string;
  titulo: string;
  /** When the shell recorded the start: ms since the Unix epoch. */
  inicio: number;
}

export interface EstadoOverlay {
  abierto: boolean;
  atajo: string | null;
  juegos: number;
  pantallaExclusiva: boolean;
  visible: boolean;
}

export interface ContenidoPase {
  sub: string;
  vence: number;
  v?: number;
  [campo: string]: unknown;
}

/** Where the secure store's master key is kept. */
export interface EstadoSeguro {
  /** True when the key is in the system keyring; false when it is in a file beside the values. */
  protegido: boolean;
  /** True while the keyring is locked or has not answered: no key is in use yet. */
  esperando?: boolean;
}

/**
 * Every kind of failure the shell answers with, in the shell's order (a native test compares the two). The
 * page decides by kind, never by an error's text: `no_es_instalacion` (the folder is not an install),
 * `url_vencida` (the signed download addresses expired), `sin_build` (no launcher build for this platform),
 * `cancelado` (the user stopped the work: it ends quietly), `sin_programa` (nothing on the computer opens the
 * file: its folder is offered), `carpeta_ajena` (a game folder or program another user could change),
 * `espera` (e.g. the keyring has not given its key yet); `no_encontrado`, `no_permitido`, `sin_cuerpo`, `cerrando` (work refused as the launcher quits to restart)
 * and `interno` are the bridge's own refusals.
 */
export const CLASES_ERROR = [
  "general",
  "sistema",
  "http",
  "integridad",
  "ilegible",
  "ausente",
  "espera",
  "no_es_instalacion",
  "url_vencida",
  "sin_build",
  "cancelado",
  "sin_programa",
  "carpeta_ajena",
  "no_encontrado",
  "no_permitido",
  "sin_cuerpo",
  "cerrando",
  "interno",
] as const;

export type ClaseError = (typeof CLASES_ERROR)[number];

/** A failed call as the shell rejects it: the text to show, its kind, and the errno or HTTP status if any. */
export interface RechazoShell {
  texto: string;
  clase: ClaseError;
  codigo?: number;
}

/** The text the page shows while a secure-store call waits for the keyring's key (kind `espera`). */
export const LLAVERO_EN_ESPERA = "El llavero del sistema todavía no entregó la clave";

export type MotivoPase = "sin_pase" | "vencido" | "reloj" | "firma" | "formato" | "sin_clave" | "otro_usuario";

export interface VerificacionPase {
  ok?: boolean;
  motivo?: MotivoPase;
  contenido?: ContenidoPase;
}

/** A window or monitor that can be shared, as the shell lists it. */
export interface FuenteCompartir {
  tipo: "ventana" | "monitor";
  id: string;
  titulo: string;
  /** Image name of a window's process; empty for monitors. */
  proceso: string;
  /** The window belongs to a running game. */
  juego: boolean;
  ancho: number;
  alto: number;
}

/** What a native share captures: the running game's window, a window, or a monitor (`id` null: the shell picks). */
export interface PedidoCompartir {
  tipo: "juego" | FuenteCompartir["tipo"];
  id: string | null;
  altoMax: number;
  fps: number;
}

export type DireccionBorde = "n" | "s" | "e" | "w" | "ne" | "nw" | "se" | "sw";

export type CarpetaConocida = "datosLocales" | "datosApp" | "documentos";

// Payloads come from outside the page: every field is checked where it is read.
export interface ProgresoDescarga {
  id?: unknown;
  downloaded?: unknown;
  total?: unknown;
  speed?: unknown;
  filesDone?: unknown;
  filesTotal?: unknown;
  state?: unknown;
}

export interface ProgresoVerificacion {
  id?: unknown;
  hechos?: unknown;
  total?: unknown;
}

export interface PedidoAdjuntar {
  id?: unknown;
  slug?: unknown;
  pid?: unknown;
  localUrl?: unknown;
  localToken?: unknown;
}

export interface PedidoLogro {
  id?: unknown;
  gameId?: unknown;
  codigo?: unknown;
}

/** An update the shell found in the signed manifest, newer than the running launcher. */
export interface HallazgoActualizacion {
  version: string;
  actual: string;
  notas?: string;
  obligatoria?: boolean;
  obligatoriaEn?: string[];
  /** The launcher runs as an AppImage and can replace itself. */
  appimage: boolean;
}

/** The update service was reached, but what it sent (or the key to check it) cannot be trusted. */
export interface RechazoActualizacion {
  /** `manifiesto`: its signature or format was refused; `clave`: this launcher has no usable key. */
  rechazo: "manifiesto" | "clave";
  detalle: string;
}

export interface ProgresoActualizacion {
  evento?: unknown;
  contentLength?: unknown;
  chunkLength?: unknown;
}

// ---- captures ----------------------------------------------------------------------------------------

/** A screenshot or clip kept by the shell: its record beside the media file and thumbnail. */
export interface ItemCaptura {
  id: string;
  juego: string;
  tipo: "captura" | "clip" | (string & {});
  archivo: string;
  miniatura: string;
  ancho: number;
  alto: number;
  duracionMs: number | null;
  bytes: number;
  miniaturaBytes: number;
  creado: number;
  subido: string | null;
}

export interface EstadoCapturas {
  atajo: string | null;
  buffer: { juego: string; segundos: number } | null;
  clip: { error: string | null; juego: string; segundos: number } | null;
}

/** The news of captures: a saved screenshot or clip, a clip's course, the replay buffer's start or refusal, a failure. */
export type EventoCapturas =
  | { tipo: "captura" | "clip"; datos: ItemCaptura }
  | { tipo: "clip-iniciado"; datos: { maxSegundos: number } }
  | { tipo: "clip-grabando" | "clip-terminado"; datos: Record<string, never> }
  /**
   * With `activo` false the buffer did not start: `error` says why, in the shell's words; `carpeta` is the work folder
   * when the reason is that it is not the launcher's.
   */
  | { tipo: "buffer"; datos: { activo: boolean; carpeta?: string; error?: string } }
  | { tipo: "error"; datos: string };

/** A call whose body is raw bytes, sent to the shell in bulk; the headers travel beside it. */
export interface CuerpoCrudo {
  cuerpo: Blob | ArrayBuffer | Uint8Array;
  cabeceras: Record<string, string>;
}

export interface ProgresoSubida {
  enviado: number;
  id: string;
  total: number;
}

// ---- vertical export ---------------------------------------------------------------------------------

/** Whether the export can run here, and whether its video tool must be downloaded first. */
export interface EstadoVertical {
  bytesDescarga: number;
  listo: boolean;
  /** True where the export runs (the name is the platform's). */
  windows: boolean;
}

export interface OpcionesVertical {
  inicioMs: number;
  finMs: number;
  encuadre: "centro" | "accion" | "completo";
  /** The text image as a PNG data URL, or null for none. */
  textos: string | null;
}

export interface ResultadoVertical {
  ruta: string;
  bytes: number;
  duracionMs: number;
}

/** The course of an export: the tool's download and unpack, the action analysis, the encode. */
export type ProgresoVertical =
  | { fase: "descargando"; hecho: number; total: number }
  | { fase: "instalando" }
  | { fase: "analizando"; progreso: number }
  | { fase: "exportando"; progreso: number };

// ---- commands -----------------------------------------------------------------------------------------

export const comandos = {
  "plugin:app|version": comando<SinArgs, string>(),
  "plugin:app|name": comando<SinArgs, string>(),
  "plugin:app|identifier": comando<SinArgs, string>(),
  "plugin:autostart|enable": comando(),
  "plugin:autostart|disable": comando(),
  "plugin:autostart|is_enabled": comando<SinArgs, boolean>(),
  "plugin:dialog|open": comando<{ titulo?: string; rutaInicial?: string }, string | null>(),
  "plugin:event|emit": comando<{ evento: string; carga: unknown }>(),
  "plugin:opener|open_url": comando<{ url: string }>(),
  "plugin:path|join": comando<{ partes: string[] }, string>(),
  "plugin:path|resolve_directory": comando<{ directorio: CarpetaConocida }, string>(),
  "plugin:process|restart": comando(),
  "plugin:window|minimize": comando(),
  "plugin:window|toggle_maximize": comando(),
  "plugin:window|close": comando(),
  "plugin:window|show": comando(),
  "plugin:window|hide": comando(),
  "plugin:window|set_focus": comando(),
  "plugin:window|start_dragging": comando(),
  "plugin:window|start_resize_dragging": comando<{ direccion: DireccionBorde }>(),
  "plugin:window|is_visible": comando<SinArgs, boolean>(),
  "plugin:window|is_maximized": comando<SinArgs, boolean>(),
  mostrar_ventana: comando(),
  fue_arranque_minimizado: comando<SinArgs, boolean>(),
  salir_del_todo: comando(),
  bandeja_estado: comando<{ estado: string }>(),
  bandeja_no_leidos: comando<{ n: number }>(),
  preferencias_bandeja: comando<{ cerrarABandeja: boolean }>(),
  notificar: comando<{ titulo: string; texto: string; accion: string }>(),
  panel_abrir: comando<{ codigo: string; admin: boolean; ir?: string | null }>(),
  canal_responder: comando<{ id: string; estado: number; cuerpo: string }>(),
  pedido_jugar: comando<SinArgs, string | null>(),
  download_file: comando<{ id: string; url: string; dest: string; sha256?: string; limitBps?: number }, string>(),
  pause_download: comando<{ id: string }>(),
  cancel_download: comando<{ id: string; dest?: string }>(),
  install_files: comando<{ id: string; files: ArchivoPlan[]; dest: string; limitBps: number }, string>(),
  finalizar_instalacion: comando<{
    dest: string;
    enlaces: { path: string; target: string }[];
    ejecutables: string[];
  }>(),
  cambios_instalacion: comando<
    { dir: string; archivos: { path: string; sha256: string; size: number; storedSize: number | null }[] },
    { rutas: string[]; bytes: number }
  >(),
  tamano_instalacion: comando<{ dir: string }, number>(),
  abrir_carpeta: comando<{ dir: string }>(),
  delete_partial_install: comando<{ dir: string }>(),
  verificar_instalacion: comando<
    { id: string; dir: string; archivos: { path: string; size: number; sha256: string }[] },
    string[]
  >(),
  extract_zip: comando<{ id: string; src: string; dest: string; deleteSource?: boolean | null }>(),
  get_installed: comando<SinArgs, InstalledGame[]>(),
  save_installed: comando<{ entry: InstalledGame }>(),
  remove_installed: comando<{ gameId: string }>(),
  default_install_dir: comando<SinArgs, string>(),
  review_saves_enter: comando<{ savesDir: string }, boolean>(),
  review_saves_exit: comando<{ savesDir: string }, boolean>(),
  review_saves_delete: comando<{ savesDir: string }>(),
  borrar_partidas: comando<{ dir: string }, boolean>(),
  launch_game: comando<{ gameId: string; path: string; env: Record<string, string>; args: string[] }, number>(),
  pase_verificar: comando<{ pase: string }, VerificacionPase>(),
  seguro_estado: comando<SinArgs, EstadoSeguro>(),
  /** Asks the keyring again after it left a lookup unanswered (which is remembered until then). */
  seguro_reintentar: comando<SinArgs, EstadoSeguro>(),
  seguro_leer: comando<{ nombre: string }, string | null>(),
  seguro_guardar: comando<{ nombre: string; valor: string }>(),
  seguro_borrar: comando<{ nombre: string }>(),
  nombre_equipo: comando<SinArgs, string>(),
  espacio_libre: comando<{ ruta: string }, number | null>(),
  version_windows: comando<SinArgs, string>(),
  sistema_actual: comando<SinArgs, string>(),
  linux_es_appimage: comando<SinArgs, boolean>(),
  actualizar_solo: comando<SinArgs, boolean>(),
  overlay_configurar: comando<{ habilitado: boolean; atajo: string }>(),
  overlay_juego_iniciado: comando<{ gameId: string; titulo: string }>(),
  overlay_juego_cerrado: comando<{ gameId: string }>(),
  overlay_estado: comando<SinArgs, EstadoOverlay>(),
  overlay_probar_atajo: comando<{ atajo: string }>(),
  overlay_aviso: comando<{ ms: number }>(),
  overlay_abrir_launcher: comando(),
  overlay_cerrar: comando(),
  capturas_configurar: comando<{ atajo: string; buffer: boolean }>(),
  actualizacion_buscar: comando<SinArgs, HallazgoActualizacion | RechazoActualizacion | null>(),
  actualizacion_instalar: comando(),
  capturas_listar: comando<SinArgs, ItemCaptura[]>(),
  captura_ruta: comando<{ juego: string; id: string }, string>(),
  captura_abrir: comando<{ juego: string; id: string; carpeta: boolean }>(),
  captura_borrar: comando<{ juego: string; id: string }>(),
  captura_miniatura: comando<{ juego: string; id: string }, string>(),
  captura_video: comando<{ juego: string; id: string }, Uint8Array>(),
  captura_marcar_subida: comando<{ juego: string; id: string; medio?: string | null }, ItemCaptura>(),
  capturas_abrir_carpeta: comando(),
  capturas_estado: comando<SinArgs, EstadoCapturas>(),
  captura_pantalla: comando<SinArgs, ItemCaptura>(),
  clip_alternar: comando<SinArgs, boolean>(),
  buffer_guardar: comando(),
  captura_subir: comando<{ juego: string; id: string; url: string; urlMiniatura: string }>(),
  subir_archivo: comando<{ url: string; contentType: string; datos: number[] }>(),
  subir_adjunto: comando<CuerpoCrudo>(),
  vertical_estado: comando<SinArgs, EstadoVertical>(),
  vertical_exportar: comando<{ juego: string; id: string; opciones: OpcionesVertical }, ResultadoVertical>(),
  vertical_cancelar: comando(),
  vertical_abrir: comando<{ juego: string; id: string; carpeta: boolean }>(),
  vertical_copiar: comando<{ juego: string; id: string }>(),
  pantalla_fuentes: comando<SinArgs, FuenteCompartir[]>(),
  pantalla_vista: comando<{ tipo: FuenteCompartir["tipo"]; id: string }, string>(),
  /** `canal` is a byte channel's `valor`: the frames come through it; the answer is the source's title. */
  pantalla_iniciar: comando<{ pedido: PedidoCompartir; canal: string }, string>(),
  pantalla_perfil: comando<{ altoMax: number; fps: number }>(),
  pantalla_detener: comando(),
};

// ---- events (from the shell, and between the page's windows) ------------------------------------------

export const eventos = {
  "download-progress": evento<ProgresoDescarga>(),
  "verify-progress": evento<ProgresoVerificacion>(),
  "extract-progress": evento<Record<string, unknown>>(),
  "game-exited": evento<Record<string, unknown>>(),
  "canal-adjuntar": evento<PedidoAdjuntar>(),
  "canal-logro": evento<PedidoLogro>(),
  "jugar-pedido": evento<unknown>(),
  "oculto-en-bandeja": evento(),
  bandeja: evento<unknown>(),
  "bandeja-estado": evento<unknown>(),
  notificacion: evento<unknown>(),
  "overlay-pantalla-exclusiva": evento(),
  "overlay-abierto": evento<JuegoOverlay | null>(),
  "overlay-cerrado": evento(),
  "overlay-juego": evento<JuegoOverlay>(),
  "sesion-cambio": evento(),
  "actualizacion-progreso": evento<ProgresoActualizacion>(),
  capturas: evento<EventoCapturas>(),
  "captura-subida": evento<ProgresoSubida>(),
  vertical: evento<ProgresoVertical>(),
  // Between the page's windows: the call's state from the main window, the overlay's requests to it. Checked
  // where they are heard, as any window may send anything.
  "llamada-estado": evento<unknown>(),
  "llamada-accion": evento<unknown>(),
};

export type Comandos = typeof comandos;
export type NombreComando = keyof Comandos;
/** Commands whose argument is a raw body: called with `invocarCrudo`. */
export type ComandoCrudo = { [N in NombreComando]: ArgsDe<N> extends CuerpoCrudo ? N : never }[NombreComando];
export type ArgsDe<N extends NombreComando> = Comandos[N] extends Firma<infer A, unknown> ? A : never;
export type RespuestaDe<N extends NombreComando> = Comandos[N] extends Firma<never, infer R> ? R : never;
/** Arguments may be left out when the command takes none (or only optional ones). */
export type ArgsDeLlamada<N extends NombreComando> =
  Record<never, never> extends ArgsDe<N> ? [args?: ArgsDe<N>] : [args: ArgsDe<N>];

export type Eventos = typeof eventos;
export type NombreEvento = keyof Eventos;
export type CargaDe<E extends NombreEvento> = Eventos[E] extends Carga<infer T> ? T : never;
