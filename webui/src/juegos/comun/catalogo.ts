// The platform's catalogue of games and software: the list (with a copy kept for offline use), the
// record shape every page uses, the English texts, a version's manifest, achievements and news, and
// the download plan and finished-download report the install queue asks for.
import type { Parental } from "../../nucleo/ajustesApp";
import { almacenLocal } from "../../nucleo/almacenLocal";
import type { ArchivoPlan } from "../../nucleo/contrato";
import { ErrorApi, type ClienteApi } from "../../cuenta/clienteApi";
import {
  esHttp,
  esObjeto,
  fechaIso,
  lista,
  numero,
  numeroOpcional,
  respuestaInvalida,
  texto,
  textos,
  urlHttp,
  type Crudo,
} from "../../cuenta/formas";

export const CLAVE_CATALOGO = "velquora.catalogo";

export const TEMAS = ["ice", "fire", "scifi", "lantern", "storm", "ember"] as const;
export type Tema = (typeof TEMAS)[number];

/** A slug names a folder, a URL path segment and a registry key: nothing else gets in. */
export const SLUG = /^[a-z0-9-]{1,64}$/;
export const esSlug = (valor: unknown): valor is string => typeof valor === "string" && SLUG.test(valor);

export interface Rating {
  edad: number | null;
  etiqueta?: string;
  descriptores: string[];
  avisos: string[];
  oficial?: { sistema?: string; clasificacion?: string; certificado?: string } | null;
  enRevision: boolean;
}

export interface Captura {
  url: string;
  miniatura: string;
}

export type Requisitos = Record<string, string | undefined>;

export interface RequisitosSistema {
  minimo?: Requisitos;
  recomendado?: Requisitos;
  soMinimo?: string;
}

export interface Detalles {
  descripcionLarga?: string;
  idiomas?: { idioma: string; interfaz?: boolean; audio?: boolean; subtitulos?: boolean }[];
  modos?: string[];
  controles?: string[];
  requisitos?: {
    minimo?: Requisitos;
    recomendado?: Requisitos;
    sistemas?: Record<string, RequisitosSistema>;
    [clave: string]: unknown;
  };
  plataformas?: { protonLinux?: boolean };
  origen?: {
    desarrollador?: string;
    web?: string;
    licenciaCodigo?: string;
    licenciaArte?: string;
    codigoFuente?: string;
  };
  etiquetas?: string[];
  en?: { descripcionLarga?: string; requisitos?: { minimo?: Requisitos; recomendado?: Requisitos } };
  trailerUrl?: string;
  capturas: Captura[];
  logo: { url: string } | null;
  [clave: string]: unknown;
}

export interface Jam {
  slug: string;
  nombre?: string;
  puesto?: number;
  etiqueta?: string;
  versionJam?: Record<string, string>;
}

export interface PermisoAndroid {
  permiso: string;
  peligroso?: boolean;
  es?: string;
  en?: string;
}

export interface CatalogGame {
  id: string;
  uuid?: string;
  title: string;
  subtitle?: string;
  genre?: string;
  description?: string;
  tag?: string;
  theme: Tema;
  sizeBytes: number;
  version: string;
  price: number;
  priceCoins?: number;
  featured: boolean;
  comingSoon: boolean;
  unavailable?: "oculto" | "eliminado";
  achievements: { total: number; unlocked: number };
  news: { title: string; theme: Tema }[];
  rating: Rating | null;
  coverUrl?: string;
  capsuleUrl?: string;
  bannerUrl?: string;
  studio?: string;
  openSource: boolean;
  details?: Detalles;
  versionNotes?: string;
  versionDate?: string;
  releaseDate?: string;
  en?: { title?: string; description?: string };
  platforms: string[];
  requiresConnection: boolean;
  kind: "software" | "juego";
  categories: string[];
  android?: { permisos: PermisoAndroid[] };
  juegoWeb?: { dispositivos?: string };
  googleVerified: boolean;
  popularity: number;
  jam: Jam | null;
}

