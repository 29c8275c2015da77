// Playing a title away from this computer: the phone block with its QR code and the web play button.
import { Globe } from "lucide-react";
import { lazy, Suspense, useState } from "react";
import { usarAjustes } from "../../nucleo/ajustesApp";
import { sitioWeb } from "../../nucleo/config";
import { hostDeEnlace } from "../../textos/formato";
import { rellenar, usarTabla } from "../../textos/idioma";
import { abrirEnlace } from "../../ui/enlaces";
import type { CatalogGame } from "./catalogo";
import { soloCelular } from "./plataformas";
import { direccionFicha, direccionJugarWeb } from "./direccionesSitio";
import { textosJuegos } from "./textosJuegos";
import "./juegos.css";

// The QR encoder is only needed by phone titles: it loads with the first one shown.
const CodigoQr = lazy(() => import("./CodigoQr").then((m) => ({ default: m.CodigoQr })));

export function BloqueCelular({ juego, compacto }: { juego: CatalogGame; compacto: boolean }) {
  const tj = usarTabla(textosJuegos);
  const [abierto, setAbierto] = useState(!compacto);
  const sitio = sitioWeb();
  const direccion = direccionFicha(juego, false);
  return (
    <div className="bloque-celular" data-prueba="bloque-celular">
      <strong data-prueba="bloque-celular-titulo">{soloCelular(juego) ? tj.availablePhone : tj.alsoPhone}</strong>
      {compacto && !abierto ? (
        <button type="button" className="btn-secundario" onClick={() => setAbierto(true)} data-prueba="ver-qr">
          {tj.showQrCode}
        </button>
      ) : (
        <>
          <Suspense fallback={<div className="codigo-qr-espacio" />}>
            <CodigoQr texto={direccion} />
          </Suspense>
          <p className="tenue">{tj.scanQrHint}</p>
          <button type="button" className="enlace" onClick={() => abrirEnlace(`${sitio}/movil`)}>
            {rellenar(tj.noAppYet, { sitio: hostDeEnlace(sitio) })}
          </button>
        </>
      )}
    </div>
  );
}

export function BotonJugarWeb({ juego, principal }: { juego: CatalogGame; principal: boolean }) {
  const tj = usarTabla(textosJuegos);
  const ingles = usarAjustes().language === "en";
  if (juego.juegoWeb?.dispositivos === "celular") {
    return <p className="tenue">{tj.webOnPhone}</p>;
  }
  return (
    <div className="jugar-web">
      <button
        type="button"
        className={principal ? "btn-instalar" : "btn-secundario"}
        onClick={() => abrirEnlace(direccionJugarWeb(juego.id, ingles))}
      >
        <Globe size={16} aria-hidden />
        {tj.playWeb}
      </button>
      <span className="tenue">{tj.opensBrowser}</span>
    </div>
  );
}
