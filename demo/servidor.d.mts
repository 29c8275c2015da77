// Types of the local platform for the page's TypeScript tests.

export interface Direcciones {
  api: string;
  tiempoReal: string;
}

export interface UsuarioPublico {
  id: string;
  username: string;
  email: string;
  [campo: string]: unknown;
}

export interface Conexion {
  abierta: boolean;
  autenticada: boolean;
  estado: string | null;
  juego: string | null;
  recibidos: { tipo: string; [campo: string]: unknown }[];
}

export interface Pedido {
  metodo: string;
  ruta: string;
  consulta: string;
  autorizacion: string | null;
  lanzador: string | null;
  cuerpo: Record<string, unknown>;
}

export interface Control {
  crearUsuario(datos: { username: string; email: string; password: string; dosPasos?: boolean; role?: string }): {
    usuario: UsuarioPublico;
    secretoTotp: string | null;
    recuperacion: string[];
  };
  codigoTotp(email: string): string;
  correos(para?: string): { para: string; asunto: string; texto: string; codigo?: string }[];
  duracionToken(ms: number): void;
  vencerTokens(email?: string): void;
  desfaseReloj(ms: number): void;
  caer(): void;
  levantar(): void;
  saludMala(mala: boolean): void;
  comunidadApagada(apagada: boolean): void;
  soltarTiempoReal(email?: string): void;
  cerrarTiempoReal(codigo: number, email?: string): void;
  mandarTiempoReal(email: string, marco: { tipo: string; [campo: string]: unknown }): number;
  conexiones(email?: string): Conexion[];
  hacerAmigos(emailA: string, emailB: string): void;
  /** The code and message of the friend search's 404 from now on; none goes back to the stand-in's own. */
  busquedaSinResultado(codigo?: string, mensaje?: string): void;
  notificar(email: string, entrada: { tipo: string; [campo: string]: unknown }): { id: string; [campo: string]: unknown };
  advertir(email: string, motivo: string): void;
  noticiasSembrar(
    lista?: {
      id: string;
      titulo: string;
      texto?: string;
      slug?: string;
      lanzamiento?: boolean;
      etiqueta?: string;
      horas?: number;
      foto?: "propia" | "ancha" | "alta" | "http" | null;
    }[],
  ): void;
  noticiasComentarios(id: string): { id: string; autorId: string | null; oculto: boolean; texto: string }[];
  noticiasReportes(): { de: string; comentarioId: string; notaId: string; motivo: string }[];
  noticiasComentar(notaId: string, autorId: string | null, texto: string): string;
  suspender(email: string, hasta?: string | null, motivo?: string): void;
  reportes(): { de: string; usuarioId: string; motivo: string; mensajeId: string | null; avatar: boolean }[];
  solicitudesDe(email: string): { id: string; de: string; para: string }[];
  mandarDirecto(emailDe: string, emailPara: string, texto: string, enviado?: string): { id: string; enviado: string };
  mensajesDirectos(emailA: string, emailB: string): { id: string; de: string; para: string; texto: string; leido: string | null }[];
  gruposDe(email: string): { id: string; nombre: string; miembros: { id: string; rol: string }[] }[];
  llamadas(): {
    id: string;
    tipo: "directa" | "grupo";
    participantes: string[];
    de: string;
    deUsuario: string;
    grupo?: string;
    grupoNombre?: string;
    empezo: number;
    maximo?: number;
    sonando: string[];
  }[];
  /** What was relayed between participants (never the descriptions). */
  senales(): { llamada: string; de: string; para: string; tipo: string | null }[];
  configurarLlamadas(opciones: { esperaTimbreMs?: number; graciaMs?: number; iceServers?: unknown[]; maximo?: number }): void;
  perderSenales(email: string, perder: boolean): void;
  adjuntos(): { id: string; nombre: string; mime: string; bytes: number; datos: Uint8Array | null; miniatura: Uint8Array | null }[];
  reportesGrupos(): { de: string; grupo: string; motivo: string; mensajeId: string | null }[];
  pedirDesdeCelular(
    email: string,
    pedido: {
      id: string;
      accion: string;
      juego: { slug: string };
      versionJam?: boolean;
      celular?: { id?: string; nombre?: string };
    },
  ): number;
  resolverPedidoCelular(email: string, id: string): number;
  mensajesCelular(email: string): { tipo: string; [campo: string]: unknown }[];
  sincronizacion(opciones: { confirmarNada?: boolean; fallar?: boolean }): void;
  eventosSinConexion(email: string): { recibidos: { id: string; [campo: string]: unknown }[]; logros: string[]; segundos: number };
  registro(ruta?: string): Pedido[];
  limpiarRegistro(): void;
  juegoDemo(): string | null;
  agregarTitulo(crudo: Record<string, unknown>): void;
  poseer(email: string, slug: string): void;
  publicarVersion(
    slug: string,
    version: { version: string; cambios?: Record<string, string | null>; obligatoria?: boolean },
  ): void;
  cambiarTitulo(slug: string, campos: Record<string, unknown>): void;
  enviarRevision(envio: {
    slug: string;
    nombre: string;
    estudio?: string;
    version: string;
    estado?: string;
    escaneo?: string;
    requiereConfirmacion?: boolean;
    carpetaPartidas?: { base: string; ruta: string };
  }): string;
  resolverEnvio(id: string, estado: string): void;
  argumentosJuego(slug: string, args: string[]): void;
  vidaUrls(ms: number): void;
  vencerDescargas(n: number): void;
  publicarLauncher(datos: {
    version: string;
    artefacto: Uint8Array | string;
    base: string;
    notas?: string;
    obligatoria?: boolean;
    obligatoriaEn?: string[];
    objetivo?: string;
    /** The package's signature text to serve instead of the demo's own. */
    firma?: string;
    /** The whole manifest text to serve instead. */
    manifiesto?: string;
  }): void;
  retirarLauncher(): void;
  /** Forums: a reply as if sent from another device (the page it landed on), a thread removed, reports, posts. */
  forosResponder(email: string, hiloId: string, texto: string): number;
  forosBorrarHilo(hiloId: string): void;
  forosReportes(): { de: string; publicacion: string; motivo: string }[];
  forosEnvejecer(publicacionId: string, minutos: number): void;
  forosPublicaciones(hiloId: string): string[];
  pedidosActualizacion(): { target: string | null; arch: string | null }[];
  velocidadAlmacen(bps: number): void;
  respuestaToken(status: number): void;
  respuestaFinSesion(status: number): void;
  /** What a player's profile shows beyond the account: jams, games, achievements, totals, last game. */
  perfilesDatos(email: string, datos: Record<string, unknown>): void;
  avataresDesbloquear(email: string, id: string): void;
  avataresHoras(email: string, slug: string, horas: number): void;
  /** The next end of play reports these catalogue avatars as new. */
  avataresAlFinDeSesion(ids: string[]): void;
  avataresGastarCambios(email: string, hechos: number): void;
  /** The bytes of the player's accepted own picture, or null. */
  avataresFotoPropia(email: string): Buffer | null;
  /** Changes a seeded jam: any of its fields; `tiempos` as four epoch ms. */
  jamsCambiar(slug: string, cambios: Record<string, unknown>): void;
  /** Seconds a user (by name) has played a jam entry. */
  jamsJugado(usuario: string, slug: string, entrada: string, segundos: number): void;
  /** Votes by "userId|slug|entry". */
  jamsVotos(): Record<string, Record<string, number>>;
  /** The answer of GET /navidad from now on; null goes back to no event. */
  navidadFijar(respuesta: unknown): void;
  navidadPedidos(): { launcher: string | null; autorizacion: string | null }[];
  /** The public gallery: a player's own public upload (its id), a comment, the reports, a game's media ids. */
  mediosSubido(email: string, datos: { juego: string; tipo?: "captura" | "clip"; titulo?: string }): string;
  mediosComentar(email: string, medioId: string, texto: string): string;
  mediosReportes(): { de: string; medio?: string; comentario?: string; motivo: string }[];
  mediosDe(juego: string, tipo?: "captura" | "clip"): string[];
  juegos(): {
    informes: { usuarioId: string; slug: string; version: string; plataforma: string; motivo: string }[];
    sesiones: { slug: string; tipo: "token" | "fin" }[];
    planes: { slug: string; version: string; motivo: string; plataforma: string; paths: string[] | null }[];
    descargas: number;
  };
}

export interface Plataforma {
  direcciones: Direcciones;
  control: Control;
  /** Writes what `control` changed to the platform's folder (requests write by themselves). */
  guardar(): void;
  detener(): Promise<void>;
}

export function iniciarPlataforma(opciones?: {
  puerto?: number;
  pruebas?: boolean;
  duracionTokenMs?: number;
  duracionPaseMs?: number;
  juegoPrueba?: string;
  almacenBps?: number;
  /** Where the platform keeps its state; none: in memory. A platform started again on it is the same one. */
  carpeta?: string;
}): Promise<Plataforma>;

export function clavePublicaConfigurada(ruta?: string): string;
export function clavePublicaActualizaciones(clavePrivada: unknown): string;
export function firmarPaquete(
  bytes: Uint8Array | string,
  clavePrivada: unknown,
  opciones?: { archivo?: string; sobreDigesto?: boolean; id?: Uint8Array },
): string;
export function codigoTotp(secreto: string, ahoraMs: number, paso?: number): string;
export function verificarPase(
  pase: string,
  clavePublicaB64: string,
  ahoraMs?: number,
): { ok: true; contenido: Record<string, unknown> } | { ok: false; motivo: string };
