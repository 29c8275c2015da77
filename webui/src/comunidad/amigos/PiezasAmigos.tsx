// The friends panel's pieces: rows, lists, the add-friend form, the community notice, the friend menu and
// its dialogs.
import { ErrorApi } from "../../cuenta/errorApi";
import { Bell, BellOff, Check, Gamepad2, X } from "lucide-react";
import {
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type FormEvent,
  type KeyboardEvent,
  type MouseEvent,
  type ReactNode,
} from "react";
import { usarAjustes } from "../../nucleo/ajustesApp";
import { textoError } from "../../nucleo/puente";
import { rellenar, usarTabla } from "../../textos/idioma";
import { Dialogo } from "../../ui/Dialogo";
import { FotoUsuario } from "../../ui/FotoUsuario";
import { MenuContextual, type OpcionMenu } from "../../ui/MenuContextual";
import type { ChatAmigos } from "../comun/chatAmigos";
import { fechaHora } from "../../textos/formato";
import { textosChat } from "../comun/textosChat";
import {
  clasePunto,
  type Amigo,
  type Avatar,
  type Bloqueado,
  type PerfilComunidad,
  type Presencia,
  type ResultadoBusqueda,
  type SolicitudAmistad,
} from "../comun/tiposChat";
import { conMovil, lineasLista, seccionesAmigos, textoPresencia, ventanaLista } from "./vistaAmigos";
import { insignia } from "../comun/insignia";
import "../comun/comunidad.css";
import "./amigos.css";
import { usarAccion } from "../comun/usarAccion";

export function FotoConPunto({ avatar, punto, grande }: { avatar?: Avatar; punto?: string; grande?: boolean }) {
  return (
    <span className={`foto-punto${grande ? " grande" : ""}`}>
      <FotoUsuario foto={avatar} />
      {punto && <span className={`punto ${punto}`} data-prueba="punto-presencia" data-estado={punto} />}
    </span>
  );
}

export function LineaPresencia({ p }: { p: Presencia }) {
  const t = usarTabla(textosChat);
  return (
    <span className="linea-presencia" data-prueba="presencia">
      {p.juego && p.estado !== "desconectado" && <Gamepad2 size={12} aria-hidden />}
      {textoPresencia(p, t)}
      {conMovil(p) && (
        <span className="movil" role="img" aria-label="📱">
          {" "}
          📱
        </span>
      )}
    </span>
  );
}

interface PropsFila {
  amigo: Amigo;
  /** The list's section the row stands in. */
  seccion?: string;
  abrirChat?(id: string): void;
  abrirMenu(amigo: Amigo, x: number, y: number): void;
}

function FilaAmigo({ amigo, seccion, abrirChat, abrirMenu }: PropsFila) {
  const t = usarTabla(textosChat);
  const off = amigo.presencia.estado === "desconectado";
  const menu = (e: MouseEvent) => {
    e.preventDefault();
    e.stopPropagation();
    abrirMenu(amigo, e.clientX, e.clientY);
  };
  return (
    <li
      className={`fila-amigo${off ? " off" : ""}`}
      data-prueba={`amigo-${amigo.id}`}
      data-seccion={seccion}
      tabIndex={0}
      onClick={() => abrirChat?.(amigo.id)}
      onKeyDown={(e: KeyboardEvent) => {
        if (e.key === "Enter" && e.target === e.currentTarget) abrirChat?.(amigo.id);
      }}
      onContextMenu={menu}
    >
      <FotoConPunto avatar={amigo.avatar} punto={clasePunto(amigo.presencia)} />
      <span className="fila-amigo-texto">
        <strong>{amigo.usuario}</strong>
        <LineaPresencia p={amigo.presencia} />
      </span>
      {amigo.noLeidos > 0 && (
        <span className="insignia" data-prueba="no-leidos">
          {insignia(amigo.noLeidos)}
        </span>
      )}
      <button type="button" className="mas" title={t.viewProfile} data-prueba="menu-amigo" onClick={menu}>
        …
      </button>
    </li>
  );
}

