// The small pieces of the page "My captures": filter chips, one card per capture, the upload dialog.
import { Folder, Play, Trash2, Upload } from "lucide-react";
import { useEffect, useState } from "react";
import type { ItemCaptura } from "../nucleo/contrato";
import type { TablaTextos } from "../textos/app";
import { rellenar } from "../textos/idioma";
import { Dialogo } from "../ui/Dialogo";
import type { Visibilidad } from "./capturasLocales";
import { textoDuracion, textoTamano } from "./formatoCapturas";
import type { ClaveCapturas } from "./textosCapturas";
import "./miniaturas.css";

type T = TablaTextos<ClaveCapturas>;

export function FiltroJuegos({
  juegos,
  elegido,
  elegir,
  nombre,
  espacio,
  t,
}: {
  juegos: readonly string[];
  elegido: string | null;
  elegir: (juego: string | null) => void;
  nombre: (juego: string) => string;
  espacio: string | null;
  t: T;
}) {
  return (
    <div className="capturas-filtro" data-prueba="capturas-filtro">
      <button
        className={`chip${elegido === null ? " activo" : ""}`}
        data-prueba="filtro-todos"
        onClick={() => elegir(null)}
      >
        {t.all}
      </button>
      {juegos.map((j) => (
        <button
          key={j}
          className={`chip${elegido === j ? " activo" : ""}`}
          data-prueba={`filtro-${j}`}
          onClick={() => elegir(j)}
        >
          {nombre(j)}
        </button>
      ))}
      {espacio && (
        <span className="capturas-espacio" data-prueba="capturas-espacio">
          {espacio}
        </span>
      )}
    </div>
  );
}

/** The cached thumbnail, an empty placeholder until it arrives or when it fails. */
export function Miniatura({ cargar }: { cargar: () => Promise<string> }) {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    let vivo = true;
    cargar().then(
      (u) => vivo && setUrl(u),
      () => {},
    );
    return () => {
      vivo = false;
    };
  }, [cargar]);
  return url ? <img src={url} alt="" /> : <div className="captura-vacia" />;
}

export interface AccionesTarjeta {
  abrir: () => void;
  mostrar: () => void;
  borrar: () => void;
  subir: () => void;
  /** Opens the vertical export editor (clips only). */
  vertical: () => void;
}

export function TarjetaCaptura({
  item,
  nombreJuego,
  fecha,
  progreso,
  miniatura,
  acciones,
  t,
}: {
  item: ItemCaptura;
  nombreJuego: string;
  fecha: string;
  progreso: number | undefined;
  miniatura: () => Promise<string>;
  acciones: AccionesTarjeta;
  t: T;
}) {
  const esClip = item.tipo === "clip";
  return (
    <div className="captura-tarjeta" data-prueba={`captura-${item.id}`}>
      <button className="captura-imagen" title={t.open} data-prueba="captura-abrir" onClick={acciones.abrir}>
        <Miniatura cargar={miniatura} />
        {esClip && (
          <span className="captura-duracion" data-prueba="captura-duracion">
            <Play size={12} fill="currentColor" aria-hidden /> {textoDuracion(item.duracionMs)}
          </span>
        )}
      </button>
      <div className="captura-linea" data-prueba="captura-linea">
        {esClip ? t.clip : t.screenshot} · {nombreJuego} · {textoTamano(item.bytes)}
      </div>
      <div className="captura-fecha">{fecha}</div>
      {progreso !== undefined && (
        <progress className="captura-progreso" data-prueba="captura-progreso" value={progreso} max={1} />
      )}
      <div className="captura-acciones">
        {item.subido ? (
          <span data-prueba="captura-subida">✓ {t.uploaded}</span>
        ) : (
          <button data-prueba="captura-subir" disabled={progreso !== undefined} onClick={acciones.subir}>
            <Upload size={14} /> {progreso !== undefined ? t.uploading : t.upload}
          </button>
        )}
        {esClip && (
          <button title={t.vertical} data-prueba="captura-vertical" onClick={acciones.vertical}>
            9:16
          </button>
        )}
        <button title={t.folder} data-prueba="captura-carpeta" onClick={acciones.mostrar}>
          <Folder size={14} />
        </button>
        <button title={t.del} data-prueba="captura-borrar" onClick={acciones.borrar}>
          <Trash2 size={14} />
        </button>
      </div>
    </div>
  );
}

export function DialogoSubir({
  item,
  nombreJuego,
  visibilidadInicial,
  miniatura,
  enviar,
  cerrar,
  t,
}: {
  item: ItemCaptura;
  nombreJuego: string;
  visibilidadInicial: Visibilidad;
  miniatura: () => Promise<string>;
  enviar: (titulo: string, visibilidad: Visibilidad) => Promise<void>;
  cerrar: () => void;
  t: T;
}) {
  const [titulo, setTitulo] = useState("");
  const [visibilidad, setVisibilidad] = useState<Visibilidad>(visibilidadInicial);
  const [enviando, setEnviando] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const opciones: [Visibilidad, string][] = [
    ["publico", t.vPublic],
    ["amigos", t.vFriends],
    ["privado", t.vPrivate],
  ];
  async function mandar() {
    setError(null);
    setEnviando(true);
    try {
      await enviar(titulo, visibilidad);
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
      setEnviando(false);
    }
  }
  return (
    <Dialogo
      titulo={`${t.upload}: ${item.tipo === "clip" ? t.clip : t.screenshot}`}
      cerrar={() => !enviando && cerrar()}
      acciones={
        <>
          <button className="btn-secundario" disabled={enviando} data-prueba="subir-cancelar" onClick={cerrar}>
            {t.cancel}
          </button>
          <button
            className="btn-secundario"
            disabled={enviando}
            data-prueba="subir-enviar"
            onClick={() => void mandar()}
          >
            {enviando ? t.uploading : t.send}
          </button>
        </>
      }
    >
      <div className="subir-miniatura">
        <Miniatura cargar={miniatura} />
      </div>
      <input
        className="subir-titulo"
        autoFocus
        maxLength={100}
        placeholder={t.title}
        data-prueba="subir-titulo"
        value={titulo}
        onChange={(e) => setTitulo(e.target.value)}
      />
      <div className="subir-visibilidad">
        <span>{t.visibility}</span>
        {opciones.map(([v, texto]) => (
          <button
            key={v}
            className={`chip${visibilidad === v ? " activo" : ""}`}
            data-prueba={`subir-${v}`}
            onClick={() => setVisibilidad(v)}
          >
            {texto}
          </button>
        ))}
      </div>
      <div className="subir-datos">
        {textoTamano(item.bytes)} · {nombreJuego}
      </div>
      {error && (
        <div className="subir-error" data-prueba="subir-error">
          {error}
        </div>
      )}
    </Dialogo>
  );
}

export const espacioTexto = (t: T, usado: number, limite: number) =>
  rellenar(t.space, { u: textoTamano(usado), l: textoTamano(limite) });
