// The requests both ways and the blocked players: each a row of the same piece, a player and what may be
// done about them.
import { Check, X } from "lucide-react";
import type { ReactNode } from "react";
import { usarTabla } from "../../textos/idioma";
import { FotoUsuario } from "../../ui/FotoUsuario";
import type { ChatAmigos } from "../comun/chatAmigos";
import { textosChat } from "../comun/textosChat";
import type { Bloqueado, SolicitudAmistad } from "../comun/tiposChat";
import { usarAccion } from "../comun/usarAccion";
import "../comun/comunidad.css";
import "./amigos.css";

/** A player in a list of requests or blocks: the picture, the name, a line about them, what may be done. */
function FilaPersona({
  prueba,
  foto,
  nombre,
  detalle,
  children,
}: {
  prueba: string;
  foto: ReactNode;
  nombre: string;
  detalle?: string;
  children: ReactNode;
}) {
  return (
    <li className="fila-solicitud" data-prueba={prueba}>
      {foto}
      <span className="fila-amigo-texto">
        <strong>{nombre}</strong>
        {detalle !== undefined && <span className="tenue">{detalle}</span>}
      </span>
      {children}
    </li>
  );
}

/** What a row offers: off while the list's action runs. */
function BotonFila({
  prueba,
  clase = "btn-secundario chico",
  titulo,
  apagado,
  accion,
  children,
}: {
  prueba: string;
  clase?: string;
  titulo?: string;
  apagado: boolean;
  accion(): void;
  children: ReactNode;
}) {
  return (
    <button type="button" className={clase} title={titulo} disabled={apagado} data-prueba={prueba} onClick={accion}>
      {children}
    </button>
  );
}

/** One group of requests, received or sent: the heading with the count, then a row per request. */
function GrupoSolicitudes({
  titulo,
  tipo,
  solicitudes,
  detalle,
  acciones,
}: {
  titulo: string;
  tipo: "recibida" | "enviada";
  solicitudes: readonly SolicitudAmistad[];
  detalle: (s: SolicitudAmistad) => string;
  acciones: (s: SolicitudAmistad) => ReactNode;
}) {
  if (solicitudes.length === 0) return null;
  return (
    <section>
      <h3 className="seccion-amigos">
        {titulo} ({solicitudes.length})
      </h3>
      <ul>
        {solicitudes.map((s) => (
          <FilaPersona
            key={s.id}
            prueba={`${tipo}-${s.id}`}
            foto={<FotoUsuario foto={s.usuario.avatar} />}
            nombre={s.usuario.usuario}
            detalle={detalle(s)}
          >
            {acciones(s)}
          </FilaPersona>
        ))}
      </ul>
    </section>
  );
}
export function ListaSolicitudes({
  recibidas,
  enviadas,
  puede,
  store,
}: {
  recibidas: readonly SolicitudAmistad[];
  enviadas: readonly SolicitudAmistad[];
  puede: boolean;
  store: Pick<ChatAmigos, "responder" | "cancelar">;
}) {
  const t = usarTabla(textosChat);
  const { ocupado, error, hacer } = usarAccion();
  if (recibidas.length === 0 && enviadas.length === 0)
    return (
      <p className="tenue vacio-amigos" data-prueba="sin-solicitudes">
        {t.noRequests}
      </p>
    );
  return (
    <div className="lista-solicitudes">
      {error && (
        <p className="error-comunidad" data-prueba="error-solicitudes">
          {error}
        </p>
      )}
      <GrupoSolicitudes
        titulo={t.received}
        tipo="recibida"
        solicitudes={recibidas}
        detalle={(s) => `${t.level} ${s.usuario.nivel}`}
        acciones={(s) => (
          <>
            <BotonFila
              prueba="aceptar-solicitud"
              apagado={!puede || ocupado}
              accion={() => void hacer(() => store.responder(s.id, true))}
            >
              <Check size={14} aria-hidden /> {t.accept}
            </BotonFila>
            <BotonFila
              prueba="rechazar-solicitud"
              clase="redondo"
              titulo={t.reject}
              apagado={ocupado}
              accion={() => void hacer(() => store.responder(s.id, false))}
            >
              <X size={14} aria-hidden />
            </BotonFila>
          </>
        )}
      />
      <GrupoSolicitudes
        titulo={t.sent}
        tipo="enviada"
        solicitudes={enviadas}
        detalle={() => t.requestSent}
        acciones={(s) => (
          <BotonFila
            prueba="cancelar-solicitud"
            apagado={ocupado}
            accion={() => void hacer(() => store.cancelar(s.id))}
          >
            {t.cancel}
          </BotonFila>
        )}
      />
    </div>
  );
}

/** A picture made of the first letters of a name, for players whose photo is not shown. */
function Iniciales({ nombre }: { nombre: string }) {
  return (
    <span className="iniciales" aria-hidden>
      {Array.from(nombre.trim()).slice(0, 2).join("").toUpperCase()}
    </span>
  );
}

/** The players the user blocked, each with a way back. */
export function ListaBloqueados({
  bloqueados,
  store,
}: {
  bloqueados: readonly Bloqueado[];
  store: Pick<ChatAmigos, "desbloquear">;
}) {
  const t = usarTabla(textosChat);
  const { ocupado, error, hacer } = usarAccion();
  return (
    <section className="lista-bloqueados" data-prueba="lista-bloqueados">
      <h3 className="seccion-amigos">
        {t.blocked} <small className="tenue">{bloqueados.length}</small>
      </h3>
      {error && (
        <p className="error-comunidad" data-prueba="error-bloqueados">
          {error}
        </p>
      )}
      <ul>
        {bloqueados.map((b) => (
          <FilaPersona
            key={b.id}
            prueba={`bloqueado-${b.id}`}
            foto={<Iniciales nombre={b.usuario} />}
            nombre={b.usuario}
          >
            <BotonFila prueba="desbloquear" apagado={ocupado} accion={() => void hacer(() => store.desbloquear(b.id))}>
              {t.unblock}
            </BotonFila>
          </FilaPersona>
        ))}
      </ul>
    </section>
  );
}
