// The account's security on the platform: two-step verification, trusted devices and recent sign-ins.
import { esObjeto, fechaIso, lista, numero, respuestaInvalida, texto, textos as listaTextos } from "../cuenta/formas";

export interface DispositivoConfianza {
  id: string;
  nombre: string;
  pais: string | null;
  /** Null when the platform sent no readable date: the device is still trusted and can be forgotten. */
  venceEn: string | null;
}

export interface InicioSesion {
  dispositivo: string;
  pais: string | null;
  fecha: string;
  metodo: string;
}

export interface EstadoSeguridad {
  disponible: boolean;
  dosPasos: { activa: boolean; activadaEn: string | null; codigosRestantes: number };
  dispositivosConfianza: DispositivoConfianza[];
  inicios: InicioSesion[];
}

export type Prueba = { codigo: string } | { recuperacion: string };

type Cliente = <T = unknown>(ruta: string, opciones?: { method?: string; body?: string }) => Promise<T>;

const pais = (v: unknown) => texto(v) ?? null;

export function revisarEstado(valor: unknown): EstadoSeguridad {
  if (!esObjeto(valor) || !esObjeto(valor.dosPasos)) throw respuestaInvalida();
  return {
    disponible: valor.disponible === true,
    dosPasos: {
      activa: valor.dosPasos.activa === true,
      activadaEn: fechaIso(valor.dosPasos.activadaEn) ?? null,
      codigosRestantes: numero(valor.dosPasos.codigosRestantes),
    },
    dispositivosConfianza: lista(valor.dispositivosConfianza ?? [], (d) => {
      const id = texto(d.id);
      return id
        ? { id, nombre: texto(d.nombre) ?? "", pais: pais(d.pais), venceEn: fechaIso(d.venceEn) ?? null }
        : null;
    }),
    inicios: lista(valor.inicios ?? [], (i) => {
      const fecha = fechaIso(i.fecha);
      return fecha
        ? { dispositivo: texto(i.dispositivo) ?? "", pais: pais(i.pais), fecha, metodo: texto(i.metodo) ?? "" }
        : null;
    }),
  };
}

function codigos(valor: unknown): string[] {
  if (!esObjeto(valor) || !Array.isArray(valor.codigosRecuperacion)) throw respuestaInvalida();
  return listaTextos(valor.codigosRecuperacion);
}

export function crearSeguridadCuenta(clienteApi: Cliente) {
  const post = (ruta: string, cuerpo: object) =>
    clienteApi<unknown>(ruta, { method: "POST", body: JSON.stringify(cuerpo) });
  return {
    estado: async () => revisarEstado(await clienteApi<unknown>("/cuenta/seguridad")),
    async iniciar(password: string): Promise<{ uri: string; secreto: string }> {
      const r = await post("/cuenta/2fa/iniciar", { password });
      if (!esObjeto(r) || !texto(r.uri) || !texto(r.secreto)) throw respuestaInvalida();
      return { uri: r.uri as string, secreto: r.secreto as string };
    },
    confirmar: async (codigo: string) => codigos(await post("/cuenta/2fa/confirmar", { codigo })),
    codigosNuevos: async (password: string, codigo: string) =>
      codigos(await post("/cuenta/2fa/codigos", { password, codigo })),
    async desactivar(password: string, prueba: Prueba): Promise<void> {
      await post("/cuenta/2fa/desactivar", { password, ...prueba });
    },
    async olvidarDispositivo(id?: string): Promise<void> {
      const ruta =
        id === undefined
          ? "/cuenta/dispositivos-confianza"
          : `/cuenta/dispositivos-confianza/${encodeURIComponent(id)}`;
      await clienteApi(ruta, { method: "DELETE" });
    },
  };
}

export type SeguridadCuenta = ReturnType<typeof crearSeguridadCuenta>;

/** A secret cut into groups of four for typing by hand. */
export const enGrupos = (secreto: string) => secreto.match(/.{1,4}/g)?.join(" ") ?? "";

/** The text copied with the recovery codes. */
export const textoCodigos = (titulo: string, lista: readonly string[]) =>
  `Velquora Games — ${titulo}\n\n${lista.join("\n")}\n`;

/** A country code as a region name in the language, unchanged when it cannot be named. */
export function nombrePais(codigo: string | null, idioma: string, desconocido: string): string {
  if (codigo === null) return desconocido;
  try {
    return new Intl.DisplayNames([idioma], { type: "region" }).of(codigo) ?? codigo;
  } catch {
    return codigo;
  }
}
