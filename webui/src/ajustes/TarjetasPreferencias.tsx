// The cards of the preferences kept in the settings store.
import { useEffect, useState } from "react";
import { ajustesApp, encendidoSalvoFalse, preferenciasAviso, usarAjustes, type Ajustes } from "../nucleo/ajustesApp";
import { puenteNativo } from "../nucleo/puente";
import { fecha } from "../textos/formato";
import { rellenar, usarTabla } from "../textos/idioma";
import type { InicioSistema } from "./inicioSistema";
import { Casilla, Chips, LineaError, Pista, Subtitulo, Tarjeta, type Opcion } from "../ui/Formulario";
import { textosAjustes, type ClaveTextoAjustes } from "./textosAjustes";

export const LIMITES = [0, 1, 2, 5, 10, 25, 50] as const;

export function TarjetaCarpeta() {
  const t = usarTabla(textosAjustes);
  const { installDir } = usarAjustes();
  const [carpeta, setCarpeta] = useState("");
  useEffect(() => {
    let vigente = true;
    ajustesApp.installDir().then(
      (c) => vigente && setCarpeta(c),
      () => {},
    );
    return () => {
      vigente = false;
    };
  }, [installDir]);
  return (
    <Tarjeta prueba="carpeta" titulo={t.carpetaTitulo}>
      <div className="ajustes-fila">
        <input className="ajustes-ruta" readOnly value={carpeta} title={carpeta} data-prueba="carpeta-ruta" />
        <button
          type="button"
          className="btn-secundario"
          data-prueba="carpeta-cambiar"
          disabled={!puenteNativo.esNativo}
          onClick={() => void ajustesApp.pickInstallDir().catch(() => null)}
        >
          {t.carpetaCambiar}
        </button>
      </div>
      <Pista>{t.carpetaPista}</Pista>
    </Tarjeta>
  );
}

export function TarjetaLimite() {
  const t = usarTabla(textosAjustes);
  const { speedLimitMBs } = usarAjustes();
  const opciones = LIMITES.map((n) => ({
    valor: n,
    texto: n === 0 ? t.sinLimite : rellenar(t.megasPorSegundo, { n }),
  }));
  return (
    <Tarjeta prueba="limite" titulo={t.limiteTitulo}>
      <Chips
        prueba="limite"
        opciones={opciones}
        marcado={(n) => n === speedLimitMBs}
        elegir={(n) => ajustesApp.update({ speedLimitMBs: n })}
      />
    </Tarjeta>
  );
}

export function TarjetaIdioma() {
  const t = usarTabla(textosAjustes);
  const { language } = usarAjustes();
  const opciones: Opcion<"es" | "en">[] = [
    { valor: "es", texto: "Español" },
    { valor: "en", texto: "English" },
  ];
  return (
    <Tarjeta prueba="idioma" titulo={t.idiomaTitulo}>
      <Chips
        prueba="idioma"
        opciones={opciones}
        marcado={(l) => l === (language === "en" ? "en" : "es")}
        elegir={(l) => ajustesApp.update({ language: l })}
      />
    </Tarjeta>
  );
}

export function TarjetaGeneral({
  inicio,
  sincronizar,
  windows,
}: {
  inicio: InicioSistema;
  /** Hands the shell's preferences over again (tray, overlay, captures). */
  sincronizar: () => void;
  windows: boolean;
}) {
  const t = usarTabla(textosAjustes);
  const a = usarAjustes();
  const [encendido, setEncendido] = useState<boolean | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    if (!inicio.disponible) return;
    let vigente = true;
    void inicio.leer().then((v) => vigente && setEncendido(v));
    return () => {
      vigente = false;
    };
  }, [inicio]);

  const guardar = (parcial: Partial<Ajustes>) => {
    ajustesApp.update(parcial);
    sincronizar();
  };
  async function cambiarInicio(valor: boolean) {
    setError(null);
    try {
      setEncendido(await inicio.cambiar(valor));
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
      setEncendido(await inicio.leer());
    }
  }
  const cerrar: Opcion<"bandeja" | "salir">[] = [
    { valor: "bandeja", texto: t.minimizarBandeja },
    { valor: "salir", texto: t.salir },
  ];
  return (
    <Tarjeta prueba="general" titulo={t.generalTitulo}>
      <Subtitulo>{t.alCerrar}</Subtitulo>
      <Chips
        prueba="al-cerrar"
        opciones={cerrar}
        marcado={(v) => v === (a.alCerrar === "salir" ? "salir" : "bandeja")}
        elegir={(v) => guardar({ alCerrar: v })}
      />
      <Casilla
        prueba="inicio-sistema"
        texto={windows ? t.iniciarConWindows : t.iniciarConSistema}
        marcada={encendido === true}
        deshabilitada={!inicio.disponible || encendido === null}
        cambiar={(v) => void cambiarInicio(v)}
      />
      <Casilla
        prueba="iniciar-minimizado"
        texto={t.iniciarMinimizado}
        marcada={encendidoSalvoFalse(a.iniciarMinimizado)}
        deshabilitada={encendido !== true}
        cambiar={(v) => guardar({ iniciarMinimizado: v })}
      />
      <Casilla
        prueba="auto-actualizar"
        texto={t.autoActualizar}
        marcada={encendidoSalvoFalse(a.autoActualizarJuegos)}
        cambiar={(v) => guardar({ autoActualizarJuegos: v })}
      />
      <LineaError prueba="inicio-sistema-error" texto={error} />
    </Tarjeta>
  );
}

