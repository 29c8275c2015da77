// The composer of a chat window: the chosen attachment, a two-row text area that sends on Enter, the
// attach menu, the counter and the send button; and the window's paste and drop of files.
import { Paperclip, Send, X } from "lucide-react";
import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type ClipboardEvent,
  type DragEvent,
  type KeyboardEvent,
} from "react";
import { usarTabla } from "../../textos/idioma";
import { MenuContextual, type Caja } from "../../ui/MenuContextual";
import {
  ACEPTA_IMAGEN,
  ACEPTA_VIDEO,
  nombreVisible,
  nombrePegado,
  textoTamano,
  tipoDe,
  validarArchivo,
} from "./adjuntos";
import type { EnlaceBorrador } from "./borradores";
import { IconoAdjunto } from "./PiezasMensajes";
import { textosAdjuntos } from "./textosAdjuntos";
import "./chat.css";

export const MAXIMO_TEXTO = 1000;
const MAXIMO_AREA = 1050;
const CONTADOR_DESDE = 901;

/**
 * The attachment being chosen in a window, kept with the chat's draft: off while the platform gives no size
 * limit.
 */
export const usarAdjuntoCompositor = function useAdjuntoCompositor(
  maxMB: number | undefined,
  borrador: EnlaceBorrador,
) {
  const t = usarTabla(textosAdjuntos);
  const { archivo, ponerArchivo: setArchivoElegido } = borrador;
  const [error, setError] = useState<string | null>(null);
  const [encima, setEncima] = useState(false);
  const activo = maxMB !== undefined;

  function setArchivo(f: File | null) {
    if (!f) {
      setArchivoElegido(null);
      setError(null);
      return;
    }
    if (maxMB === undefined) return;
    const motivo = validarArchivo(f, maxMB, t);
    setError(motivo);
    if (!motivo) setArchivoElegido(f);
  }

  const conArchivos = (e: DragEvent) => [...e.dataTransfer.types].includes("Files");
  return {
    archivo,
    error,
    encima,
    activo,
    setArchivo,
    limpiar: () => setArchivo(null),
    alPegar(e: ClipboardEvent) {
      if (!activo) return;
      const f = [...e.clipboardData.files][0];
      if (!f) return;
      e.preventDefault();
      setArchivo(new File([f], nombrePegado(f, new Date()), { type: f.type }));
    },
    arrastre: {
      // A dropped file is never the engine's to open, attachments on or off.
      onDragOver(e: DragEvent) {
        if (!conArchivos(e)) return;
        e.preventDefault();
        if (activo) setEncima(true);
      },
      onDragLeave(e: DragEvent) {
        if (!(e.relatedTarget instanceof Node) || !e.currentTarget.contains(e.relatedTarget)) setEncima(false);
      },
      onDrop(e: DragEvent) {
        if (!conArchivos(e)) return;
        e.preventDefault();
        setEncima(false);
        const f = e.dataTransfer.files[0];
        if (f && activo) setArchivo(f);
      },
    },
  };
};

export type AdjuntoCompositor = ReturnType<typeof usarAdjuntoCompositor>;

/** The chosen picture, from an address of its own that is released when the file changes. */
function VistaPrevia({ archivo }: { archivo: File }) {
  const img = useRef<HTMLImageElement>(null);
  useEffect(() => {
    const url = URL.createObjectURL(archivo);
    if (img.current) img.current.src = url;
    return () => URL.revokeObjectURL(url);
  }, [archivo]);
  return <img ref={img} alt="" data-prueba="adjunto-vista" />;
}

function Ficha({ archivo, quitar }: { archivo: File; quitar: () => void }) {
  const t = usarTabla(textosAdjuntos);
  return (
    <div className="cv-ficha" data-prueba="adjunto-elegido">
      {tipoDe(archivo.type) === "imagen" ? (
        <VistaPrevia archivo={archivo} />
      ) : (
        <IconoAdjunto tipo={tipoDe(archivo.type)} />
      )}
      <div className="cv-archivo-texto">
        <b>{nombreVisible(archivo.name)}</b>
        <span className="tenue">{textoTamano(archivo.size)}</span>
      </div>
      <button type="button" className="cv-icono" title={t.remove} onClick={quitar} data-prueba="adjunto-quitar">
        <X size={15} />
      </button>
    </div>
  );
}