export function ListaAmigos({ amigos, abrirChat, abrirMenu }: { amigos: readonly Amigo[] } & Omit<PropsFila, "amigo">) {
  const t = usarTabla(textosChat);
  const caja = useRef<HTMLDivElement>(null);
  const [vista, setVista] = useState({ arriba: 0, alto: 600 });
  const lineas = useMemo(() => lineasLista(seccionesAmigos(amigos)), [amigos]);
  const vacia = amigos.length === 0;
  useLayoutEffect(() => {
    const el = caja.current;
    if (!el) return;
    const medir = () => setVista({ arriba: el.scrollTop, alto: el.clientHeight || 600 });
    medir();
    const observador = new ResizeObserver(medir);
    observador.observe(el);
    return () => observador.disconnect();
  }, [vacia]);
  if (vacia)
    return (
      <p className="tenue vacio-amigos" data-prueba="sin-amigos">
        {t.noFriends}
      </p>
    );
  const { desde, hasta, antes, despues } = ventanaLista(lineas, vista.arriba, vista.alto);
  return (
    <div
      ref={caja}
      className="lista-amigos"
      data-prueba="lista-amigos"
      data-cuantos={amigos.length}
      onScroll={(e) => setVista({ arriba: e.currentTarget.scrollTop, alto: e.currentTarget.clientHeight || 600 })}
    >
      <ul style={{ paddingTop: antes, paddingBottom: despues }}>
        {lineas.slice(desde, hasta).map((l) =>
          l.tipo === "titulo" ? (
            <li key={`t-${l.clave}`} className="titulo-lista-amigos" data-prueba={`seccion-${l.clave}`}>
              {t[l.clave]} ({l.cuantos})
            </li>
          ) : (
            <FilaAmigo
              key={l.amigo.id}
              amigo={l.amigo}
              seccion={l.seccion}
              abrirChat={abrirChat}
              abrirMenu={abrirMenu}
            />
          ),
        )}
      </ul>
    </div>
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
          <li key={s.id} className="fila-solicitud" data-prueba={`${tipo}-${s.id}`}>
            <FotoUsuario foto={s.usuario.avatar} />
            <span className="fila-amigo-texto">
              <strong>{s.usuario.usuario}</strong>
              <span className="tenue">{detalle(s)}</span>
            </span>
            {acciones(s)}
          </li>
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
            <button
              type="button"
              className="btn-secundario chico"
              disabled={!puede || ocupado}
              data-prueba="aceptar-solicitud"
              onClick={() => void hacer(() => store.responder(s.id, true))}
            >
              <Check size={14} aria-hidden /> {t.accept}
            </button>
            <button
              type="button"
              className="redondo"
              title={t.reject}
              disabled={ocupado}
              data-prueba="rechazar-solicitud"
              onClick={() => void hacer(() => store.responder(s.id, false))}
            >
              <X size={14} aria-hidden />
            </button>
          </>
        )}
      />
      <GrupoSolicitudes
        titulo={t.sent}
        tipo="enviada"
        solicitudes={enviadas}
        detalle={() => t.requestSent}
        acciones={(s) => (
          <button
            type="button"
            className="btn-secundario chico"
            disabled={ocupado}
            data-prueba="cancelar-solicitud"
            onClick={() => void hacer(() => store.cancelar(s.id))}
          >
            {t.cancel}
          </button>
        )}
      />
    </div>
  );
}

