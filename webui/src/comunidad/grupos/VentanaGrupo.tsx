// A group conversation in the chat strip: its header with the members, the messages with the platform's
// lines and read marks, who is typing, and the composer.
import { Info, Users } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { usarAjustes } from "../../nucleo/ajustesApp";
import { idiomaDe, rellenar, usarTabla } from "../../textos/idioma";
import { Burbujas } from "../comun/Burbujas";
import { usarBorrador } from "../comun/borradores";
import { Compositor, usarAdjuntoCompositor } from "../comun/Compositor";
import { usarEstadoChat, usarEstadoGrupos, usarServiciosChat } from "../comun/contextoChat";
import { marcaLectura } from "../comun/gruposChat";
import type { ManejoLista } from "../comun/listaVirtual";
import { usarReloj } from "../comun/PiezasMensajes";
import { textosGrupos } from "../comun/textosGrupos";
import { PREFIJO_GRUPO } from "../comun/tiposChat";
import { DialogoDenuncia } from "./DialogosGrupo";
import { DialogoInfoGrupo } from "./DialogoInfoGrupo";
import { BotonCompartirPantalla } from "../llamadas/BotonesCompartir";
import { BotonLlamar } from "../llamadas/PiezasLlamada";

export function VentanaGrupo({ id }: { id: string }) {
  const s = usarServiciosChat();
  const t = usarTabla(textosGrupos);
  const ingles = idiomaDe(usarAjustes().language) === "en";
  const yo = usarEstadoChat(s).yo;
  const g = usarEstadoGrupos(s);
  const c = g.chats[id];
  const detalle = g.detalles[id];
  const nombre = g.grupos.find((x) => x.id === id)?.nombre ?? detalle?.nombre ?? "…";
  const borrador = usarBorrador(s.conversaciones.borradores, `${PREFIJO_GRUPO}${id}`);
  const adjunto = usarAdjuntoCompositor(yo?.adjuntos?.maxMB, borrador);
  const [info, setInfo] = useState(false);
  const [denuncia, setDenuncia] = useState<string | null>(null);
  const mensajes = c?.mensajes ?? [];
  const lista = useRef<ManejoLista>(null);

  useEffect(() => {
    void s.grupos.cargarYLeer(id);
  }, [s, id]);
  useEffect(() => {
    const alFoco = () => s.conversaciones.alEnfocarVentana();
    window.addEventListener("focus", alFoco);
    return () => window.removeEventListener("focus", alFoco);
  }, [s]);

  const marca = marcaLectura(detalle, mensajes, yo?.id);
  const ahora = usarReloj(Math.max(0, ...Object.values(c?.escribiendo ?? {})));
  const escriben = Object.entries(c?.escribiendo ?? {})
    .filter(([, hasta]) => hasta > ahora)
    .map(([u]) => u);

  return (
    <div
      className={`cv-ventana${adjunto.encima ? " soltar" : ""}`}
      data-prueba={`ventana-grupo-${id}`}
      {...adjunto.arrastre}
    >
      <div className="cv-cabecera">
        <span className="cv-foto cv-foto-grupo">
          <Users size={18} />
        </span>
        <div className="cv-cabecera-texto">
          <b data-prueba="grupo-nombre">{nombre}</b>
          <span className="tenue cv-miembros" data-prueba="grupo-miembros">
            {detalle ? detalle.miembros.map((m) => m.usuario).join(", ") : "…"}
          </span>
        </div>
        <BotonLlamar destino={{ grupo: id }} />
        <BotonCompartirPantalla destino={{ grupo: id }} />
        <button
          type="button"
          className="cv-icono"
          title={t.info}
          disabled={!detalle}
          data-prueba="grupo-info"
          onClick={() => setInfo(true)}
        >
          <Info size={16} />
        </button>
      </div>
      <Burbujas
        ref={lista}
        masViejos={() => void s.grupos.masViejos(id)}
        cabeza={
          <>
            {c?.cargando && (
              <div className="cv-nota tenue" data-prueba="cargando-viejos">
                {t.older}
              </div>
            )}
            {c?.error && <div className="cv-error">{c.error}</div>}
            {!c?.cargando && !mensajes.some((m) => m.tipo === "texto") && (
              <div className="cv-nota tenue">{t.start}</div>
            )}
          </>
        }
        pie={
          escriben.length > 0 && (
            <div className="cv-escribiendo tenue" data-prueba="escribiendo">
              {escriben.join(", ")} {escriben.length === 1 ? t.typing : t.typingMany}
            </div>
          )
        }
        mensajes={mensajes}
        yo={yo?.id}
        marca={
          marca
            ? {
                id: marca.mensajeId,
                texto: ` · ${marca.todos ? t.readAll : rellenar(t.readBy, { n: marca.cuenta })}`,
              }
            : null
        }
        autores
        ingles={ingles}
        enlaces={false}
        t={t}
        reintentar={(mid) => s.grupos.reintentar(id, mid)}
        descartar={(mid) => s.grupos.descartarFallido(id, mid)}
        menu={(v) => ({
          titulo: v.autor ?? yo?.usuario ?? "",
          extra: v.mio
            ? []
            : [{ texto: t.reportMsg, peligro: true, accion: () => setDenuncia(v.m.id), prueba: "denunciar-mensaje" }],
        })}
      />
      <Compositor
        adjunto={adjunto}
        borrador={borrador}
        marcador={t.writeTo}
        textos={t}
        escribiendo={() => s.grupos.escribiendo(id)}
        enviar={(texto, archivo) => {
          lista.current?.alFondo();
          void s.grupos.enviar(id, texto, archivo);
        }}
      />
      {info && detalle && <DialogoInfoGrupo detalle={detalle} cerrar={() => setInfo(false)} />}
      {denuncia !== null && <DialogoDenuncia grupo={id} mensajeId={denuncia} cerrar={() => setDenuncia(null)} />}
    </div>
  );
}
