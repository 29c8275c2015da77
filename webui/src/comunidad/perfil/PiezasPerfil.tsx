// The profile dialog's pieces: header, facts, relation buttons, jam badges, activity and totals.
import { tituloJuego } from "../../textos/titulosJuegos";
import { Check, Gamepad2, Lock, ShieldAlert, Trophy } from "lucide-react";
import type { TablaTextos } from "../../textos/app";
import { fecha } from "../../textos/formato";
import { usarTabla } from "../../textos/idioma";
import { LineaPresencia, FotoConPunto } from "../amigos/FilasAmigos";
import { clasePunto } from "../comun/tiposChat";
import { textosChat } from "../comun/textosChat";
import type { ClaveTextoPerfil } from "../comun/textosPerfil";
import type { InsigniaJam, JuegoPerfil, Perfil } from "./formasPerfil";
import { porcentajeLogros, textoHoras, textoPuesto, tiempoRelativo, type BotonRelacion } from "./perfil";

type Textos = TablaTextos<ClaveTextoPerfil>;

const fechaLarga = (momento: string | undefined, ingles: boolean) =>
  momento ? fecha(momento, ingles, { day: "numeric", month: "long", year: "numeric" }) : "";

export function Cabecera({ p, t, ingles, ahora }: { p: Perfil; t: Textos; ingles: boolean; ahora: number }) {
  const tc = usarTabla(textosChat);
  const clase = clasePunto(p.presencia);
  const off = clase === "off";
  return (
    <div className="pf-cabecera">
      <FotoConPunto avatar={p.avatar} punto={clase} grande />
      <div className="pf-nombre">
        <h2 data-prueba="perfil-usuario">{p.usuario}</h2>
        <span className={`pf-estado ${clase}`} data-prueba="perfil-estado">
          {off ? (
            <>
              {tc.disconnected}
              {p.ultimaConexion && ` · ${t.lastSeen}: ${tiempoRelativo(p.ultimaConexion, ahora, ingles)}`}
            </>
          ) : (
            <LineaPresencia p={p.presencia} />
          )}
        </span>
        <ul className="pf-datos">
          <li className={p.emailVerificado ? "ok" : "mal"} data-prueba="perfil-email">
            {p.emailVerificado ? <Check size={14} aria-hidden /> : <ShieldAlert size={14} aria-hidden />}
            {p.emailVerificado ? t.verified : t.notVerified}
          </li>
          {p.creada && (
            <li data-prueba="perfil-creada">
              {t.created} {fechaLarga(p.creada, ingles)}
            </li>
          )}
        </ul>
      </div>
    </div>
  );
}

export interface PropsBotones {
  botones: readonly BotonRelacion[];
  t: Textos;
  ocupado: boolean;
  hacer(boton: BotonRelacion): void;
}

const ACCIONES: Record<BotonRelacion, { clave: ClaveTextoPerfil; clase: string }> = {
  mensaje: { clave: "message", clase: "btn-secundario pf-principal" },
  agregar: { clave: "add", clase: "btn-secundario pf-principal" },
  cancelar: { clave: "sent", clase: "btn-secundario" },
  aceptar: { clave: "accept", clase: "btn-secundario pf-principal" },
  rechazar: { clave: "decline", clase: "btn-secundario" },
  desbloquear: { clave: "unblock", clase: "btn-secundario" },
  reportar: { clave: "report", clase: "btn-secundario danger" },
  reportarFoto: { clave: "reportPhoto", clase: "btn-secundario danger" },
};

/** Sending, answering and undoing wait for the running action; messages and reports do not change it. */
const ESPERAN: ReadonlySet<BotonRelacion> = new Set(["agregar", "cancelar", "aceptar", "rechazar", "desbloquear"]);

export function BotonesRelacion({ botones, t, ocupado, hacer }: PropsBotones) {
  return (
    <div className="pf-botones" data-prueba="perfil-botones">
      {botones.map((b) => (
        <button
          key={b}
          type="button"
          className={ACCIONES[b].clase}
          disabled={ocupado && ESPERAN.has(b)}
          title={b === "cancelar" ? t.cancelReq : undefined}
          data-prueba={`perfil-${b}`}
          onClick={() => hacer(b)}
        >
          {b === "cancelar" ? `${t.sent} · ${t.cancelReq}` : t[ACCIONES[b].clave]}
        </button>
      ))}
    </div>
  );
}

function Insignia({ j, t, ingles, abrir }: { j: InsigniaJam; t: Textos; ingles: boolean; abrir(): void }) {
  return (
    <li>
      <button type="button" className="jm-etiqueta" data-prueba="perfil-jam" onClick={abrir}>
        {j.ganador && j.puesto !== undefined ? (
          <>
            <Trophy size={13} aria-hidden /> {textoPuesto(j.puesto, ingles)}
          </>
        ) : (
          t.participant
        )}
      </button>
      <span className="pf-jam-texto">
        <strong>{j.jam.nombre}</strong> {tituloJuego(undefined, j.juego)}
        {j.equipo && ` · ${t.team} ${j.equipo}`}
      </span>
    </li>
  );
}

