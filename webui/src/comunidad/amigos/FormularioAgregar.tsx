// Adding a friend: a search by user name or friend code, then a request to the one found.
import { useRef, useState, type FormEvent } from "react";
import { ErrorApi } from "../../cuenta/errorApi";
import { usarTabla } from "../../textos/idioma";
import { FotoUsuario } from "../../ui/FotoUsuario";
import type { ChatAmigos } from "../comun/chatAmigos";
import { textosChat } from "../comun/textosChat";
import type { ResultadoBusqueda } from "../comun/tiposChat";
import { usarAccion } from "../comun/usarAccion";
import { relacionActual, type ListasRelacion } from "./vistaAmigos";
import "../comun/comunidad.css";
import "./amigos.css";

/**
 * `enfocar`: the field takes the focus when shown (the panel's form opened on purpose; not on a page).
 * `listas`: the store's friends and requests, which the result's state follows.
 */
export function FormularioAgregar({
  store,
  listas,
  enfocar = true,
}: {
  store: Pick<ChatAmigos, "buscar" | "solicitar">;
  listas: ListasRelacion;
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
        // Nobody found is the search's 404, whatever code and words the platform gives it: the text is ours.
        throw e instanceof ErrorApi && e.status === 404 ? new Error(t.noOneFound) : e;
      }
    });
  };
  const solicitar = (r: ResultadoBusqueda) =>
    void hacer(async () => {
      setPista(await store.solicitar(r.id));
      setResultado({ ...r, relacion: "enviada" });
    });
  const relacion = resultado && relacionActual(resultado, listas);
  const estado = (r: ResultadoBusqueda) => {
    if (relacion === "amigo") return t.alreadyFriends;
    if (relacion === "enviada") return t.requestSent;
    if (!r.aceptaSolicitudes && relacion === "ninguna") return t.acceptsNone;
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
              {relacion === "recibida" ? t.accept : t.sendRequest}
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