export interface ArchivoManifiesto {
  path: string;
  size: number;
  storedSize?: number;
  sha256: string;
  exec?: boolean;
}

export interface GameManifest {
  version: string;
  files: ArchivoManifiesto[];
  executable?: string;
  obligatoria?: boolean;
}

export interface Logro {
  code: string;
  name: string;
  description?: string;
  icon64Url?: string;
  iconUrl?: string;
  hidden?: boolean;
  unlocked?: boolean;
  unlockedAt?: string | null;
  active?: boolean;
  rarity?: string;
  percent?: number;
}

export interface Noticia {
  id: string;
  title: string;
  body?: string;
  imageUrl?: string;
  publishedAt?: string;
}

export type { ArchivoPlan } from "../../nucleo/contrato";

export interface CarpetaPartidas {
  base: string;
  ruta: string;
}

export interface DownloadPlan {
  version: string;
  executable?: string;
  launchArgs?: string[];
  savesFolder?: CarpetaPartidas | null;
  downloadSize: number;
  files: ArchivoPlan[];
  links?: { path: string; target: string }[];
}

export type Motivo = "instalacion" | "reparacion" | "actualizacion";

export const tema = (v: unknown): Tema => ((TEMAS as readonly unknown[]).includes(v) ? (v as Tema) : "ice");

const EDADES = [3, 7, 12, 16, 18];

function rating(v: unknown): Rating | null {
  if (!esObjeto(v)) return null;
  const oficial = esObjeto(v.oficial)
    ? {
        sistema: texto(v.oficial.sistema),
        clasificacion: texto(v.oficial.clasificacion),
        certificado: texto(v.oficial.certificado),
      }
    : null;
  return {
    edad: EDADES.includes(v.edad as number) ? (v.edad as number) : null,
    etiqueta: texto(v.etiqueta) || undefined,
    descriptores: textos(v.descriptores),
    avisos: textos(v.avisos),
    oficial,
    enRevision: v.enRevision === true,
  };
}

/** A requirement map: only its text values. */
function requisitos(v: unknown): Requisitos | undefined {
  if (!esObjeto(v)) return undefined;
  return Object.fromEntries(Object.entries(v).filter((par): par is [string, string] => typeof par[1] === "string"));
}

const textoOpcional = (o: Crudo, clave: string) => (typeof o[clave] === "string" ? { [clave]: o[clave] } : {});
const siObjeto = <T>(v: unknown, hacer: (o: Crudo) => T): T | undefined => (esObjeto(v) ? hacer(v) : undefined);

