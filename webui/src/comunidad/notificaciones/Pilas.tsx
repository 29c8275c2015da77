// The friend-activity cards in the chosen corner and the achievement toasts (at the top centre over a game).
import { Trophy, X } from "lucide-react";
import type { CSSProperties } from "react";
import { createPortal } from "react-dom";
import { preferenciasAviso, usarAjustes } from "../../nucleo/ajustesApp";
import { horaDelIdioma } from "../../textos/formato";
import { usarTabla } from "../../textos/idioma";
import { colorRareza, nombreRareza } from "../../textos/rarezas";
import { FotoUsuario } from "../../ui/FotoUsuario";
import { textosComunidad } from "../comun/textosComunidad";
import { avisosLogros, tarjetasAmigos, usarLogros, usarTarjetas } from "../servicios";
import type { TarjetaActividad } from "./tarjetasAmigos";
import "./notificaciones.css";

function Cara({ tarjeta }: { tarjeta: TarjetaActividad }) {
  if (tarjeta.tipo === "grupo") return <span className="cara-tarjeta">+{tarjeta.cuantos ?? 1}</span>;
  const amigo = tarjeta.amigo;
  if (amigo?.avatar?.url64 || amigo?.avatar?.url) return <FotoUsuario foto={amigo.avatar} />;
  return <span className="cara-tarjeta">{(amigo?.usuario[0] ?? "?").toUpperCase()}</span>;
}

/** `interactiva` is false in the overlay window, where cards take no pointer input. */
export function PilaTarjetas({ interactiva, abrirChat }: { interactiva: boolean; abrirChat?(id: string): void }) {
  const t = usarTabla(textosComunidad);
  const ajustes = usarAjustes();
  const tarjetas = usarTarjetas();
  if (tarjetas.length === 0) return null;
  const ingles = ajustes.language === "en";
  const posicion = preferenciasAviso(ajustes).posicion;
  return (
    <div
      className={`pila-tarjetas ${posicion}${interactiva ? "" : " inerte"}`}
      data-esquina={posicion}
      role="status"
      aria-live="polite"
      data-prueba="tarjetas-amigos"
    >
      {tarjetas.map((c) => {
        const contenido = (
          <>
            <Cara tarjeta={c} />
            <span className="texto-tarjeta">
              <strong>{c.texto}</strong>
              <span className="tenue">{horaDelIdioma(c.hora, ingles)}</span>
            </span>
            {c.portada && <img className="portada-tarjeta" src={c.portada} alt="" draggable={false} />}
          </>
        );
        const amigo = c.amigo;
        return (
          <div key={c.id} className="tarjeta-actividad glass" data-prueba={`tarjeta-${c.tipo}`}>
            {interactiva && amigo ? (
              <button
                type="button"
                className="cuerpo-tarjeta"
                data-prueba="abrir-tarjeta"
                onClick={() => {
                  tarjetasAmigos.cerrar(c.id);
                  abrirChat?.(amigo.id);
                }}
              >
                {contenido}
              </button>
            ) : (
              <div className="cuerpo-tarjeta">{contenido}</div>
            )}
            {interactiva && (
              <button
                type="button"
                className="cerrar-tarjeta"
                aria-label={t.close}
                data-prueba="cerrar-tarjeta"
                onClick={() => tarjetasAmigos.cerrar(c.id)}
              >
                <X size={13} aria-hidden />
              </button>
            )}
          </div>
        );
      })}
    </div>
  );
}

/** `conAvisos`: in the main window, at the head of the toasts' column, placed with it. */
export function PilaLogros({ conAvisos = false }: { conAvisos?: boolean }) {
  const t = usarTabla(textosComunidad);
  const ingles = usarAjustes().language === "en";
  const toasts = usarLogros();
  if (toasts.length === 0) return null;
  const vista = (
    <div
      className={`pila-logros${conAvisos ? " lugar-avisos" : ""}`}
      role="status"
      aria-live="polite"
      data-prueba="avisos-logros"
    >
      {toasts.map((a) => (
        <div
          key={a.id}
          className="aviso-logro glass"
          style={{ "--rareza": colorRareza(a.rareza) } as CSSProperties}
          data-prueba="aviso-logro"
          data-rareza={a.rareza}
        >
          {a.icono ? (
            <img className="icono-logro" src={a.icono} alt="" draggable={false} />
          ) : (
            <span className="icono-logro">
              <Trophy size={28} aria-hidden />
            </span>
          )}
          <span className="texto-logro">
            <span className="titulo-logro">{t.achievementUnlocked}</span>
            <strong data-prueba="nombre-logro">{a.nombre}</strong>
            <span className="linea-logro">
              {a.juego} · <span className="rareza-logro">{nombreRareza(a.rareza, ingles)}</span>
            </span>
          </span>
          <button
            type="button"
            className="cerrar-tarjeta"
            aria-label={t.close}
            data-prueba="cerrar-logro"
            onClick={() => avisosLogros.cerrar(a.id)}
          >
            <X size={13} aria-hidden />
          </button>
        </div>
      ))}
    </div>
  );
  // Beside the toasts, out of the app box, whose own layer would keep it under a dialog's backdrop.
  return conAvisos ? createPortal(vista, document.body) : vista;
}