/** `enfocar`: the field takes the focus when shown (the panel's form opened on purpose; not on a page). */
export function FormularioAgregar({
  store,
  enfocar = true,
}: {
  store: Pick<ChatAmigos, "buscar" | "solicitar">;
  enfocar?: boolean;
}) {
  const t = usarTabla(textosChat);
  const [consulta, setConsulta] = useState("");
  const [resultado, setResultado] = useState<ResultadoBusqueda | null>(null);
  const [pista, setPista] = useState<string | null>(null);
  const { ocupado, error, hacer } = usarAccion();
  // Only the latest search may fill the result: an earlier one answering late is dropped.
  const pedido = useRef(0);
  const valida = consulta.trim().length >= 3;
  const buscar = (e: FormEvent) => {
    e.preventDefault();
    if (!valida) return;
    const numero = ++pedido.current;
    setResultado(null);
    setPista(null);
    void hacer(async () => {
      try {
        const r = await store.buscar(consulta);
        if (numero === pedido.current) setResultado(r);
      } catch (e) {
        // The platform words its refusal in its own language: nobody found has a text of ours.
        throw e instanceof ErrorApi && e.code === "sin_usuario" ? new Error(t.noOneFound) : e;
      }
    });
  };
  const solicitar = (r: ResultadoBusqueda) =>
    void hacer(async () => {
      setPista(await store.solicitar(r.id));
      setResultado({ ...r, relacion: "enviada" });
    });
  const estado = (r: ResultadoBusqueda) => {
    if (r.relacion === "amigo") return t.alreadyFriends;
    if (r.relacion === "enviada") return t.requestSent;
    if (!r.aceptaSolicitudes && r.relacion === "ninguna") return t.acceptsNone;
    return null;
  };
  return (
    <div className="agregar-amigo" data-prueba="agregar-amigo">
      <form onSubmit={buscar}>
        <input
          value={consulta}
          maxLength={32}
          autoFocus={enfocar}
          placeholder={t.searchPh}
          data-prueba="buscar-amigo"
          onChange={(e) => setConsulta(e.target.value)}
        />
        <button type="submit" className="btn-secundario chico" disabled={!valida || ocupado} data-prueba="buscar">
          {t.search}
        </button>
      </form>
      {resultado && (
        <div className="resultado-busqueda" data-prueba="resultado-busqueda">
          <FotoUsuario foto={resultado.avatar} />
          <strong>{resultado.usuario}</strong>
          {estado(resultado) ? (
            <span className="tenue" data-prueba="resultado-estado">
              {estado(resultado)}
            </span>
          ) : (
            <button
              type="button"
              className="btn-secundario chico"
              disabled={ocupado}
              data-prueba="mandar-solicitud"
              onClick={() => solicitar(resultado)}
            >
              {resultado.relacion === "recibida" ? t.accept : t.sendRequest}
            </button>
          )}
        </div>
      )}
      {pista && (
        <p className="pista" data-prueba="pista-solicitud">
          {pista}
        </p>
      )}
      {error && (
        <p className="error-comunidad" data-prueba="error-busqueda">
          {error}
        </p>
      )}
    </div>
  );
}

export function AvisoComunidad({
  yo,
  recargar,
  reenviar,
}: {
  yo: PerfilComunidad | null;
  recargar(): Promise<void>;
  reenviar(): Promise<string>;
}) {
  const t = usarTabla(textosChat);
  const ingles = usarAjustes().language === "en";
  const [respuesta, setRespuesta] = useState<string | null>(null);
  if (!yo) return null;
  if (!yo.emailVerificado)
    return (
      <div className="aviso-comunidad" data-prueba="aviso-verificar">
        <strong>{t.verifyTitle}</strong>
        <p>{t.verifyText}</p>
        <div className="botones-aviso">
          <button
            type="button"
            className="btn-secundario chico"
            data-prueba="reenviar-email"
            onClick={() => reenviar().then(setRespuesta, (e: unknown) => setRespuesta(textoError(e)))}
          >
            {t.resend}
          </button>
          <button
            type="button"
            className="btn-secundario chico"
            data-prueba="ya-confirme"
            onClick={() => void recargar()}
          >
            {t.iConfirmed}
          </button>
        </div>
        {respuesta && <p className="pista">{respuesta}</p>}
      </div>
    );
  if (yo.suspension)
    return (
      <div className="aviso-comunidad peligro" data-prueba="aviso-suspension">
        <strong>{t.suspended}</strong>
        <p>
          {yo.suspension.hasta ? `${t.until} ${fechaHora(yo.suspension.hasta, ingles)}` : t.noEnd}. {t.reason}:{" "}
          {yo.suspension.motivo || "—"}
        </p>
      </div>
    );
  return null;
}

