// The friends panel over the bottom right of the window.
import { Check, Copy, UserPlus } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { autenticacion } from "../../cuenta/api";
import { usarAjustes } from "../../nucleo/ajustesApp";
import { usarTabla } from "../../textos/idioma";
import { apilarCapa } from "../../ui/capas";
import { usarAlmacen } from "../../nucleo/usarAlmacen";
import type { EstadoManual } from "../../cuenta/conexionTiempoReal";
import { textosChat } from "../comun/textosChat";
import { puedeChatear, type Amigo, type EstadoChatAmigos, type PestanaPanel } from "../comun/tiposChat";
import { chatAmigos, permisoAviso, usarChatAmigos, usarNoEnviados } from "../servicios";
import { AvisoComunidad } from "./AvisoComunidad";
import { FormularioAgregar } from "./FormularioAgregar";
import { FotoConPunto, ListaAmigos } from "./FilasAmigos";
import { ListaSolicitudes } from "./ListasPersonas";
import { MenuAmigo } from "./MenuAmigo";
import { codigoVisible } from "./vistaAmigos";
import { insignia } from "../comun/insignia";
import "../comun/comunidad.css";
import "./amigos.css";

/** What the panel shows of the groups, handed in where groups exist. */
export interface GruposPanel {
  cuantos: number;
  noLeidos: number;
  lista: ReactNode;
}

export interface PropsPanelAmigos {
  abrirChat?(id: string): void;
  verPerfil?(id: string): void;
  grupos?: GruposPanel;
}

/**
 * Marks what does not close the panel when pressed. The ringing cards stand beside the open panel: closing it on
 * the press would move them back under the pointer before the button is released, and the answer would be lost.
 */
const NO_CIERRA =
  "[data-alterna-amigos], [data-tira-chat], .menu-ctx, .modal-fondo, [data-prueba='avisos'], .ll-entrantes";

function textoConexion(e: EstadoChatAmigos, t: ReturnType<typeof usarTabla<keyof typeof textosChat.es>>) {
  if (e.conexion === "no_disponible") return t.unavailable;
  if (e.conexion === "reconectando") return t.reconnecting;
  return t.connecting;
}

function Cabecera({
  e,
  formAbierto,
  alternarForm,
}: {
  e: EstadoChatAmigos;
  formAbierto: boolean;
  alternarForm(): void;
}) {
  const t = usarTabla(textosChat);
  const manual = usarAjustes().estadoManual ?? "conectado";
  const [copiado, setCopiado] = useState(false);
  useEffect(() => {
    if (!copiado) return;
    const espera = setTimeout(() => setCopiado(false), 1_500);
    return () => clearTimeout(espera);
  }, [copiado]);
  const { yo } = e;
  if (!yo)
    return (
      <div className="cabecera-amigos" data-prueba="cabecera-sin-perfil">
        <p className="tenue">{e.conexion === "no_disponible" ? t.unavailable : (e.error ?? t.connecting)}</p>
      </div>
    );
  const conectado = e.conexion === "conectado";
  return (
    <div className="cabecera-amigos">
      <FotoConPunto avatar={yo.avatar} punto={conectado ? "conectado" : "off"} grande />
      <div className="cabecera-amigos-texto">
        <strong data-prueba="mi-usuario">{yo.usuario}</strong>
        {conectado ? (
          <select
            className="mi-estado"
            aria-label={t.myStatus}
            value={manual}
            data-prueba="mi-estado"
            onChange={(ev) => chatAmigos.setEstado(ev.target.value as EstadoManual)}
          >
            <option value="conectado">{t.connected}</option>
            <option value="ausente">{t.away}</option>
            <option value="invisible">{t.invisible}</option>
          </select>
        ) : (
          <span className="tenue" data-prueba="estado-conexion">
            {textoConexion(e, t)}
          </span>
        )}
        <span className="mi-codigo">
          {t.myCode}: <span data-prueba="mi-codigo">{codigoVisible(yo.codigoAmigo)}</span>
          <button
            type="button"
            className="redondo chico"
            title={copiado ? t.copied : t.copy}
            data-prueba="copiar-codigo"
            onClick={() =>
              void navigator.clipboard.writeText(yo.codigoAmigo).then(
                () => setCopiado(true),
                () => {},
              )
            }
          >
            {copiado ? <Check size={13} aria-hidden /> : <Copy size={13} aria-hidden />}
          </button>
        </span>
      </div>
      <button
        type="button"
        className={`btn-secundario chico${formAbierto ? " on" : ""}`}
        disabled={!puedeChatear(yo) || e.conexion === "no_disponible"}
        data-prueba="boton-agregar"
        onClick={alternarForm}
      >
        <UserPlus size={14} aria-hidden /> {t.addFriend}
      </button>
    </div>
  );
}

