// A player's public profile over the current page; the report dialog takes its place while it is open.
import { X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { usarAlmacen } from "../../nucleo/usarAlmacen";
import { usarTabla } from "../../textos/idioma";
import { usarAjustes } from "../../nucleo/ajustesApp";
import { apilarCapa } from "../../ui/capas";
import { DialogoReporte } from "../amigos/MenuAmigo";
import type { ChatAmigos } from "../comun/chatAmigos";
import { textosPerfil } from "../comun/textosPerfil";
import { botonesRelacion, type BotonRelacion, type VistaPerfil } from "./perfil";
import { BotonesRelacion, Cabecera, Cuerpo, InsigniasJam } from "./PiezasPerfil";
import "./perfil.css";

export interface PropsDialogoPerfil {
  /** The player shown: the navigation place's `perfil`. */
  id: string;
  vista: VistaPerfil;
  store: Pick<ChatAmigos, "solicitar" | "cancelar" | "responder" | "desbloquear" | "reportar">;
  abrirChat(id: string): void;
  abrirJam(slug: string): void;
  cerrar(): void;
  ahora?: () => number;
}

export function DialogoPerfil({ id, vista, store, abrirChat, abrirJam, cerrar, ahora = Date.now }: PropsDialogoPerfil) {
  const t = usarTabla(textosPerfil);
  const ingles = usarAjustes().language === "en";
  const e = usarAlmacen(vista.subscribe, vista.estado);
  const [reporte, setReporte] = useState<{ avatar: boolean } | null>(null);
  const caja = useRef<HTMLDivElement>(null);
  const cerrarActual = useRef(cerrar);
  useEffect(() => {
    cerrarActual.current = cerrar;
  });

  useEffect(() => {
    void vista.mostrar(id);
  }, [vista, id]);
  useEffect(() => () => void vista.mostrar(null), [vista]);

  // The profile's layer exists only while it is drawn: with the report dialog on, Escape is that dialog's.
  useEffect(() => {
    if (reporte) return;
    return apilarCapa(() => cerrarActual.current(), { caja: () => caja.current });
  }, [reporte]);

  const p = e.id === id ? e.perfil : null;
  const alternarReporte = (r: { avatar: boolean } | null) => {
    setReporte(r);
    void vista.recargar();
  };

  if (reporte && p)
    return (
      <DialogoReporte
        usuario={p.usuario}
        avatar={reporte.avatar}
        enviar={(motivo) => store.reportar(p.id, motivo, undefined, reporte.avatar)}
        cerrar={() => alternarReporte(null)}
      />
    );

  const hacer = (b: BotonRelacion) => {
    if (!p) return;
    const sid = p.solicitudId ?? "";
    switch (b) {
      case "mensaje":
        abrirChat(p.id);
        cerrar();
        return;
      case "reportar":
      case "reportarFoto":
        alternarReporte({ avatar: b === "reportarFoto" });
        return;
      case "agregar":
        return void vista.accion(() => store.solicitar(p.id));
      case "cancelar":
        return void vista.accion(() => store.cancelar(sid));
      case "aceptar":
      case "rechazar":
        return void vista.accion(() => store.responder(sid, b === "aceptar"));
      case "desbloquear":
        return void vista.accion(() => store.desbloquear(p.id));
    }
  };

  return createPortal(
    <div
      className="pf-fondo"
      data-prueba="perfil-fondo"
      onMouseDown={(ev) => {
        if (ev.target === ev.currentTarget) cerrar();
      }}
    >
      <div
        ref={caja}
        className="pf glass"
        role="dialog"
        aria-modal="true"
        aria-label={p ? `${t.profile} ${p.usuario}` : t.profile}
        tabIndex={-1}
        data-prueba="perfil"
      >
        <button type="button" className="pf-cerrar" title={t.close} aria-label={t.close} onClick={cerrar}>
          <X size={18} aria-hidden />
        </button>
        {!p ? (
          <p
            className={e.error ? "error-comunidad" : "pista"}
            data-prueba={e.error ? "perfil-error" : "perfil-cargando"}
          >
            {e.error ?? t.loading}
          </p>
        ) : (
          <>
            <div className="pf-arriba">
              <Cabecera p={p} t={t} ingles={ingles} ahora={ahora()} />
              <div className="pf-lado">
                <span className="pf-nivel">
                  {t.level} <strong data-prueba="perfil-nivel">{p.nivel}</strong>
                </span>
                <BotonesRelacion botones={botonesRelacion(p)} t={t} ocupado={e.ocupado} hacer={hacer} />
                {e.nota && (
                  <p className="pista" data-prueba="perfil-nota">
                    {e.nota}
                  </p>
                )}
                {p.relacion === "yo" && (
                  <p className="pista" data-prueba="perfil-propio">
                    {t.you}
                  </p>
                )}
              </div>
            </div>
            {p.relacion !== "bloqueado" && p.jams.length > 0 && (
              <InsigniasJam
                jams={p.jams}
                t={t}
                ingles={ingles}
                abrir={(slug) => {
                  cerrar();
                  abrirJam(slug);
                }}
              />
            )}
            {e.error ? (
              <p className="error-comunidad" data-prueba="perfil-error">
                {e.error}
              </p>
            ) : (
              <Cuerpo p={p} t={t} ingles={ingles} ahora={ahora()} />
            )}
          </>
        )}
      </div>
    </div>,
    document.body,
  );
}
