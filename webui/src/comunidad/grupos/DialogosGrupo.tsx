// The group dialogs besides the info one: the friend picker, creating a group and a report.
import { useState } from "react";
import { rellenar, usarTabla } from "../../textos/idioma";
import { Dialogo } from "../../ui/Dialogo";
import { FotoUsuario } from "../../ui/FotoUsuario";
import { usarEstadoChat, usarServiciosChat } from "../comun/contextoChat";
import { textosGrupos } from "../comun/textosGrupos";
import type { Amigo } from "../comun/tiposChat";
import { MAXIMO_ELEGIDOS, MAXIMO_NOMBRE_GRUPO } from "../comun/tiposGrupos";
import { PuntoPresencia } from "../comun/PuntoPresencia";
import { usarAccion } from "../comun/usarAccion";

const orden = new Intl.Collator("es", { sensitivity: "base" });

/** The friends the picker offers, by name: all but those left out. */
export const amigosElegibles = (amigos: Amigo[], excluir: string[] = []) =>
  amigos.filter((a) => !excluir.includes(a.id)).sort((a, b) => orden.compare(a.usuario, b.usuario));

export function SelectorAmigos({
  amigos,
  excluir = [],
  maximo,
  elegidos,
  cambiar,
}: {
  amigos: Amigo[];
  excluir?: string[];
  maximo: number;
  elegidos: string[];
  cambiar(ids: string[]): void;
}) {
  const t = usarTabla(textosGrupos);
  const lista = amigosElegibles(amigos, excluir);
  if (lista.length === 0) return <p className="tenue">{t.noFriendsToAdd}</p>;
  const lleno = elegidos.length >= maximo;
  return (
    <div className="cv-selector" data-prueba="selector-amigos">
      {lista.map((a) => {
        const elegido = elegidos.includes(a.id);
        return (
          <label key={a.id} className="cv-selector-fila" data-prueba={`elegir-${a.id}`}>
            <input
              type="checkbox"
              checked={elegido}
              disabled={!elegido && lleno}
              onChange={() => cambiar(elegido ? elegidos.filter((x) => x !== a.id) : [...elegidos, a.id])}
            />
            <span className="cv-foto">
              <FotoUsuario foto={a.avatar} />
              <PuntoPresencia presencia={a.presencia} />
            </span>
            {a.usuario}
          </label>
        );
      })}
    </div>
  );
}

export function DialogoCrearGrupo({ cerrar }: { cerrar: () => void }) {
  const s = usarServiciosChat();
  const t = usarTabla(textosGrupos);
  const { amigos } = usarEstadoChat(s);
  const [nombre, setNombre] = useState("");
  const [elegidos, setElegidos] = useState<string[]>([]);
  const { ocupado, error, hacer } = usarAccion();
  const crear = () =>
    hacer(async () => {
      const id = await s.grupos.crear(nombre.trim(), elegidos);
      cerrar();
      if (id !== null) s.grupos.abrir(id);
    });
  return (
    <Dialogo
      titulo={t.newGroup}
      cerrar={() => !ocupado && cerrar()}
      acciones={
        <>
          <button type="button" className="btn-secundario" onClick={cerrar} disabled={ocupado}>
            {t.cancel}
          </button>
          <button
            type="button"
            className="btn-instalar"
            disabled={ocupado || !nombre.trim() || elegidos.length === 0}
            onClick={() => void crear()}
            data-prueba="crear-grupo"
          >
            {t.create}
          </button>
        </>
      }
    >
      <label className="cv-campo">
        {t.groupName}
        <input
          autoFocus
          maxLength={MAXIMO_NOMBRE_GRUPO}
          value={nombre}
          onChange={(e) => setNombre(e.target.value)}
          data-prueba="nombre-grupo"
        />
      </label>
      <p className="tenue">{rellenar(t.pickFriends, { n: elegidos.length, max: MAXIMO_ELEGIDOS })}</p>
      <SelectorAmigos amigos={amigos} maximo={MAXIMO_ELEGIDOS} elegidos={elegidos} cambiar={setElegidos} />
      {error && <p className="cv-error">{error}</p>}
    </Dialogo>
  );
}

export function DialogoDenuncia({
  grupo,
  mensajeId,
  cerrar,
}: {
  grupo: string;
  mensajeId?: string;
  cerrar: () => void;
}) {
  const s = usarServiciosChat();
  const t = usarTabla(textosGrupos);
  const [motivo, setMotivo] = useState("");
  const { ocupado, error, hacer } = usarAccion();
  const [hecho, setHecho] = useState<string | null>(null);
  const mandar = () => hacer(async () => setHecho(await s.grupos.denunciar(grupo, motivo.trim(), mensajeId)));
  return (
    <Dialogo
      titulo={mensajeId ? t.reportMsg : t.report}
      cerrar={() => !ocupado && cerrar()}
      acciones={
        hecho !== null ? (
          <button type="button" className="btn-secundario" onClick={cerrar}>
            {t.close}
          </button>
        ) : (
          <>
            <button type="button" className="btn-secundario" onClick={cerrar} disabled={ocupado}>
              {t.cancel}
            </button>
            <button
              type="button"
              className="btn-secundario peligro"
              disabled={ocupado || motivo.trim().length < 3}
              onClick={() => void mandar()}
              data-prueba="denuncia-mandar"
            >
              {t.reportSend}
            </button>
          </>
        )
      }
    >
      {hecho !== null ? (
        <p data-prueba="denuncia-hecha">{hecho}</p>
      ) : (
        <>
          <label className="cv-campo">
            {t.reason}
            <textarea rows={3} maxLength={500} autoFocus value={motivo} onChange={(e) => setMotivo(e.target.value)} />
          </label>
          <p className="tenue">{t.reportHint}</p>
          {error && <p className="cv-error">{error}</p>}
        </>
      )}
    </Dialogo>
  );
}
