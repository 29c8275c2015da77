// The forum list: the platform's forum first, then the games' forums in the server's order.
import { MessageCircle } from "lucide-react";
import { textoError } from "../../nucleo/puente";
import type { ApiForos } from "./apiForos";
import type { ResumenForo } from "./formasForos";
import { ID_VELQUORA, nombreForoJuego } from "./reglasForos";
import { haceCuanto } from "../comun/tiempoComunidad";
import { usarCarga } from "./usarCarga";
import { usarForos } from "./usarForos";

function TarjetaForo({
  foro,
  titulo,
  ahora,
  abrir,
}: {
  foro: ResumenForo;
  titulo: string;
  ahora: number;
  abrir(id: string): void;
}) {
  const { t, idioma } = usarForos();
  return (
    <button type="button" className="fo-foro glass" data-prueba={`foro-${foro.id}`} onClick={() => abrir(foro.id)}>
      {foro.portada ? (
        <img className="fo-foro-portada" src={foro.portada} alt="" draggable={false} />
      ) : (
        <span className="fo-foro-logo">
          <MessageCircle size={28} />
        </span>
      )}
      <span className="fo-foro-datos">
        <strong data-prueba="nombre-foro">{titulo}</strong>
        <span className="fo-foro-linea" data-prueba="foro-linea">
          {foro.hilos} {foro.hilos === 1 ? t.thread : t.threads}
          {foro.ultimaActividad && ` · ${haceCuanto(foro.ultimaActividad, ahora, idioma === "en", "foro")}`}
        </span>
      </span>
    </button>
  );
}

export function ListaForos({ api, abrir }: { api: ApiForos; abrir(id: string): void }) {
  const { t, idioma } = usarForos();
  const carga = usarCarga(() => api.lista(), []);
  if (carga.error !== undefined)
    return (
      <p className="fo-error" data-prueba="foros-error">
        {textoError(carga.error)}
      </p>
    );
  if (!carga.datos) return <p className="fo-cargando">{t.loading}</p>;
  const plataforma = carga.datos.find((f) => f.id === ID_VELQUORA);
  const juegos = carga.datos.filter((f) => f.id !== ID_VELQUORA);
  return (
    <div className="fo-lista" data-prueba="lista-foros">
      {plataforma && <TarjetaForo foro={plataforma} titulo={t.velquora} ahora={carga.ahora} abrir={abrir} />}
      {juegos.length > 0 && (
        <h2 className="fo-subtitulo" data-prueba="subtitulo-juegos">
          {t.games}
        </h2>
      )}
      <div className="fo-rejilla" data-prueba="foros-juegos">
        {juegos.map((f) => (
          <TarjetaForo key={f.id} foro={f} titulo={nombreForoJuego(f, idioma)} ahora={carga.ahora} abrir={abrir} />
        ))}
      </div>
    </div>
  );
}