/** Every key the pages read gets its kind (or goes); keys the pages do not read stay as sent. */
function detalles(v: unknown): Detalles | undefined {
  if (!esObjeto(v)) return undefined;
  const capturas = Array.isArray(v.capturas)
    ? v.capturas
        .filter((c): c is Crudo => esObjeto(c) && esHttp(c.url) && esHttp(c.miniatura))
        .map((c) => ({ url: c.url as string, miniatura: c.miniatura as string }))
    : [];
  const logo = esObjeto(v.logo) && esHttp(v.logo.url) ? { url: v.logo.url } : null;
  const resultado: Detalles = {
    ...v,
    descripcionLarga: texto(v.descripcionLarga),
    idiomas: Array.isArray(v.idiomas)
      ? v.idiomas
          .filter((i): i is Crudo => esObjeto(i) && typeof i.idioma === "string")
          .map((i) => ({
            idioma: i.idioma as string,
            interfaz: i.interfaz === true,
            audio: i.audio === true,
            subtitulos: i.subtitulos === true,
          }))
      : undefined,
    modos: Array.isArray(v.modos) ? textos(v.modos) : undefined,
    controles: Array.isArray(v.controles) ? textos(v.controles) : undefined,
    requisitos: siObjeto(v.requisitos, (r) => ({
      ...r,
      minimo: requisitos(r.minimo),
      recomendado: requisitos(r.recomendado),
      sistemas: siObjeto(r.sistemas, (sistemas) =>
        Object.fromEntries(
          Object.entries(sistemas)
            .filter((par): par is [string, Crudo] => esObjeto(par[1]))
            .map(([plataforma, e]) => [
              plataforma,
              { minimo: requisitos(e.minimo), recomendado: requisitos(e.recomendado), soMinimo: texto(e.soMinimo) },
            ]),
        ),
      ),
    })),
    plataformas: siObjeto(v.plataformas, (p) => ({ protonLinux: p.protonLinux === true })),
    origen: siObjeto(v.origen, (o) => ({
      ...textoOpcional(o, "desarrollador"),
      ...textoOpcional(o, "web"),
      ...textoOpcional(o, "licenciaCodigo"),
      ...textoOpcional(o, "licenciaArte"),
      ...textoOpcional(o, "codigoFuente"),
    })),
    etiquetas: Array.isArray(v.etiquetas) ? textos(v.etiquetas) : undefined,
    en: siObjeto(v.en, (en) => ({
      descripcionLarga: texto(en.descripcionLarga),
      requisitos: siObjeto(en.requisitos, (r) => ({
        minimo: requisitos(r.minimo),
        recomendado: requisitos(r.recomendado),
      })),
    })),
    capturas,
    logo,
  };
  if (esHttp(v.trailerUrl)) resultado.trailerUrl = v.trailerUrl;
  else delete resultado.trailerUrl;
  for (const clave of Object.keys(resultado)) if (resultado[clave] === undefined) delete resultado[clave];
  return resultado;
}

/** An achievement of the achievements request; one without a code is dropped. */
function logro(e: Crudo): Logro | null {
  if (typeof e.code !== "string" || e.code === "") return null;
  const bandera = (v: unknown) => (typeof v === "boolean" ? v : undefined);
  return {
    code: e.code,
    name: texto(e.name) ?? e.code,
    description: texto(e.description),
    icon64Url: urlHttp(e.icon64Url),
    iconUrl: urlHttp(e.iconUrl),
    hidden: bandera(e.hidden),
    unlocked: bandera(e.unlocked),
    unlockedAt: fechaIso(e.unlockedAt) ?? null,
    active: bandera(e.active),
    rarity: texto(e.rarity),
    percent: numeroOpcional(e.percent),
  };
}

/** A news entry of the news request; one without an id is dropped. */
function noticia(e: Crudo): Noticia | null {
  const id = typeof e.id === "number" ? String(e.id) : texto(e.id);
  if (!id) return null;
  return {
    id,
    title: texto(e.title) ?? "",
    body: texto(e.body),
    imageUrl: urlHttp(e.imageUrl),
    publishedAt: fechaIso(e.publishedAt),
  };
}

function jam(v: unknown): Jam | null {
  if (!esObjeto(v) || !esSlug(v.slug)) return null;
  const versionJam: Record<string, string> = {};
  if (esObjeto(v.versionJam)) {
    for (const [plataforma, version] of Object.entries(v.versionJam)) {
      if (typeof version === "string") versionJam[plataforma] = version;
    }
  }
  return {
    slug: v.slug,
    nombre: texto(v.nombre),
    puesto: typeof v.puesto === "number" ? v.puesto : undefined,
    etiqueta: texto(v.etiqueta),
    versionJam,
  };
}