type Celular = NonNullable<Ajustes["instalacionesCelular"]>;
const PISTAS_CELULAR: Record<Celular, ClaveTextoAjustes> = {
  sin_preguntar: "celularPistaSinPreguntar",
  preguntar: "celularPistaPreguntar",
  desactivado: "celularPistaDesactivado",
};

/** A phone trusted to install games; `desde` is when (ISO time). */
export interface CelularVinculado {
  id: string;
  nombre: string;
  desde: string;
}

export function TarjetaCelular({
  vinculados,
  quitar,
}: {
  vinculados: readonly CelularVinculado[];
  quitar: (id: string) => void;
}) {
  const t = usarTabla(textosAjustes);
  const { instalacionesCelular, language } = usarAjustes();
  const marcada: Celular = instalacionesCelular ?? "sin_preguntar";
  const opciones: Opcion<Celular>[] = [
    { valor: "sin_preguntar", texto: t.celularSinPreguntar },
    { valor: "preguntar", texto: t.celularPreguntar },
    { valor: "desactivado", texto: t.celularDesactivado },
  ];
  return (
    <Tarjeta prueba="celular" titulo={t.celularTitulo}>
      <Pista>{t.celularPista}</Pista>
      <Chips
        prueba="celular"
        opciones={opciones}
        marcado={(v) => v === marcada}
        elegir={(v) => ajustesApp.update({ instalacionesCelular: v })}
      />
      <Pista>{t[PISTAS_CELULAR[marcada] ?? "celularPistaSinPreguntar"]}</Pista>
      <Subtitulo>{t.celularesVinculados}</Subtitulo>
      {vinculados.length === 0 ? (
        <Pista>{t.celularesNinguno}</Pista>
      ) : (
        <ul className="seguridad-lista" data-prueba="celulares-vinculados">
          {vinculados.map((c) => (
            <li key={c.id} data-prueba={`celular-${c.id}`}>
              <strong>{c.nombre}</strong> · {t.celularDesde}
              {fecha(c.desde, language === "en", { day: "numeric", month: "numeric", year: "numeric" }) || "—"}{" "}
              <button type="button" className="enlace" data-prueba="celular-quitar" onClick={() => quitar(c.id)}>
                {t.celularQuitar}
              </button>
            </li>
          ))}
        </ul>
      )}
    </Tarjeta>
  );
}

const CATEGORIAS = [
  ["launcher", "tipoLauncher"],
  ["juegos", "tipoJuegos"],
  ["mensajes", "tipoMensajes"],
  ["solicitudes", "tipoSolicitudes"],
  ["comunidad", "tipoComunidad"],
  ["avatares", "tipoAvatares"],
  ["noticias", "tipoNoticias"],
  ["envios", "tipoEnvios"],
] as const satisfies readonly (readonly [string, ClaveTextoAjustes])[];

export function TarjetaNotificaciones() {
  const t = usarTabla(textosAjustes);
  const a = usarAjustes();
  const p = preferenciasAviso(a);
  const casillas = [
    ["notifConexion", p.conexion],
    ["notifJuego", p.juego],
    ["notifDesconexion", p.desconexion],
    ["notifMensajes", p.mensajes],
    ["notifSolicitudes", p.solicitudes],
  ] as const;
  const noMolestar: Opcion<NonNullable<Ajustes["notifNoMolestarJugando"]>>[] = [
    { valor: "no", texto: t.noMolestarNo },
    { valor: "solo_mensajes", texto: t.noMolestarMensajes },
    { valor: "nada", texto: t.noMolestarNada },
  ];
  const posiciones: Opcion<NonNullable<Ajustes["notifPosicion"]>>[] = [
    { valor: "arriba-derecha", texto: t.arribaDerecha },
    { valor: "arriba-izquierda", texto: t.arribaIzquierda },
    { valor: "abajo-derecha", texto: t.abajoDerecha },
    { valor: "abajo-izquierda", texto: t.abajoIzquierda },
  ];
  return (
    <Tarjeta prueba="notificaciones" titulo={t.notifTitulo}>
      <Pista>{t.notifPista}</Pista>
      {casillas.map(([clave, marcada]) => (
        <Casilla
          key={clave}
          prueba={clave}
          texto={t[clave]}
          marcada={marcada}
          cambiar={(v) => ajustesApp.update({ [clave]: v })}
        />
      ))}
      <Subtitulo>{t.noMolestar}</Subtitulo>
      <Chips
        prueba="no-molestar"
        opciones={noMolestar}
        marcado={(v) => v === p.noMolestar}
        elegir={(v) => ajustesApp.update({ notifNoMolestarJugando: v })}
      />
      <Casilla
        prueba="notifSonido"
        texto={t.sonido}
        marcada={p.sonido !== false}
        cambiar={(v) => ajustesApp.update({ notifSonido: v })}
      />
      <Subtitulo>{t.posicion}</Subtitulo>
      <Chips
        prueba="posicion"
        opciones={posiciones}
        marcado={(v) => v === p.posicion}
        elegir={(v) => ajustesApp.update({ notifPosicion: v })}
      />
      <Subtitulo>{t.campanita}</Subtitulo>
      <Chips
        prueba="campanita"
        opciones={CATEGORIAS.map(([valor, clave]) => ({ valor, texto: t[clave] }))}
        marcado={(v) => p.tipos[v] !== false}
        elegir={(v) => ajustesApp.update({ notifTipos: { ...p.tipos, [v]: p.tipos[v] === false } })}
      />
      <Pista>{t.notifCierre}</Pista>
    </Tarjeta>
  );
}
