// A direct conversation in the chat strip: the friend's header, the messages with read marks and typing,
// and the composer (or why the user cannot write).
import { MoreHorizontal } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import type { OpcionMenu } from "../../ui/MenuContextual";
import { AvisoComunidad } from "../amigos/AvisoComunidad";
import { LineaPresencia } from "../amigos/FilasAmigos";
import { MenuAmigo } from "../amigos/MenuAmigo";
import { autenticacion } from "../../cuenta/api";
import { fechaHora, textoUltimaConexion } from "../../textos/formato";
import { idiomaDe, usarTabla } from "../../textos/idioma";
import { usarAjustes } from "../../nucleo/ajustesApp";
import { FotoUsuario } from "../../ui/FotoUsuario";
import { Burbujas } from "../comun/Burbujas";
import { usarBorrador } from "../comun/borradores";
import { Compositor, usarAdjuntoCompositor } from "../comun/Compositor";
import { usarEstadoChat, usarServiciosChat } from "../comun/contextoChat";
import { esLocal } from "../comun/envioChat";
import type { ManejoLista } from "../comun/listaVirtual";
import { usarReloj } from "../comun/PiezasMensajes";
import { textosChat } from "../comun/textosChat";
import { estaDesconectado, puedeChatear, type Amigo } from "../comun/tiposChat";
import { PuntoPresencia } from "../comun/PuntoPresencia";
import { BotonCompartirPantalla } from "../llamadas/BotonesCompartir";
import { BotonLlamar } from "../llamadas/PiezasLlamada";

function Cabecera({ amigo, abrirMenu }: { amigo: Amigo; abrirMenu(x: number, y: number): void }) {
  const t = usarTabla(textosChat);
  const ingles = idiomaDe(usarAjustes().language) === "en";
  const { presencia, ultimaConexion } = amigo;
  return (
    <div className="cv-cabecera" data-prueba="chat-cabecera">
      <span className="cv-foto">
        <FotoUsuario foto={amigo.avatar} />
        <PuntoPresencia presencia={presencia} />
      </span>
      <div className="cv-cabecera-texto">
        <b data-prueba="chat-nombre">{amigo.usuario}</b>
        <span className="tenue">
          <LineaPresencia p={presencia} />
        </span>
        {estaDesconectado(presencia) && ultimaConexion && (
          <span className="tenue cv-ultima" title={fechaHora(ultimaConexion, ingles)} data-prueba="ultima-conexion">
            {textoUltimaConexion(ultimaConexion, ingles)}
          </span>
        )}
      </div>
      <BotonLlamar destino={{ para: amigo.id }} />
      <BotonCompartirPantalla destino={{ para: amigo.id }} />
      <button
        type="button"
        className="cv-icono"
        title={t.viewProfile}
        data-prueba="chat-menu-amigo"
        onClick={(e) => abrirMenu(e.clientX, e.clientY)}
      >
        <MoreHorizontal size={16} />
      </button>
    </div>
  );
}

export function VentanaChat({ amigo }: { amigo: Amigo }) {
  const s = usarServiciosChat();
  const t = usarTabla(textosChat);
  const ingles = idiomaDe(usarAjustes().language) === "en";
  const e = usarEstadoChat(s);
  const c = e.chats[amigo.id];
  const yo = e.yo;
  const borrador = usarBorrador(s.conversaciones.borradores, amigo.id);
  const adjunto = usarAdjuntoCompositor(yo?.adjuntos?.maxMB, borrador);
  const mensajes = c?.mensajes ?? [];
  const lista = useRef<ManejoLista>(null);
  const hasta = c?.escribiendoHasta ?? 0;
  const escribiendo = hasta > usarReloj(hasta);
  const [menu, setMenu] = useState<{ x: number; y: number; mensajeId?: string; antes?: OpcionMenu[] } | null>(null);

  useEffect(() => {
    const alFoco = () => s.conversaciones.alEnfocarVentana();
    window.addEventListener("focus", alFoco);
    return () => window.removeEventListener("focus", alFoco);
  }, [s]);

  let ultimoLeido: string | undefined;
  for (let i = mensajes.length - 1; i >= 0 && ultimoLeido === undefined; i--) {
    const m = mensajes[i];
    if (m.de === yo?.id && m.leido && !esLocal(m)) ultimoLeido = m.id;
  }
  const servicioApagado = e.conexion === "no_disponible";

  return (
    <div
      className={`cv-ventana${adjunto.encima ? " soltar" : ""}`}
      data-prueba={`ventana-chat-${amigo.id}`}
      {...adjunto.arrastre}
    >
      <Cabecera amigo={amigo} abrirMenu={(x, y) => setMenu({ x, y })} />
      <Burbujas
        ref={lista}
        masViejos={() => void s.conversaciones.masViejos(amigo.id)}
        cabeza={
          <>
            {c?.cargando && (
              <div className="cv-nota tenue" data-prueba="cargando-viejos">
                {t.olderLoading}
              </div>
            )}
            {c?.error && <div className="cv-error">{c.error}</div>}
            {!c?.cargando && mensajes.length === 0 && <div className="cv-nota tenue">{t.startChat}</div>}
          </>
        }
        pie={
          escribiendo && (
            <div className="cv-escribiendo tenue" data-prueba="escribiendo">
              {amigo.usuario} {t.typing}
            </div>
          )
        }
        mensajes={mensajes}
        yo={yo?.id}
        marca={ultimoLeido ? { id: ultimoLeido, texto: ` · ${t.seen}` } : null}
        autores={false}
        ingles={ingles}
        enlaces
        t={t}
        reintentar={(id) => s.conversaciones.reintentar(amigo.id, id)}
        descartar={(id) => s.conversaciones.descartarFallido(amigo.id, id)}
        menu={() => ({ titulo: amigo.usuario, extra: [] })}
        menuPropio={(v, x, y, copia) => {
          if (v.mio) return false;
          setMenu({ x, y, mensajeId: v.m.id, antes: v.m.texto ? [copia] : [] });
          return true;
        }}
      />
      {servicioApagado ? (
        <div className="cv-aviso" data-prueba="chat-no-disponible">
          <b>{t.unavailable}</b>
          <span className="tenue">{t.unavailableRetry}</span>
        </div>
      ) : puedeChatear(yo) ? (
        <Compositor
          adjunto={adjunto}
          borrador={borrador}
          marcador={`${t.writeTo} ${amigo.usuario}…`}
          textos={t}
          escribiendo={() => s.conversaciones.escribiendo(amigo.id)}
          enviar={(texto, archivo) => {
            lista.current?.alFondo();
            void s.conversaciones.enviar(amigo.id, texto, archivo);
          }}
        />
      ) : (
        <AvisoComunidad yo={yo} recargar={s.chat.recargar} reenviar={() => autenticacion.resendVerification()} />
      )}
      {menu && (
        <MenuAmigo
          amigo={amigo}
          x={menu.x}
          y={menu.y}
          mensajeId={menu.mensajeId}
          antes={menu.antes}
          store={s.chat}
          silencio={s.silencio}
          verPerfil={s.verPerfil}
          cerrar={() => setMenu(null)}
        />
      )}
    </div>
  );
}
