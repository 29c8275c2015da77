// The group's info dialog: its members with their roles, and what the user's role lets them do.
import { Crown, MoreHorizontal, Shield } from "lucide-react";
import { useState } from "react";
import { rellenar, usarTabla } from "../../textos/idioma";
import { Dialogo } from "../../ui/Dialogo";
import { BotonIcono } from "../../ui/BotonIcono";
import { FotoUsuario } from "../../ui/FotoUsuario";
import { MenuContextual, type OpcionMenu } from "../../ui/MenuContextual";
import { usarEstadoChat, usarServiciosChat } from "../comun/contextoChat";
import { textosGrupos } from "../comun/textosGrupos";
import { MAXIMO_NOMBRE_GRUPO, type GrupoDetalle, type MiembroGrupo } from "../comun/tiposGrupos";
import { DialogoConfirmar } from "../comun/DialogoConfirmar";
import { amigosElegibles, DialogoDenuncia, SelectorAmigos } from "./DialogosGrupo";
import { usarAccion } from "../comun/usarAccion";

/** What the user may do to a member, in the menu's order. */
export function accionesMiembro(
  detalle: GrupoDetalle,
  miembro: MiembroGrupo,
  yo: string | undefined,
  relacion: { amigo: boolean; enviada: boolean; recibida: boolean },
): ("addFriend" | "acceptFriend" | "makeAdmin" | "removeAdmin" | "kick")[] {
  const soyYo = miembro.id === yo;
  const acciones: ("addFriend" | "acceptFriend" | "makeAdmin" | "removeAdmin" | "kick")[] = [];
  if (!soyYo && !relacion.amigo && !relacion.enviada && !relacion.recibida) acciones.push("addFriend");
  if (relacion.recibida) acciones.push("acceptFriend");
  if (detalle.miRol === "dueno" && !soyYo) acciones.push(miembro.rol === "admin" ? "removeAdmin" : "makeAdmin");
  if (!soyYo && (detalle.miRol === "dueno" || (detalle.miRol === "admin" && miembro.rol === "miembro"))) {
    acciones.push("kick");
  }
  return acciones;
}