function BotonAdjuntar({ elegir }: { elegir: (f: File) => void }) {
  const t = usarTabla(textosAdjuntos);
  const boton = useRef<HTMLButtonElement>(null);
  const entrada = useRef<HTMLInputElement>(null);
  const [menu, setMenu] = useState<Caja | null>(null);
  const abrirSelector = (acepta: string) => {
    const el = entrada.current;
    if (!el) return;
    el.accept = acepta;
    el.value = "";
    el.click();
  };
  return (
    <>
      <button
        ref={boton}
        type="button"
        className="cv-icono ci-adjuntar"
        title={t.attach}
        data-prueba="adjuntar"
        onClick={() => {
          const caja = boton.current?.getBoundingClientRect();
          if (caja) setMenu({ left: caja.left, right: caja.right, top: caja.top, bottom: caja.bottom });
        }}
      >
        <Paperclip size={17} />
      </button>
      <input
        ref={entrada}
        type="file"
        hidden
        data-prueba="adjuntar-archivo"
        onChange={(e) => {
          const f = e.currentTarget.files?.[0];
          if (f) elegir(f);
        }}
      />
      {menu && (
        <MenuContextual
          ancla={menu}
          cerrar={() => setMenu(null)}
          opciones={[
            { texto: t.image, accion: () => abrirSelector(ACEPTA_IMAGEN), prueba: "adjuntar-imagen" },
            { texto: t.video, accion: () => abrirSelector(ACEPTA_VIDEO), prueba: "adjuntar-video" },
            { texto: t.file, accion: () => abrirSelector(""), prueba: "adjuntar-cualquiera" },
          ]}
        />
      )}
    </>
  );
}

export interface PropsCompositor {
  adjunto: AdjuntoCompositor;
  /** The chat's draft: its text and the file `adjunto` chose. */
  borrador: EnlaceBorrador;
  marcador: string;
  enviar(texto: string, archivo: File | null): void;
  escribiendo(): void;
  textos: { send: string; chars: string };
}

export function Compositor({ adjunto, borrador, marcador, enviar, escribiendo, textos }: PropsCompositor) {
  const { texto, ponerTexto: setTexto } = borrador;
  const area = useRef<HTMLTextAreaElement>(null);
  const largo = texto.length;
  const puede = (texto.trim() !== "" || adjunto.archivo !== null) && largo <= MAXIMO_TEXTO;
  // A draft brought back (the window is taken down on every fold and tab switch) gets the focus with the caret
  // at its end, where the user goes on typing: the engine leaves it before the text React mounts with.
  useLayoutEffect(() => {
    const el = area.current;
    el?.setSelectionRange(el.value.length, el.value.length);
  }, []);

  const mandar = () => {
    if (!puede) return;
    enviar(texto, adjunto.archivo);
    borrador.vaciar();
    adjunto.limpiar();
    area.current?.focus();
  };
  const alTeclear = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key !== "Enter" || e.shiftKey || e.nativeEvent.isComposing) return;
    e.preventDefault();
    mandar();
  };
  return (
    <div className="cv-compositor" data-prueba="compositor">
      {adjunto.archivo && <Ficha archivo={adjunto.archivo} quitar={adjunto.limpiar} />}
      {adjunto.error && (
        <div className="cv-error" data-prueba="adjunto-error">
          {adjunto.error}
        </div>
      )}
      <textarea
        ref={area}
        rows={2}
        autoFocus
        maxLength={MAXIMO_AREA}
        value={texto}
        placeholder={marcador}
        data-prueba="compositor-texto"
        onPaste={adjunto.alPegar}
        onKeyDown={alTeclear}
        onChange={(e) => {
          setTexto(e.target.value);
          if (e.target.value.trim()) escribiendo();
        }}
      />
      <div className="cv-compositor-pie">
        {adjunto.activo && <BotonAdjuntar elegir={adjunto.setArchivo} />}
        <span className="cv-espacio" />
        {largo >= CONTADOR_DESDE && (
          <span className={`cv-contador${largo > MAXIMO_TEXTO ? " excedido" : ""}`} data-prueba="contador">
            {largo} / {MAXIMO_TEXTO} {textos.chars}
          </span>
        )}
        <button
          type="button"
          className="btn-instalar cv-enviar"
          disabled={!puede}
          onClick={mandar}
          data-prueba="enviar"
        >
          <Send size={15} />
          {textos.send}
        </button>
      </div>
    </div>
  );
}
