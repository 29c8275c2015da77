// The vertical export editor: a clip played inside its cut, the cut, the framing and the texts chosen, the
// export run with its progress, and the result opened or copied. It cannot be closed while exporting.
import { useEffect, useMemo, useRef, useState } from "react";
import type { ItemCaptura } from "../nucleo/contrato";
import { sitioWeb } from "../nucleo/config";
import { usarAlmacen } from "../nucleo/usarAlmacen";
import { rellenar, usarTabla } from "../textos/idioma";
import { avisar } from "../ui/avisos";
import { Dialogo } from "../ui/Dialogo";
import { Casilla, LineaError } from "../ui/Formulario";
import {
  crearEditorVertical,
  inicioDeReproduccion,
  puedeExportar,
  saltoDentroDelCorte,
  textoPie,
} from "./estadoEditorVertical";
import type { ExportacionVertical } from "./exportacionVertical";
import { imagenTextos } from "./imagenTextos";
import { Encuadres, Notas, Progreso, Recorte, Resultado, usarALaVista, VistaPrevia } from "./PiezasEditorVertical";
import { textosVertical } from "./textosVertical";
import "./editorVertical.css";

/** Nothing, or something no longer on the page, holds the keyboard. */
function focoPerdido() {
  const a = document.activeElement;
  return !a || a === document.body || !a.isConnected;
}

export interface PropsEditorVertical {
  item: ItemCaptura;
  nombreJuego: string;
  cerrar: () => void;
  exportacion: ExportacionVertical;
  /** The clip's thumbnail as a picture address, for the preview before it plays. */
  miniatura?: () => Promise<string>;
  /** Draws the text image; the canvas one unless a test gives another. */
  imagen?: (nombre: string, pie: string) => Promise<string>;
}