function DialogoConfirmar({ titulo, hacer, cerrar }: { titulo: string; hacer(): Promise<void>; cerrar(): void }) {
  const t = usarTabla(textosChat);
  const { ocupado, error, hacer: correr } = usarAccion();
  const si = () =>
    correr(async () => {
      await hacer();
      cerrar();
    });
  const cerrarSiLibre = () => {
    if (!ocupado) cerrar();
  };
  return (
    <Dialogo
      titulo={titulo}
      cerrar={cerrarSiLibre}
      acciones={
        <>
          <button type="button" className="btn-secundario" disabled={ocupado} onClick={cerrarSiLibre}>
            {t.cancel}
          </button>
          <button
            type="button"
            className="btn-secundario peligro"
            disabled={ocupado}
            data-prueba="confirmar-si"
            onClick={() => void si()}
          >
            {t.yes}
          </button>
        </>
      }
    >
      {error && (
        <p className="error-comunidad" data-prueba="error-confirmar">
          {error}
        </p>
      )}
    </Dialogo>
  );
}

export function DialogoReporte({
  usuario,
  avatar,
  enviar,
  cerrar,
}: {
  usuario: string;
  avatar: boolean;
  enviar(motivo: string): Promise<string>;
  cerrar(): void;
}) {
  const t = usarTabla(textosChat);
  const [motivo, setMotivo] = useState("");
  const { ocupado, error, hacer } = usarAccion();
  const [hecho, setHecho] = useState<string | null>(null);
  const mandar = () => hacer(async () => setHecho(await enviar(motivo.trim())));
  const titulo = avatar ? `${t.reportPhoto}: ${usuario}` : `${t.reportTitle} ${usuario}`;
  if (hecho !== null)
    return (
      <Dialogo
        titulo={titulo}
        cerrar={cerrar}
        acciones={
          <button type="button" className="btn-secundario" onClick={cerrar}>
            {t.close}
          </button>
        }
      >
        <p data-prueba="reporte-hecho">{hecho}</p>
      </Dialogo>
    );
  return (
    <Dialogo
      titulo={titulo}
      cerrar={cerrar}
      acciones={
        <>
          <button type="button" className="btn-secundario" onClick={cerrar}>
            {t.cancel}
          </button>
          <button
            type="button"
            className="btn-secundario peligro"
            disabled={ocupado || motivo.trim().length < 3}
            data-prueba="mandar-reporte"
            onClick={() => void mandar()}
          >
            {t.reportSend}
          </button>
        </>
      }
    >
      <label className="campo-reporte">
        {t.reportReason}
        <textarea
          rows={3}
          maxLength={500}
          value={motivo}
          data-prueba="motivo-reporte"
          onChange={(e) => setMotivo(e.target.value)}
        />
      </label>
      <p className="pista">{t.reportHint}</p>
      {error && (
        <p className="error-comunidad" data-prueba="error-reporte">
          {error}
        </p>
      )}
    </Dialogo>
  );
}

type Dialogos = { tipo: "eliminar" } | { tipo: "bloquear" } | { tipo: "reporte"; avatar: boolean; mensajeId?: string };

export interface PropsMenuAmigo {
  amigo: Amigo;
  x: number;
  y: number;
  mensajeId?: string;
  /** Entries shown before the friend's own (a chat bubble's copy). */
  antes?: OpcionMenu[];
  cerrar(): void;
  store: Pick<ChatAmigos, "eliminarAmigo" | "bloquear" | "reportar">;
  silencio: { silenciado(id: string): boolean; alternarSilencio(id: string): void };
  verPerfil?(id: string): void;
}

