import { ShieldCheck } from "lucide-react";
import { useState, type ReactNode } from "react";
import { usarAjustes } from "../nucleo/ajustesApp";
import { usarTabla } from "../textos/idioma";
import { EDADES, soloDigitosPin, type ControlParental } from "./controlParental";
import { CampoPin } from "./PiezasAjustes";
import { Chips, LineaError, Pista, Subtitulo, Tarjeta } from "../ui/Formulario";
import { textosAjustes } from "./textosAjustes";

export function TarjetaParental({
  control,
  insignia,
}: {
  control: ControlParental;
  /** The platform's age-rating badge, drawn by the games area. */
  insignia?: (edad: number) => ReactNode;
}) {
  const t = usarTabla(textosAjustes);
  const { parental } = usarAjustes();
  const [edad, setEdad] = useState(parental.maxAge);
  const [pin, setPin] = useState("");
  const [repetido, setRepetido] = useState("");
  const [ocupado, setOcupado] = useState(false);
  const [error, setError] = useState<string | null>(null);

  // The chosen chip goes back to the stored age whenever that age or the on/off state changes.
  const guardada = `${parental.enabled}/${parental.maxAge}`;
  const [vista, setVista] = useState(guardada);
  if (vista !== guardada) {
    setVista(guardada);
    setEdad(parental.maxAge);
  }

  async function correr(operacion: () => Promise<void>) {
    setOcupado(true);
    try {
      await operacion();
      setPin("");
      setRepetido("");
      setError(null);
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
    } finally {
      setOcupado(false);
    }
  }

  const cambiarPin = (fijar: (v: string) => void) => (v: string) => fijar(soloDigitosPin(v));

  return (
    <Tarjeta prueba="parental" titulo={t.parentalTitulo}>
      <Pista>{t.parentalPista}</Pista>
      {parental.enabled && (
        <p className="parental-activo" data-prueba="parental-activo">
          <ShieldCheck size={18} aria-hidden />
          <span>{t.parentalActivo}</span>
          {insignia?.(parental.maxAge)}
        </p>
      )}
      <Subtitulo>{t.edadMaxima}</Subtitulo>
      <Chips
        prueba="parental-edad"
        opciones={EDADES.map((e) => ({ valor: e, texto: `${e}+` }))}
        marcado={(e) => e === edad}
        elegir={setEdad}
      />
      <form
        className="parental-formulario"
        onSubmit={(e) => {
          e.preventDefault();
          if (!parental.enabled && pin && repetido) void correr(() => control.enable(edad, pin, repetido));
        }}
      >
        {parental.enabled ? (
          <>
            <CampoPin prueba="parental-pin" etiqueta={t.pinActual} valor={pin} cambiar={cambiarPin(setPin)} />
            <button
              type="button"
              className="btn-secundario"
              data-prueba="parental-cambiar-edad"
              disabled={ocupado || !pin || edad === parental.maxAge}
              onClick={() => void correr(() => control.changeAge(edad, pin))}
            >
              {t.cambiarEdad}
            </button>
            <button
              type="button"
              className="btn-secundario peligro"
              data-prueba="parental-desactivar"
              disabled={ocupado || !pin}
              onClick={() => void correr(() => control.disable(pin))}
            >
              {t.desactivar}
            </button>
          </>
        ) : (
          <>
            <CampoPin prueba="parental-pin" etiqueta={t.pinNuevo} valor={pin} cambiar={cambiarPin(setPin)} />
            <CampoPin
              prueba="parental-repetir"
              etiqueta={t.pinRepetir}
              valor={repetido}
              cambiar={cambiarPin(setRepetido)}
            />
            <button
              type="submit"
              className="btn-secundario"
              data-prueba="parental-activar"
              disabled={ocupado || !pin || !repetido}
            >
              {t.activar}
            </button>
          </>
        )}
      </form>
      <LineaError prueba="parental-error" texto={error} />
      <Pista>{t.parentalNota}</Pista>
    </Tarjeta>
  );
}