export function EditorVertical({
  item,
  nombreJuego,
  cerrar,
  exportacion,
  miniatura,
  imagen = imagenTextos,
}: PropsEditorVertical) {
  const t = usarTabla(textosVertical);
  const editor = useMemo(() => crearEditorVertical({ exportacion, imagen }, item), [exportacion, imagen, item]);
  const vista = usarAlmacen(editor.subscribe, editor.get);
  useEffect(() => editor.abrir(), [editor]);
  const pie = textoPie(t, sitioWeb());
  useEffect(() => void editor.dibujarTextos(nombreJuego, pie), [editor, nombreJuego, pie]);

  // Until the clip's first frame is decoded the video shows nothing: the thumbnail stands in for it.
  const [leida, setLeida] = useState<{ de: () => Promise<string>; url: string } | null>(null);
  useEffect(() => {
    let vigente = true;
    miniatura?.().then(
      (url) => vigente && setLeida({ de: miniatura, url }),
      () => {},
    );
    return () => {
      vigente = false;
    };
  }, [miniatura]);
  // Another clip's thumbnail is never shown for this one.
  const portada = leida && leida.de === miniatura ? leida.url : undefined;

  const principal = useRef<HTMLVideoElement>(null);
  const fondo = useRef<HTMLVideoElement>(null);
  const [reproduciendo, setReproduciendo] = useState(false);
  const ambos = () => [principal.current, fondo.current].filter((v): v is HTMLVideoElement => v !== null);
  const saltar = (s: number) => ambos().forEach((v) => (v.currentTime = s));
  const pausar = () => ambos().forEach((v) => v.pause());

  function pulsar() {
    const v = principal.current;
    if (!v) return;
    if (!v.paused) return pausar();
    const desde = inicioDeReproduccion(v.currentTime, editor.get());
    if (desde !== null) saltar(desde);
    ambos().forEach((x) => void x.play().catch(() => {}));
  }
  function alAvanzar() {
    const v = principal.current;
    if (!v) return;
    const salto = saltoDentroDelCorte(v.currentTime, editor.get());
    if (salto !== null) return saltar(salto);
    const f = fondo.current;
    if (f && Math.abs(f.currentTime - v.currentTime) > 0.25) f.currentTime = v.currentTime;
  }
  function alCargarFondo() {
    const v = principal.current;
    const f = fondo.current;
    if (!v || !f) return;
    f.currentTime = v.currentTime;
    if (!v.paused) void f.play().catch(() => {});
  }

  const exportando = vista.exportando;
  const error = vista.sinPrograma ? t.noProgram : vista.error;
  const lineaError = usarALaVista<HTMLParagraphElement>(error);
  // Export turns into Cancel and back: the focus follows the button instead of falling to the page.
  const botonExportar = useRef<HTMLButtonElement>(null);
  const botonCancelar = useRef<HTMLButtonElement>(null);
  const botonCerrar = useRef<HTMLButtonElement>(null);
  const exportaba = useRef(false);
  useEffect(() => {
    if (exportando) botonCancelar.current?.focus();
    else if (exportaba.current && focoPerdido())
      (botonExportar.current?.disabled ? botonCerrar.current : botonExportar.current)?.focus();
    exportaba.current = exportando;
  }, [exportando]);

  return (
    <Dialogo
      titulo={t.title}
      amplio
      cerrar={() => !editor.get().exportando && cerrar()}
      acciones={
        exportando ? (
          // Keyed apart from Close: the same button turned into Close would keep the focus of Cancel, and a
          // second press would close the dialog.
          <button
            key="cancelar"
            type="button"
            ref={botonCancelar}
            className="btn-secundario"
            data-prueba="vertical-cancelar"
            onClick={() => void editor.cancelar()}
          >
            {t.cancel}
          </button>
        ) : (
          <>
            <button
              key="cerrar"
              ref={botonCerrar}
              type="button"
              className="btn-secundario"
              data-prueba="vertical-cerrar"
              onClick={cerrar}
            >
              {t.close}
            </button>
            <button
              ref={botonExportar}
              type="button"
              className="btn-secundario ve-exportar"
              data-prueba="vertical-exportar"
              disabled={!puedeExportar(vista)}
              onClick={() => {
                pausar();
                void editor.exportar();
              }}
            >
              {vista.resultado ? t.again : t.export}
            </button>
          </>
        )
      }
    >
      <div className="ve-editor" data-prueba="editor-vertical">
        <VistaPrevia
          vista={vista}
          portada={portada}
          refPrincipal={principal}
          refFondo={fondo}
          reproduciendo={reproduciendo}
          pulsar={pulsar}
          alAvanzar={alAvanzar}
          alCargar={() => saltar(editor.get().inicio)}
          alCargarFondo={alCargarFondo}
          alReproducir={setReproduciendo}
          t={t}
        />
        <div className="ve-controles">
          <Recorte
            vista={vista}
            moverInicio={(s) => saltar(editor.moverInicio(s))}
            moverFin={(s) => saltar(editor.moverFin(s))}
            deshabilitado={exportando}
            t={t}
          />
          <Encuadres elegido={vista.encuadre} elegir={editor.elegirEncuadre} deshabilitado={exportando} t={t} />
          <Casilla
            prueba="vertical-textos"
            texto={rellenar(t.texts, { f: pie })}
            marcada={vista.conTextos}
            cambiar={editor.ponerTextos}
            deshabilitada={exportando}
          />
          <Notas vista={vista} t={t} />
          {exportando && <Progreso vista={vista} t={t} />}
          {!exportando && vista.resultado && (
            <Resultado
              resultado={vista.resultado}
              copiado={vista.copiado}
              abrir={(carpeta) => void editor.abrirResultado(carpeta)}
              copiar={() =>
                void editor.copiar().then((hecho) => {
                  if (hecho) avisar(t.copied, "ok");
                })
              }
              t={t}
            />
          )}
          <LineaError ref={lineaError} prueba="vertical-error" texto={error} />
        </div>
      </div>
    </Dialogo>
  );
}
