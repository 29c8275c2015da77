// One forum: sections, sorts, search, its threads page by page, and the new-thread form.
import { ArrowLeft, Lock, MessageSquare, Pin, Plus, ThumbsUp } from "lucide-react";
import { useState } from "react";
import { textoError } from "../../nucleo/puente";
import type { ApiForos, Filtro } from "./apiForos";
import { AvisoPublicar } from "./AvisoPublicar";
import type { FilaHilo, Foro } from "./formasForos";
import { NuevoHilo } from "./NuevoHilo";
import { Paginador } from "./Paginador";
import {
  cambiarFiltro,
  FILTRO_INICIAL,
  ID_VELQUORA,
  MAXIMO_BUSQUEDA,
  nombreEn,
  nombreForoJuego,
  nombreSeccion,
  ORDENES,
} from "./reglasForos";
import { haceCuanto } from "../comun/tiempoComunidad";
import { usarCarga } from "./usarCarga";
import { usarForos } from "./usarForos";

export interface IrForo {
  lista(): void;
  hilo(id: string): void;
}

const ETIQUETA_ORDEN = { recientes: "recent", populares: "popular", sin_respuesta: "unanswered" } as const;

function FilaDeHilo({
  hilo,
  foro,
  conSeccion,
  ahora,
  abrir,
}: {
  hilo: FilaHilo;
  foro: Foro;
  conSeccion: boolean;
  ahora: number;
  abrir(): void;
}) {
  const { t, idioma } = usarForos();
  return (
    <button type="button" className="fo-hilo glass" data-prueba={`hilo-${hilo.id}`} onClick={abrir}>
      <span className="fo-hilo-principal">
        <span className="fo-hilo-titulo">
          {hilo.fijado && <Pin size={14} data-prueba="icono-fijado" />}
          {hilo.cerrado && <Lock size={14} data-prueba="icono-cerrado" />}
          <strong>{hilo.titulo}</strong>
        </span>
        <span className="fo-hilo-meta">
          {conSeccion && <span className="fo-hilo-seccion">{nombreSeccion(foro.secciones, hilo.seccion, idioma)}</span>}
          <span className={hilo.autor ? undefined : "fo-eliminado"}>{hilo.autor?.usuario ?? t.deleted}</span>
          {hilo.creado && ` · ${haceCuanto(hilo.creado, ahora, idioma === "en", "foro")}`}
        </span>
      </span>
      <span className="fo-hilo-cifras">
        <span>
          <MessageSquare size={13} /> {hilo.respuestas}
        </span>
        <span>
          <ThumbsUp size={13} /> {hilo.meSirve}
        </span>
        {hilo.ultimaPublicacion && <span>{haceCuanto(hilo.ultimaPublicacion, ahora, idioma === "en", "foro")}</span>}
      </span>
    </button>
  );
}

