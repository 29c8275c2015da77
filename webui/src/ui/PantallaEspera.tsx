import type { EstadoEspera } from "../nucleo/arranque";
import { elegirTexto } from "../textos/idioma";

/** Shown while the system's secure store does not answer; styled inline, it may come first. */
export function PantallaEspera({ estado, reintentar }: { estado: EstadoEspera; reintentar: () => void }) {
  const esperando = estado === "esperando";
  return (
    <div
      role="alert"
      style={{
        minHeight: "100vh",
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        padding: 24,
        background: "#0B1220",
        color: "#F2F7FB",
        fontFamily: '"Inter", system-ui, sans-serif',
      }}
    >
      <div style={{ display: "flex", flexDirection: "column", gap: 14, maxWidth: 520 }}>
        <h1 style={{ fontSize: 22, margin: 0 }}>
          {elegirTexto("El almacén seguro del sistema no responde", "The system secure storage is not responding")}
        </h1>
        <p style={{ color: "#C9D6E3", lineHeight: 1.5, margin: 0 }}>
          {elegirTexto(
            "Velquora guarda tu sesión cifrada en el almacén seguro del sistema y todavía no pudo leerla.",
            "Velquora keeps your session encrypted in the system secure storage and could not read it yet.",
          )}
        </p>
        <button
          type="button"
          className="btn-instalar"
          style={{ alignSelf: "flex-start", padding: "0 28px" }}
          disabled={esperando}
          onClick={reintentar}
        >
          {esperando
            ? elegirTexto("Esperando al llavero…", "Waiting for the keyring…")
            : elegirTexto("Reintentar", "Retry")}
        </button>
      </div>
    </div>
  );
}