/** The record every page uses; null for a record without a valid slug. */
export function normalizar(crudo: unknown): CatalogGame | null {
  if (!esObjeto(crudo) || !esSlug(crudo.slug)) return null;
  const r = crudo;
  const logros = esObjeto(r.achievements) ? r.achievements : {};
  const juego: CatalogGame = {
    id: r.slug as string,
    uuid: texto(r.id),
    title: texto(r.title) ?? (r.slug as string),
    subtitle: texto(r.subtitle),
    genre: texto(r.genre),
    description: texto(r.description),
    tag: texto(r.tag),
    theme: tema(r.theme),
    sizeBytes: numero(r.sizeBytes),
    version: texto(r.version) ?? "",
    price: numero(r.price),
    priceCoins: typeof r.priceCoins === "number" ? r.priceCoins : undefined,
    featured: r.featured === true,
    comingSoon: r.comingSoon === true,
    unavailable: r.unavailable === "oculto" || r.unavailable === "eliminado" ? r.unavailable : undefined,
    achievements: { total: numero(logros.total), unlocked: numero(logros.unlocked) },
    news: Array.isArray(r.news)
      ? r.news.filter(esObjeto).map((n) => ({ title: texto(n.title) ?? "", theme: tema(n.theme) }))
      : [],
    rating: rating(r.rating),
    coverUrl: urlHttp(r.coverUrl),
    capsuleUrl: urlHttp(r.capsuleUrl),
    bannerUrl: urlHttp(r.bannerUrl),
    studio: texto(r.studio),
    openSource: r.openSource === true,
    details: detalles(r.details),
    versionNotes: texto(r.versionNotes),
    versionDate: fechaIso(r.versionDate),
    releaseDate: fechaIso(r.releaseDate),
    en: esObjeto(r.en) ? { title: texto(r.en.title), description: texto(r.en.description) } : undefined,
    platforms: textos(r.platforms),
    requiresConnection: r.requiresConnection === true,
    kind: r.kind === "software" ? "software" : "juego",
    categories: textos(r.categories),
    android: esObjeto(r.android)
      ? {
          permisos: Array.isArray(r.android.permisos)
            ? r.android.permisos
                .filter((p): p is Crudo => esObjeto(p) && typeof p.permiso === "string")
                .map((p) => ({
                  permiso: p.permiso as string,
                  peligroso: p.peligroso === true,
                  es: texto(p.es),
                  en: texto(p.en),
                }))
            : [],
        }
      : undefined,
    juegoWeb: esObjeto(r.juegoWeb) ? { dispositivos: texto(r.juegoWeb.dispositivos) } : undefined,
    googleVerified: r.googleVerified === true,
    popularity: numero(r.popularity),
    jam: jam(r.jam),
  };
  return juego;
}

export function normalizarLista(lista: readonly unknown[]): CatalogGame[] {
  return lista.map(normalizar).filter((j): j is CatalogGame => j !== null);
}

const lleno = (t: string | undefined): t is string => typeof t === "string" && t.trim() !== "";
const mapaLleno = (m: Requisitos | undefined): m is Requisitos =>
  !!m && Object.values(m).some((v) => typeof v === "string" && v.trim() !== "");

/** The record with its English texts, where the platform gave them. */
export function aplicarIngles(juego: CatalogGame): CatalogGame {
  const copia: CatalogGame = { ...juego };
  if (lleno(juego.en?.title)) copia.title = juego.en.title;
  if (lleno(juego.en?.description)) copia.description = juego.en.description;
  const d = juego.details;
  if (d) {
    const detallesEn: Detalles = { ...d };
    if (lleno(d.en?.descripcionLarga)) detallesEn.descripcionLarga = d.en.descripcionLarga;
    const reqEn = d.en?.requisitos;
    if (d.requisitos && reqEn) {
      detallesEn.requisitos = { ...d.requisitos };
      if (mapaLleno(reqEn.minimo)) detallesEn.requisitos.minimo = reqEn.minimo;
      if (mapaLleno(reqEn.recomendado)) detallesEn.requisitos.recomendado = reqEn.recomendado;
    }
    copia.details = detallesEn;
  }
  return copia;
}

/** True for a plan path that could leave the game folder: absolute, a drive, backslashes, empty or dot parts. */
export function rutaRelativaInvalida(ruta: unknown): boolean {
  if (typeof ruta !== "string" || ruta === "") return true;
  if (/^[\\/]/.test(ruta) || /^[A-Za-z]:/.test(ruta) || ruta.includes("\\") || ruta.includes("\0")) return true;
  return ruta.split("/").some((s) => s === "" || s === "." || s === "..");
}

const invalido = (detalle: string) => new Error(`El plan de descarga no es válido (${detalle}).`);