export function InsigniasJam(props: {
  jams: readonly InsigniaJam[];
  t: Textos;
  ingles: boolean;
  abrir(slug: string): void;
}) {
  const { jams, t, ingles, abrir } = props;
  return (
    <section className="pf-jams" data-prueba="perfil-jams">
      <h3>{t.jam}</h3>
      <ul>
        {jams.map((j) => (
          <Insignia key={j.jam.slug} j={j} t={t} ingles={ingles} abrir={() => abrir(j.jam.slug)} />
        ))}
      </ul>
    </section>
  );
}

function FilaJuego({ j, t, ingles, ahora }: { j: JuegoPerfil; t: Textos; ingles: boolean; ahora: number }) {
  const pct = j.logros ? porcentajeLogros(j.logros.obtenidos, j.logros.total) : 0;
  return (
    <li className="pf-juego" data-prueba="perfil-juego">
      {j.portada ? (
        <img className="pf-portada" src={j.portada} alt="" loading="lazy" />
      ) : (
        <span className="pf-portada">
          <Gamepad2 size={22} aria-hidden />
        </span>
      )}
      <div className="pf-juego-texto">
        <strong>{tituloJuego(j.slug, j.nombre)}</strong>
        <span>
          {textoHoras(j.horas, ingles)} {t.hours}
          {j.ultimaVez && ` · ${t.lastSession}: ${tiempoRelativo(j.ultimaVez, ahora, ingles)}`}
        </span>
        {j.logros && (
          <span
            className="pf-barra"
            title={`${j.logros.obtenidos} ${t.of} ${j.logros.total}`}
            data-prueba="perfil-barra-logros"
          >
            <span className="pf-barra-relleno" style={{ width: `${pct}%` }} />
            <span className="pf-barra-texto">
              {j.logros.obtenidos}/{j.logros.total} {t.achievements.toLowerCase()}
            </span>
          </span>
        )}
      </div>
    </li>
  );
}

export function Cuerpo({ p, t, ingles, ahora }: { p: Perfil; t: Textos; ingles: boolean; ahora: number }) {
  if (p.relacion === "bloqueado")
    return (
      <p className="pf-aviso" data-prueba="perfil-bloqueado">
        <Lock size={16} aria-hidden /> {t.blocked}
      </p>
    );
  if (p.privado)
    return (
      <p className="pf-aviso" data-prueba="perfil-privado">
        <Lock size={16} aria-hidden /> {t.private}
      </p>
    );
  return (
    <div className="pf-columnas">
      <section className="pf-actividad">
        <h3>{t.activity}</h3>
        {p.juegos.length === 0 ? (
          <p className="pista" data-prueba="perfil-sin-juegos">
            {t.noGames}
          </p>
        ) : (
          <ul>
            {p.juegos.map((j) => (
              <FilaJuego key={`${j.slug}|${j.nombre}`} j={j} t={t} ingles={ingles} ahora={ahora} />
            ))}
          </ul>
        )}
      </section>
      <aside className="pf-lateral">
        {p.ultimoJuego && (
          <div data-prueba="perfil-ultimo-juego">
            <h3>{t.lastGame}</h3>
            <p>
              {tituloJuego(p.ultimoJuego.slug, p.ultimoJuego.nombre)}
              {p.ultimoJuego.ultimaVez && ` · ${tiempoRelativo(p.ultimoJuego.ultimaVez, ahora, ingles)}`}
            </p>
          </div>
        )}
        <div>
          <h3>
            {t.achievements} <strong data-prueba="perfil-logros-total">{p.logros.total}</strong>
          </h3>
          {p.logros.recientes.length === 0 ? (
            <p className="pista">{t.noAch}</p>
          ) : (
            <ul className="pf-insignias">
              {p.logros.recientes.map((l, i) => (
                <li
                  key={`${l.nombre}|${i}`}
                  className={`pf-insignia ${l.rareza}`}
                  data-prueba="perfil-logro"
                  title={[l.nombre, tituloJuego(undefined, l.juego), fechaLarga(l.fecha, ingles)]
                    .filter(Boolean)
                    .join(" · ")}
                >
                  {l.icono ? <img src={l.icono} alt="" loading="lazy" /> : <Trophy size={16} aria-hidden />}
                </li>
              ))}
            </ul>
          )}
        </div>
        <div>
          <h3>
            {t.games} <strong>{p.totales.juegos}</strong>
          </h3>
          <p className="pista">
            {p.totales.jugados} {t.played}
          </p>
        </div>
        <div>
          <h3>
            {t.totalHours} <strong>{textoHoras(p.totales.horas, ingles)}</strong>
          </h3>
        </div>
      </aside>
    </div>
  );
}
