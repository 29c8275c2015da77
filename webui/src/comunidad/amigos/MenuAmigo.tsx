// The friend menu and the dialogs its entries open: remove and block asked first, the report.
import { Bell, BellOff } from "lucide-react";
import { useEffect, useState } from "react";
import { usarAjustes } from "../../nucleo/ajustesApp";
import { rellenar, usarTabla } from "../../textos/idioma";
import { Dialogo } from "../../ui/Dialogo";
import { MenuContextual, type OpcionMenu } from "../../ui/MenuContextual";
import type { ChatAmigos } from "../comun/chatAmigos";
import { textosChat } from "../comun/textosChat";
import type { Amigo } from "../comun/tiposChat";
import { DialogoConfirmar } from "../comun/DialogoConfirmar";
import { usarAccion } from "../comun/usarAccion";
import "../comun/comunidad.css";
import "./amigos.css";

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
  return (
    <Dialogo
      titulo={titulo}
      cerrar={cerrar}
      acciones={
        hecho !== null ? (
          <button type="button" className="btn-secundario" onClick={cerrar}>
            {t.close}
          </button>
        ) : (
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
        )
      }
    >
      {hecho !== null ? (
        <p data-prueba="reporte-hecho">{hecho}</p>
      ) : (
        <>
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
        </>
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
  // Removing and blocking are asked first.
  const pregunta =
    dialogo?.tipo === "eliminar"
      ? { tipo: dialogo.tipo, titulo: t.confirmRemove, hacer: () => store.eliminarAmigo(amigo.id) }
      : dialogo?.tipo === "bloquear"
        ? { tipo: dialogo.tipo, titulo: t.confirmBlock, hacer: () => store.bloquear(amigo.id) }
        : null;
  // The menu closes before its entry runs: the whole thing ends once neither it nor a dialog is open.
  useEffect(() => {
    if (!menuAbierto && !dialogo) cerrar();
  }, [menuAbierto, dialogo, cerrar]);
  return (
    <>
      {menuAbierto && (
        <MenuContextual x={x} y={y} titulo={amigo.usuario} opciones={opciones} cerrar={() => setMenuAbierto(false)} />
      )}
      {pregunta && (
        <DialogoConfirmar
          key={pregunta.tipo}
          titulo={rellenar(pregunta.titulo, { u: amigo.usuario })}
          hacer={pregunta.hacer}
          cerrar={terminar}
          cancelar={t.cancel}
          si={t.yes}
          claseError="error-comunidad"
          pruebaError="error-confirmar"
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