export function revisarPlan(plan: unknown): DownloadPlan {
  if (!esObjeto(plan) || !Array.isArray(plan.files)) throw invalido("sin archivos");
  if (plan.executable !== undefined && plan.executable !== null && plan.executable !== "") {
    if (rutaRelativaInvalida(plan.executable)) throw invalido(`ejecutable ${String(plan.executable)}`);
  }
  const enlaces = Array.isArray(plan.links) ? plan.links : [];
  for (const e of enlaces) {
    if (!esObjeto(e) || rutaRelativaInvalida(e.path) || typeof e.target !== "string" || e.target === "") {
      throw invalido("enlace");
    }
  }
  const args = plan.launchArgs;
  if (args !== undefined && args !== null && (!Array.isArray(args) || args.some((a) => typeof a !== "string"))) {
    throw invalido("argumentos");
  }
  return {
    version: texto(plan.version) ?? "",
    executable: texto(plan.executable) || undefined,
    launchArgs: Array.isArray(args) ? (args as string[]) : [],
    savesFolder: esObjeto(plan.savesFolder)
      ? { base: String(plan.savesFolder.base ?? ""), ruta: String(plan.savesFolder.ruta ?? "") }
      : null,
    downloadSize: numero(plan.downloadSize),
    files: plan.files as ArchivoPlan[],
    links: enlaces as { path: string; target: string }[],
  };
}

interface Entorno {
  clienteApi: ClienteApi;
  /** Whether someone is signed in (the library is asked only then). */
  conSesion(): boolean;
  /** The platform text of this computer. */
  plataforma(): string;
}