function Hilos({ api, foro, ir }: { api: ApiForos; foro: Foro; ir: IrForo }) {
  const { t, idioma } = usarForos();
  const [filtro, setFiltro] = useState<Filtro>(FILTRO_INICIAL);
  const [busqueda, setBusqueda] = useState("");
  const [nuevo, setNuevo] = useState(false);
  const carga = usarCarga(() => api.hilos(foro.id, filtro), [foro.id, filtro]);
  const titulo = foro.id === ID_VELQUORA ? t.velquora : nombreForoJuego(foro, idioma);
  const cambiar = (cambio: Partial<Omit<Filtro, "pagina">>) => setFiltro((f) => cambiarFiltro(f, cambio));

  return (
    <div className="fo-pantalla" data-prueba="pantalla-foro">
      <div className="fo-cabecera">
        <button type="button" className="btn-secundario" data-prueba="volver-lista" onClick={ir.lista}>
          <ArrowLeft size={14} /> {t.back}
        </button>
        <h2 className="fo-titulo" data-prueba="titulo-foro">
          {titulo}
        </h2>
        {foro.publicar === "si" && !nuevo && (
          <button
            type="button"
            className="btn-secundario fo-primario"
            data-prueba="abrir-nuevo-hilo"
            onClick={() => setNuevo(true)}
          >
            <Plus size={14} /> {t.newThread}
          </button>
        )}
      </div>
      <AvisoPublicar publicar={foro.publicar} />
      {nuevo && (
        <NuevoHilo api={api} foro={foro} elegida={filtro.seccion} cerrar={() => setNuevo(false)} abierto={ir.hilo} />
      )}
      <div className="fo-chips" data-prueba="secciones">
        {[{ id: "", nombre: t.all }, ...foro.secciones].map((s) => (
          <button
            key={s.id}
            type="button"
            className={`chip${filtro.seccion === s.id ? " on" : ""}`}
            data-prueba={`seccion-${s.id || "todas"}`}
            onClick={() => cambiar({ seccion: s.id })}
          >
            {s.id ? nombreEn(s, idioma) : s.nombre}
          </button>
        ))}
      </div>
      <div className="fo-herramientas">
        <div className="fo-ordenes" role="tablist">
          {ORDENES.map((o) => (
            <button
              key={o}
              type="button"
              role="tab"
              aria-selected={filtro.orden === o}
              className={`fo-orden${filtro.orden === o ? " on" : ""}`}
              data-prueba={`orden-${o}`}
              onClick={() => cambiar({ orden: o })}
            >
              {t[ETIQUETA_ORDEN[o]]}
            </button>
          ))}
        </div>
        <form
          className="fo-busqueda"
          onSubmit={(e) => {
            e.preventDefault();
            cambiar({ q: busqueda.trim() });
          }}
        >
          <input
            type="search"
            maxLength={MAXIMO_BUSQUEDA}
            placeholder={t.searchPh}
            aria-label={t.searchPh}
            value={busqueda}
            data-prueba="buscar-hilos"
            onChange={(e) => setBusqueda(e.target.value)}
          />
          <button type="submit" className="btn-secundario" data-prueba="boton-buscar">
            {t.search}
          </button>
        </form>
      </div>
      {filtro.q && (
        <p className="fo-consulta" data-prueba="consulta">
          “{filtro.q}” ·{" "}
          <button
            type="button"
            className="enlace"
            data-prueba="quitar-busqueda"
            onClick={() => {
              setBusqueda("");
              cambiar({ q: "" });
            }}
          >
            {t.clear}
          </button>
        </p>
      )}
      {carga.error !== undefined && (
        <p className="fo-error" data-prueba="hilos-error">
          {textoError(carga.error)}
        </p>
      )}
      {carga.datos ? (
        <>
          {carga.datos.hilos.length === 0 ? (
            <p className="fo-vacio" data-prueba="hilos-vacio">
              {filtro.q ? t.noResults : t.empty}
            </p>
          ) : (
            <div className="fo-hilos" data-prueba="lista-hilos">
              {carga.datos.hilos.map((h) => (
                <FilaDeHilo
                  key={h.id}
                  hilo={h}
                  foro={foro}
                  conSeccion={!filtro.seccion}
                  ahora={carga.ahora}
                  abrir={() => ir.hilo(h.id)}
                />
              ))}
            </div>
          )}
          <Paginador
            pagina={filtro.pagina}
            paginas={carga.datos.paginas}
            ir={(pagina) => setFiltro((f) => ({ ...f, pagina }))}
          />
        </>
      ) : (
        carga.error === undefined && <p className="fo-cargando">{t.loading}</p>
      )}
    </div>
  );
}

export function PantallaForo({ api, id, ir }: { api: ApiForos; id: string; ir: IrForo }) {
  const { t } = usarForos();
  const carga = usarCarga(() => api.foro(id), [id]);
  if (carga.error !== undefined)
    return (
      <p className="fo-error" data-prueba="foro-error">
        {textoError(carga.error)}
      </p>
    );
  if (!carga.datos) return <p className="fo-cargando">{t.loading}</p>;
  return <Hilos key={id} api={api} foro={carga.datos} ir={ir} />;
}