export function DialogoInfoGrupo({ detalle, cerrar }: { detalle: GrupoDetalle; cerrar: () => void }) {
  const s = usarServiciosChat();
  const t = usarTabla(textosGrupos);
  const e = usarEstadoChat(s);
  const yo = e.yo?.id;
  const { ocupado, error, hacer: correr } = usarAccion();
  const [forma, setForma] = useState<"agregar" | "renombrar" | null>(null);
  const [elegidos, setElegidos] = useState<string[]>([]);
  const [nombre, setNombre] = useState(detalle.nombre);
  const [menu, setMenu] = useState<{ x: number; y: number; m: MiembroGrupo } | null>(null);
  const [confirmar, setConfirmar] = useState<{ pregunta: string; hacer: () => Promise<unknown> } | null>(null);
  const [denuncia, setDenuncia] = useState(false);
  const gestiona = detalle.miRol === "dueno" || detalle.miRol === "admin";
  const libres = detalle.maximo - detalle.miembros.length;
  const excluir = detalle.miembros.map((m) => m.id);
  // With nobody to add, the picker says so and there is nothing to press.
  const hayAQuien = amigosElegibles(e.amigos, excluir).length > 0;

  /** Every action: busy, the action, the members again (failure ignored), then what follows. */
  function accion(hacer: () => Promise<unknown>, despues?: () => void) {
    return correr(async () => {
      await hacer();
      await s.grupos.detalle(detalle.id).catch(() => {});
      despues?.();
    });
  }

  const relacion = (m: MiembroGrupo) => ({
    amigo: e.amigos.some((a) => a.id === m.id),
    enviada: e.enviadas.some((x) => x.usuario.id === m.id),
    recibida: e.recibidas.some((x) => x.usuario.id === m.id),
  });

  const opciones = (m: MiembroGrupo): OpcionMenu[] =>
    accionesMiembro(detalle, m, yo, relacion(m)).map((clave) => {
      switch (clave) {
        case "addFriend":
          return { texto: t.addFriend, accion: () => void accion(() => s.chat.solicitar(m.id)) };
        case "acceptFriend": {
          const solicitud = e.recibidas.find((x) => x.usuario.id === m.id);
          return {
            texto: t.acceptFriend,
            accion: () => void accion(() => (solicitud ? s.chat.responder(solicitud.id, true) : Promise.resolve())),
          };
        }
        case "makeAdmin":
        case "removeAdmin":
          return {
            texto: t[clave],
            prueba: clave,
            accion: () => void accion(() => s.grupos.admin(detalle.id, m.id, m.rol !== "admin")),
          };
        case "kick":
          return {
            texto: t.kick,
            peligro: true,
            prueba: "kick",
            accion: () =>
              setConfirmar({
                pregunta: rellenar(t.confirmKick, { name: m.usuario }),
                hacer: () => s.grupos.sacar(detalle.id, m.id).then(() => s.grupos.detalle(detalle.id).catch(() => {})),
              }),
          };
      }
    });

  return (
    <Dialogo
      amplio
      titulo={detalle.nombre}
      cerrar={() => !ocupado && cerrar()}
      acciones={
        <button type="button" className="btn-secundario" onClick={cerrar} disabled={ocupado}>
          {t.close}
        </button>
      }
    >
      <p className="tenue" data-prueba="grupo-cupo">
        {rellenar(t.of, { n: detalle.miembros.length, max: detalle.maximo })}
      </p>
      <div className="cv-botones">
        {gestiona && (
          <button
            type="button"
            className="btn-secundario"
            disabled={libres <= 0}
            onClick={() => setForma(forma === "agregar" ? null : "agregar")}
            data-prueba="grupo-agregar"
          >
            {t.addMembers}
          </button>
        )}
        {gestiona && (
          <button
            type="button"
            className="btn-secundario"
            onClick={() => setForma(forma === "renombrar" ? null : "renombrar")}
            data-prueba="grupo-renombrar"
          >
            {t.rename}
          </button>
        )}
        {detalle.miRol !== "dueno" && (
          <button
            type="button"
            className="btn-secundario"
            onClick={() => setDenuncia(true)}
            data-prueba="grupo-denunciar"
          >
            {t.report}
          </button>
        )}
        <button
          type="button"
          className="btn-secundario peligro"
          data-prueba="grupo-salir"
          onClick={() =>
            setConfirmar({
              pregunta: detalle.miRol === "dueno" ? t.confirmLeaveOwner : t.confirmLeave,
              hacer: () => s.grupos.salir(detalle.id).then(cerrar),
            })
          }
        >
          {t.leave}
        </button>
      </div>
      {forma === "agregar" && (
        <div className="cv-forma" data-prueba="grupo-forma-agregar">
          <SelectorAmigos
            amigos={e.amigos}
            excluir={excluir}
            maximo={libres}
            elegidos={elegidos}
            cambiar={setElegidos}
          />
          {hayAQuien && (
            <button
              type="button"
              className="btn-instalar"
              disabled={ocupado || elegidos.length === 0}
              data-prueba="agregar-elegidos"
              onClick={() =>
                void accion(
                  () => s.grupos.agregar(detalle.id, elegidos),
                  () => {
                    setForma(null);
                    setElegidos([]);
                  },
                )
              }
            >
              {elegidos.length > 0 ? rellenar(t.add, { n: elegidos.length }) : t.addNadie}
            </button>
          )}
        </div>
      )}
      {forma === "renombrar" && (
        <div className="cv-forma">
          <input autoFocus maxLength={MAXIMO_NOMBRE_GRUPO} value={nombre} onChange={(x) => setNombre(x.target.value)} />
          <button
            type="button"
            className="btn-instalar"
            disabled={ocupado || !nombre.trim() || nombre.trim() === detalle.nombre}
            onClick={() =>
              void accion(
                () => s.grupos.renombrar(detalle.id, nombre.trim()),
                () => setForma(null),
              )
            }
          >
            {t.save}
          </button>
        </div>
      )}
      {error && <p className="cv-error">{error}</p>}
      <ul className="cv-lista-miembros" data-prueba="grupo-lista-miembros">
        {detalle.miembros.map((m) => {
          const r = relacion(m);
          const tieneMenu = opciones(m).length > 0;
          return (
            <li key={m.id} data-prueba={`miembro-${m.id}`}>
              <FotoUsuario foto={m.avatar ? { url64: m.avatar } : undefined} />
              <span className="cv-miembro-nombre">
                {m.usuario}
                {m.id === yo ? ` (${t.you})` : ""}
              </span>
              <span className="tenue cv-rol">
                {m.rol === "dueno" ? <Crown size={13} /> : m.rol === "admin" ? <Shield size={13} /> : null}
                {m.rol === "dueno" ? t.owner : m.rol === "admin" ? t.admin : t.member}
                {r.enviada ? ` · ${t.requestSent}` : ""}
                {r.recibida ? ` · ${t.wantsFriend}` : ""}
              </span>
              {tieneMenu && (
                <BotonIcono
                  className="cv-icono"
                  titulo={rellenar(t.memberOptions, { name: m.usuario })}
                  prueba="miembro-menu"
                  icono={<MoreHorizontal size={16} />}
                  onClick={(x) => setMenu({ x: x.clientX, y: x.clientY, m })}
                />
              )}
            </li>
          );
        })}
      </ul>
      {menu && <MenuContextual x={menu.x} y={menu.y} cerrar={() => setMenu(null)} opciones={opciones(menu.m)} />}
      {confirmar && (
        <DialogoConfirmar
          titulo={confirmar.pregunta}
          hacer={confirmar.hacer}
          cerrar={() => setConfirmar(null)}
          cancelar={t.cancel}
          si={t.yes}
          claseError="cv-error"
        />
      )}
      {denuncia && <DialogoDenuncia grupo={detalle.id} cerrar={() => setDenuncia(false)} />}
    </Dialogo>
  );
}