export function PanelAmigos({ abrirChat, verPerfil, grupos }: PropsPanelAmigos) {
  const t = usarTabla(textosChat);
  const e = usarChatAmigos();
  const noEnviados = usarNoEnviados();
  const pestana = usarAlmacen(chatAmigos.subscribe, () => chatAmigos.pestanaPanel);
  const [formAbierto, setFormAbierto] = useState(false);
  const [menu, setMenu] = useState<{ amigo: Amigo; x: number; y: number } | null>(null);
  const panel = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const fuera = (ev: MouseEvent) => {
      const destino = ev.target as Element | null;
      if (panel.current?.contains(destino) || destino?.closest?.(NO_CIERRA)) return;
      chatAmigos.cerrarPanel();
    };
    document.addEventListener("mousedown", fuera, true);
    // A layer: Escape goes to a menu or dialog opened over the panel first.
    const quitarCapa = apilarCapa(chatAmigos.cerrarPanel);
    return () => {
      document.removeEventListener("mousedown", fuera, true);
      quitarCapa();
    };
  }, []);

  const apagada = e.conexion === "no_disponible";
  const puede = puedeChatear(e.yo);
  const pestanas: { clave: PestanaPanel; texto: string; marca: string }[] = [
    { clave: "amigos", texto: t.friends, marca: String(e.amigos.length) },
    ...(grupos
      ? [{ clave: "grupos" as const, texto: t.groups, marca: insignia(grupos.noLeidos || grupos.cuantos) }]
      : []),
    { clave: "solicitudes", texto: t.requests, marca: String(e.recibidas.length) },
  ];
  const actual = pestana === "grupos" && !grupos ? "amigos" : pestana;
  return (
    <div ref={panel} className="panel-amigos glass" role="dialog" aria-label={t.friends} data-prueba="panel-amigos">
      <Cabecera e={e} formAbierto={formAbierto} alternarForm={() => setFormAbierto((v) => !v)} />
      {apagada ? (
        <div className="aviso-comunidad" data-prueba="chat-no-disponible">
          <strong>{t.unavailable}</strong>
          <p>{t.unavailableRetry}</p>
        </div>
      ) : (
        <>
          {formAbierto && puede && <FormularioAgregar store={chatAmigos} listas={e} />}
          <AvisoComunidad
            yo={e.yo}
            recargar={chatAmigos.recargar}
            reenviar={() => autenticacion.resendVerification()}
          />
        </>
      )}
      <div className="pestanas-amigos" role="tablist">
        {pestanas.map((p) => (
          <button
            key={p.clave}
            type="button"
            role="tab"
            aria-selected={actual === p.clave}
            className={`pestana-amigos${actual === p.clave ? " on" : ""}`}
            data-prueba={`pestana-${p.clave}`}
            onClick={() => chatAmigos.abrirPanel(p.clave)}
          >
            {p.texto} <span className="marca-pestana">{p.marca}</span>
          </button>
        ))}
      </div>
      <div className="cuerpo-amigos">
        {actual === "amigos" && (
          <ListaAmigos
            amigos={e.amigos}
            noEnviados={noEnviados}
            abrirChat={abrirChat}
            abrirMenu={(amigo, x, y) => setMenu({ amigo, x, y })}
          />
        )}
        {actual === "grupos" && grupos?.lista}
        {actual === "solicitudes" && (
          <ListaSolicitudes recibidas={e.recibidas} enviadas={e.enviadas} puede={puede} store={chatAmigos} />
        )}
      </div>
      {menu && (
        <MenuAmigo
          {...menu}
          cerrar={() => setMenu(null)}
          store={chatAmigos}
          silencio={permisoAviso}
          verPerfil={verPerfil}
        />
      )}
    </div>
  );
}
