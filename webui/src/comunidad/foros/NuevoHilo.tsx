// The new-thread form: section, title and the post, sent as typed.
import { useEffect, useRef, useState } from "react";
import { textoError } from "../../nucleo/puente";
import type { ApiForos } from "./apiForos";
import type { Foro } from "./formasForos";
import { EditorPublicacion } from "./EditorPublicacion";
import { MAXIMO_TITULO, nombreEn, puedePublicarHilo, seccionesOfrecidas, seccionInicial } from "./reglasForos";
import { usarForos } from "./usarForos";

export function NuevoHilo({
  api,
  foro,
  elegida,
  cerrar,
  abierto,
}: {
  api: ApiForos;
  foro: Foro;
  elegida: string;
  cerrar(): void;
  abierto(id: string): void;
}) {
  const { t, idioma } = usarForos();
  const ofrecidas = seccionesOfrecidas(foro.secciones, foro.puedoModerar);
  const [seccion, setSeccion] = useState(() => seccionInicial(ofrecidas, elegida));
  const [titulo, setTitulo] = useState("");
  const [texto, setTexto] = useState("");
  const [enviando, setEnviando] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const campoTitulo = useRef<HTMLInputElement>(null);
  useEffect(() => campoTitulo.current?.focus(), []);
  // Cancel stays usable while sending: once the form is gone, its answer must not move the reader.
  const abiertoForm = useRef(false);
  useEffect(() => {
    abiertoForm.current = true;
    return () => {
      abiertoForm.current = false;
    };
  }, []);

  const publicar = async () => {
    setEnviando(true);
    setError(null);
    try {
      const id = await api.nuevoHilo(foro.id, { seccion, titulo, texto });
      if (abiertoForm.current) abierto(id);
    } catch (e) {
      setError(textoError(e));
      setEnviando(false);
    }
  };

  return (
    <div className="set-card glass fo-nuevo" data-prueba="nuevo-hilo">
      <h3>{t.newThread}</h3>
      <label className="fo-campo">
        <span>{t.section}</span>
        <select value={seccion} data-prueba="nuevo-seccion" onChange={(e) => setSeccion(e.target.value)}>
          {ofrecidas.map((s) => (
            <option key={s.id} value={s.id}>
              {nombreEn(s, idioma)}
            </option>
          ))}
        </select>
      </label>
      <label className="fo-campo">
        <span>{t.title}</span>
        <input
          ref={campoTitulo}
          value={titulo}
          maxLength={MAXIMO_TITULO}
          data-prueba="nuevo-titulo"
          onChange={(e) => setTitulo(e.target.value)}
        />
      </label>
      <EditorPublicacion texto={texto} cambiar={setTexto} filas={8} />
      {error && (
        <p className="fo-error" data-prueba="nuevo-error">
          {error}
        </p>
      )}
      <div className="fo-acciones-form">
        <button type="button" className="btn-secundario" data-prueba="nuevo-cancelar" onClick={cerrar}>
          {t.cancel}
        </button>
        <button
          type="button"
          className="btn-secundario fo-primario"
          data-prueba="nuevo-publicar"
          disabled={enviando || !puedePublicarHilo(titulo, texto)}
          onClick={() => void publicar()}
        >
          {enviando ? t.posting : t.post}
        </button>
      </div>
    </div>
  );
}