/** The friend menu and the dialogs its entries open. */
export function MenuAmigo({ amigo, x, y, mensajeId, antes = [], cerrar, store, silencio, verPerfil }: PropsMenuAmigo) {
  const t = usarTabla(textosChat);
  usarAjustes();
  const [dialogo, setDialogo] = useState<Dialogos | null>(null);
  const [menuAbierto, setMenuAbierto] = useState(true);
  const abrir = (d: Dialogos) => {
    setMenuAbierto(false);
    setDialogo(d);
  };
  const silenciado = silencio.silenciado(amigo.id);
  const opciones: OpcionMenu[] = [
    ...antes,
    ...(verPerfil ? [{ texto: t.viewProfile, accion: () => verPerfil(amigo.id), prueba: "menu-ver-perfil" }] : []),
    ...(mensajeId === undefined
      ? [
          {
            texto: silenciado ? t.notifyOnline : `✓ ${t.notifyOnline}`,
            icono: silenciado ? <BellOff size={14} aria-hidden /> : <Bell size={14} aria-hidden />,
            accion: () => silencio.alternarSilencio(amigo.id),
            prueba: "menu-silenciar",
          },
        ]
      : [
          {
            texto: t.reportMsg,
            accion: () => abrir({ tipo: "reporte", avatar: false, mensajeId }),
            prueba: "menu-reportar-mensaje",
          },
        ]),
    { texto: t.removeFriend, accion: () => abrir({ tipo: "eliminar" }), separador: true, prueba: "menu-eliminar" },
    { texto: t.block, accion: () => abrir({ tipo: "bloquear" }), peligro: true, prueba: "menu-bloquear" },
    {
      texto: t.report,
      accion: () => abrir({ tipo: "reporte", avatar: false }),
      peligro: true,
      prueba: "menu-reportar",
    },
    ...(amigo.avatar?.propia
      ? [
          {
            texto: t.reportPhoto,
            accion: () => abrir({ tipo: "reporte", avatar: true }),
            peligro: true,
            prueba: "menu-reportar-foto",
          },
        ]
      : []),
  ];
  const terminar = () => setDialogo(null);
  // The menu closes before its entry runs: the whole thing ends once neither it nor a dialog is open.
  useEffect(() => {
    if (!menuAbierto && !dialogo) cerrar();
  }, [menuAbierto, dialogo, cerrar]);
  return (
    <>
      {menuAbierto && (
        <MenuContextual x={x} y={y} titulo={amigo.usuario} opciones={opciones} cerrar={() => setMenuAbierto(false)} />
      )}
      {dialogo?.tipo === "eliminar" && (
        <DialogoConfirmar
          titulo={rellenar(t.confirmRemove, { u: amigo.usuario })}
          hacer={() => store.eliminarAmigo(amigo.id)}
          cerrar={terminar}
        />
      )}
      {dialogo?.tipo === "bloquear" && (
        <DialogoConfirmar
          titulo={rellenar(t.confirmBlock, { u: amigo.usuario })}
          hacer={() => store.bloquear(amigo.id)}
          cerrar={terminar}
        />
      )}
      {dialogo?.tipo === "reporte" && (
        <DialogoReporte
          usuario={amigo.usuario}
          avatar={dialogo.avatar}
          enviar={(motivo) => store.reportar(amigo.id, motivo, dialogo.mensajeId, dialogo.avatar)}
          cerrar={terminar}
        />
      )}
    </>
  );
}

/** A picture made of the first letters of a name, for players whose photo is not shown. */
export function Iniciales({ nombre }: { nombre: string }) {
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
          <li key={b.id} className="fila-solicitud" data-prueba={`bloqueado-${b.id}`}>
            <Iniciales nombre={b.usuario} />
            <span className="fila-amigo-texto">
              <strong>{b.usuario}</strong>
            </span>
            <button
              type="button"
              className="btn-secundario chico"
              disabled={ocupado}
              data-prueba="desbloquear"
              onClick={() => void hacer(() => store.desbloquear(b.id))}
            >
              {t.unblock}
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}
