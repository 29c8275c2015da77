// The call bar's settings panel: microphone, output and each other participant's volume.
import { useEffect, useRef } from "react";
import { usarTabla } from "../../textos/idioma";
import { apilarEmergente } from "../../ui/capas";
import { usarPerfilLlamadas, type ServiciosLlamadas } from "./contextoLlamadas";
import { nombreVisible, otrosEnLlamada } from "./nombresLlamada";
import { textosLlamada } from "./textosLlamada";
import type { Dispositivo, EstadoLlamadas } from "./tiposLlamada";
import "./llamadas.css";

/** Microphone, output and each other participant's volume. */
function CampoDispositivo(p: {
  titulo: string;
  porDefecto: string;
  prueba: string;
  elegido: string | null;
  lista: Dispositivo[];
  elegir: (id: string) => void;
}) {
  return (
    <label className="ll-campo">
      <span>{p.titulo}</span>
      <select value={p.elegido ?? ""} data-prueba={p.prueba} onChange={(ev) => p.elegir(ev.target.value)}>
        <option value="">{p.porDefecto}</option>
        {p.lista.map((m) => (
          <option key={m.id} value={m.id}>
            {m.nombre}
          </option>
        ))}
      </select>
    </label>
  );
}

/**
 * The bar's settings panel, under the bar's right end: a popover, closed by Escape, by a press outside it and
 * its button, and by another popover opening (the share menu).
 */
export function AjustesLlamada({
  s,
  e,
  boton,
  cerrar,
}: {
  s: ServiciosLlamadas;
  e: EstadoLlamadas;
  boton: HTMLElement | null;
  cerrar: () => void;
}) {
  const t = usarTabla(textosLlamada);
  const yo = usarPerfilLlamadas(s);
  const otros = otrosEnLlamada(e.actual?.participantes ?? [], yo?.id, e);
  const caja = useRef<HTMLDivElement>(null);
  const cerrarActual = useRef(cerrar);
  useEffect(() => {
    cerrarActual.current = cerrar;
  });
  useEffect(
    () =>
      apilarEmergente(
        () => cerrarActual.current(),
        () => [caja.current, boton],
      ),
    [boton],
  );
  return (
    <div ref={caja} className="ll-ajustes glass" data-prueba="panel-ajustes-llamada">
      <CampoDispositivo
        titulo={t.mic}
        porDefecto={t.def}
        prueba="elegir-mic"
        elegido={e.mic}
        lista={e.microfonos}
        elegir={(id) => void s.voz.elegirMic(id)}
      />
      {e.salidas.length > 0 && (
        <CampoDispositivo
          titulo={t.output}
          porDefecto={t.def}
          prueba="elegir-salida"
          elegido={e.salida}
          lista={e.salidas}
          elegir={(id) => s.voz.elegirSalida(id)}
        />
      )}
      {otros.map((id) => (
        <label key={id} className="ll-campo">
          <span>{`${nombreVisible(e.remotos[id]?.usuario)} · ${t.volume}`}</span>
          <input
            type="range"
            min={0}
            max={1}
            step={0.05}
            value={e.remotos[id]?.volumen ?? 1}
            data-prueba={`volumen-${id}`}
            onChange={(ev) => s.voz.volumen(id, Number(ev.target.value))}
          />
        </label>
      ))}
    </div>
  );
}