export function crearCatalogoJuegos(entorno: Entorno) {
  const { clienteApi } = entorno;
  const consulta = () => (entorno.plataforma() === "windows" ? "" : `?plataforma=${entorno.plataforma()}`);
  const ruta = (slug: string) => `/games/${encodeURIComponent(slug)}`;
  const guardados = (): unknown[] => {
    const lista = almacenLocal.get<unknown>(CLAVE_CATALOGO, null);
    return Array.isArray(lista) ? lista : [];
  };
  const guardadoDe = (slug: string): Crudo | undefined =>
    guardados().find((r): r is Crudo => esObjeto(r) && r.slug === slug);

  async function pedirLista(): Promise<unknown[]> {
    try {
      return await clienteApi<unknown[]>("/games?tipo=todos");
    } catch (e) {
      if (e instanceof ErrorApi && e.status === 400) return clienteApi<unknown[]>("/games");
      throw e;
    }
  }

  /** Owned titles that left the store still belong in the list. */
  async function retirados(catalogo: unknown[]): Promise<unknown[]> {
    if (!entorno.conSesion()) return [];
    const slugs = new Set(catalogo.map((r) => (esObjeto(r) ? r.slug : undefined)));
    try {
      const biblioteca = await clienteApi<unknown[]>("/library");
      return (Array.isArray(biblioteca) ? biblioteca : [])
        .map((e) => (esObjeto(e) ? e.game : undefined))
        .filter((g): g is Crudo => esObjeto(g) && g.unavailable != null && !slugs.has(g.slug));
    } catch {
      return [];
    }
  }

  return {
    async list(): Promise<CatalogGame[]> {
      let crudos: unknown[];
      try {
        const catalogo = await pedirLista();
        // An answer that is not a list must not replace the copy kept for offline use.
        if (!Array.isArray(catalogo)) throw respuestaInvalida();
        crudos = [...catalogo, ...(await retirados(catalogo))];
      } catch (e) {
        const guardada = almacenLocal.get<unknown>(CLAVE_CATALOGO, null);
        if (e instanceof ErrorApi && e.status === 0 && Array.isArray(guardada)) return normalizarLista(guardada);
        throw e;
      }
      almacenLocal.set(CLAVE_CATALOGO, crudos);
      return normalizarLista(crudos);
    },

    async getManifest(slug: string, version?: string | null): Promise<GameManifest> {
      const v = version ? encodeURIComponent(version) : "latest";
      const m = await clienteApi<GameManifest>(`${ruta(slug)}/versions/${v}/manifest${consulta()}`);
      // The program it names is started later: it must lie inside the game's folder.
      if (m.executable && rutaRelativaInvalida(m.executable)) throw invalido(`ejecutable ${String(m.executable)}`);
      return m;
    },

    logros: async (slug: string): Promise<Logro[]> => lista(await clienteApi(`${ruta(slug)}/achievements`), logro),
    news: async (slug: string): Promise<Noticia[]> => lista(await clienteApi(`${ruta(slug)}/news`), noticia),

    requiereConexion: (slug: string): boolean => guardadoDe(slug)?.requiresConnection === true,

    /** The cached title of a slug in one language (English where the platform gave one), if the slug is known. */
    tituloEnIdioma(slug: string, ingles: boolean): string | undefined {
      const r = guardadoDe(slug);
      const en = ingles && esObjeto(r?.en) ? r.en.title : undefined;
      const t = typeof en === "string" && en.trim() !== "" ? en : r?.title;
      return typeof t === "string" && t !== "" ? t : undefined;
    },

    /** The cached title of a slug, or the slug itself. */
    tituloDe(slug: string): string {
      const t = guardadoDe(slug)?.title;
      return typeof t === "string" && t !== "" ? t : slug;
    },

    /** The slug of the cached title whose platform id is `id`: a game's forum is named by that id. */
    slugDeId(id: string): string | undefined {
      const r = guardados().find((g): g is Crudo => esObjeto(g) && g.id === id && esSlug(g.slug));
      return r?.slug as string | undefined;
    },

    /** The slug of the cached title that bears `titulo`, in its own language or in English: community data names
     * a game by its title. */
    slugDeTitulo(titulo: string): string | undefined {
      const r = guardados().find(
        (g): g is Crudo =>
          esObjeto(g) && esSlug(g.slug) && (g.title === titulo || (esObjeto(g.en) && g.en.title === titulo)),
      );
      return r?.slug as string | undefined;
    },

    /** What a page outside the store names a cached title by: its kind and studio; undefined when not listed. */
    resumenDe(slug: string): { tipo: "juego" | "software"; estudio?: string } | undefined {
      const r = guardadoDe(slug);
      if (!r) return undefined;
      const estudio = texto(r.studio);
      return { tipo: r.kind === "software" ? "software" : "juego", ...(estudio ? { estudio } : {}) };
    },

    /** The signed download plan of a version (`latest` when none is pinned), checked before use. */
    async plan(slug: string, opciones: { version?: string; paths?: string[]; motivo: Motivo }): Promise<DownloadPlan> {
      const v = opciones.version ? encodeURIComponent(opciones.version) : "latest";
      const plataforma = consulta();
      const query = `${plataforma}${plataforma ? "&" : "?"}motivo=${opciones.motivo}`;
      const cuerpo = opciones.paths ? { paths: opciones.paths } : {};
      const plan = await clienteApi<unknown>(`${ruta(slug)}/versions/${v}/download-urls${query}`, {
        method: "POST",
        body: JSON.stringify(cuerpo),
      });
      return revisarPlan(plan);
    },

    /** Fire and forget: its outcome never matters to the install. */
    descargaTerminada(slug: string, version: string, motivo: Motivo): void {
      clienteApi(`${ruta(slug)}/descarga-terminada`, {
        method: "POST",
        body: JSON.stringify({ version, plataforma: entorno.plataforma(), motivo }),
      }).catch(() => {});
    },
  };
}

export type CatalogoJuegos = ReturnType<typeof crearCatalogoJuegos>;

/** Parental control lets a game through when it is off, or the game is rated at most the chosen age. */
export function permiteParental(parental: Parental, juego: CatalogGame): boolean {
  if (!parental.enabled) return true;
  const edad = juego.rating?.edad;
  return typeof edad === "number" && edad <= parental.maxAge;
}
