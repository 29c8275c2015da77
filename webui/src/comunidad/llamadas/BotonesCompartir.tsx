// The share buttons: a chat window header's, beside its call button, and the call bar's share, stop and watch
// buttons. The menu and picker they open are MenuCompartir's.
import { Eye, ScreenShare, ScreenShareOff } from "lucide-react";
import { useContext } from "react";
import { rellenar, usarTabla } from "../../textos/idioma";
import { BotonIcono } from "../../ui/BotonIcono";
import { ContextoLlamadas, usarDeLlamadas, usarPerfilLlamadas, type ServiciosLlamadas } from "./contextoLlamadas";
import { usarMenuCompartir } from "./MenuCompartir";
import { llamadaAbiertaDe, nombreVisible, otroQueComparte } from "./nombresLlamada";
import { textosLlamada } from "./textosLlamada";
import type { DestinoLlamada, EstadoLlamadas } from "./tiposLlamada";
import { EVENTO_VER_PANTALLA } from "./VisorPantalla";
import "./llamadas.css";

function BotonCompartirCon({ s, destino }: { s: ServiciosLlamadas; destino: DestinoLlamada }) {
  const t = usarTabla(textosLlamada);
  const yo = usarPerfilLlamadas(s);
  const abierta = usarDeLlamadas(s, (e) => llamadaAbiertaDe(e, destino));
  const compartiendo = usarDeLlamadas(s, (e) => e.compartiendo);
  const enLlamada = usarDeLlamadas(s, (e) => e.actual !== null);
  const otroComparte = usarDeLlamadas(s, (e) => otroQueComparte(e, yo?.id) !== null);
  const menu = usarMenuCompartir(s.voz, (tipo, fuente) => void s.voz.compartirCon(destino, tipo, fuente));
  if (yo?.pantalla !== true || s.enOverlay) return null;
  if (abierta && compartiendo)
    return (
      <BotonIcono
        className="icon-btn ll-compartir parar"
        titulo={t.stopShare}
        prueba="boton-dejar-compartir"
        icono={<ScreenShareOff size={15} aria-hidden />}
        onClick={() => void s.voz.dejarDeCompartir()}
      />
    );
  const enOtra = enLlamada && !abierta;
  return (
    <>
      <BotonIcono
        className="icon-btn ll-compartir"
        titulo={enOtra ? t.busyOther : t.share}
        disabled={enOtra || (abierta && otroComparte)}
        prueba="boton-compartir"
        icono={<ScreenShare size={15} aria-hidden />}
        onClick={(ev) => menu.abrir(ev.currentTarget, abierta ? t.share : t.shareAndCall)}
      />
      {menu.vista}
    </>
  );
}

/** The share button of a chat window's header, beside the call button. */
export function BotonCompartirPantalla({ destino }: { destino: DestinoLlamada }) {
  const s = useContext(ContextoLlamadas);
  return s ? <BotonCompartirCon s={s} destino={destino} /> : null;
}

/** The call bar's stop, share and watch buttons. */
export function ControlesCompartir({ s, e }: { s: ServiciosLlamadas; e: EstadoLlamadas }) {
  const t = usarTabla(textosLlamada);
  const yo = usarPerfilLlamadas(s);
  const menu = usarMenuCompartir(s.voz, (tipo, fuente) => void s.voz.compartir(tipo, fuente));
  const otro = otroQueComparte(e, yo?.id);
  const nombre = otro === null ? "" : nombreVisible(e.remotos[otro]?.usuario);
  return (
    <>
      {e.compartiendo ? (
        <BotonIcono
          className="ll-control ll-compartiendo"
          titulo={rellenar(t.both, { a: t.sharing, b: t.stopShare })}
          prueba="llamada-dejar-compartir"
          icono={<ScreenShareOff size={16} aria-hidden />}
          onClick={() => void s.voz.dejarDeCompartir()}
        />
      ) : (
        yo?.pantalla === true &&
        !s.enOverlay && (
          <BotonIcono
            className="ll-control"
            titulo={otro === null ? t.share : rellenar(t.whoIsSharing, { nombre, isSharing: t.isSharing })}
            disabled={otro !== null}
            prueba="llamada-compartir"
            icono={<ScreenShare size={16} aria-hidden />}
            onClick={(ev) => menu.abrir(ev.currentTarget, t.share)}
          />
        )
      )}
      {otro !== null && (
        <BotonIcono
          className="ll-control ll-ver"
          titulo={
            s.enOverlay
              ? rellenar(t.sentences, {
                  a: rellenar(t.whoIsSharing, { nombre, isSharing: t.isSharing }),
                  b: t.watchInLauncher,
                })
              : rellenar(t.watchWhom, { watch: t.watch, nombre })
          }
          prueba="llamada-ver-pantalla"
          icono={<Eye size={16} aria-hidden />}
          onClick={() => {
            if (!s.enOverlay) window.dispatchEvent(new Event(EVENTO_VER_PANTALLA));
          }}
        />
      )}
      {menu.vista}
    </>
  );
}
