import type { EstadoEspera } from "../nucleo/arranque";
import { textosApp } from "../textos/app";
import { idiomaActual } from "../textos/idioma";
import "./botones.css";

/** Shown while the system's secure store does not answer; styled inline, it may come first. */
export function PantallaEspera({ estado, reintentar }: { estado: EstadoEspera; reintentar: () => void }) {
  const esperando = estado === "esperando";
  const t = textosApp[idiomaActual()];
  return (
    <div
      role="alert"
      data-prueba="pantalla-espera"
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
        <h1 style={{ fontSize: 22, margin: 0 }} data-prueba="pantalla-espera-titulo">
          {t.secureStoreTitle}
        </h1>
        <p style={{ color: "#C9D6E3", lineHeight: 1.5, margin: 0 }}>{t.secureStoreBody}</p>
        <button
          type="button"
          className="btn-instalar"
          style={{ alignSelf: "flex-start", padding: "0 28px" }}
          disabled={esperando}
          onClick={reintentar}
          data-prueba="espera-reintentar"
        >
          {esperando ? t.secureStoreWaiting : t.retry}
        </button>
      </div>
    </div>
  );
}
