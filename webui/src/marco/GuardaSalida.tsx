import { rellenar, usarTextos } from "../textos/idioma";
import { Dialogo } from "../ui/Dialogo";
import { integracionBandeja, usarGuarda } from "./integracionBandeja";

/** Asks before quitting while a game runs or a download is active. */
export function GuardaSalida() {
  const guarda = usarGuarda();
  const t = usarTextos();
  if (!guarda) return null;
  const hayJuego = guarda.juegos.length > 0;
  const cerrar = integracionBandeja.cerrarGuarda;
  return (
    <Dialogo
      titulo={hayJuego ? t.gameOpen : t.downloadInProgress}
      cerrar={cerrar}
      acciones={
        <>
          <button type="button" className="btn-secundario" onClick={cerrar} data-prueba="salir-seguir">
            {hayJuego ? t.keepPlaying : t.keepDownloading}
          </button>
          <button
            type="button"
            className="btn-secundario peligro"
            onClick={() => void integracionBandeja.salir()}
            data-prueba="salir-confirmar"
          >
            {hayJuego ? t.quitAndCloseGame : t.quitAnyway}
          </button>
        </>
      }
    >
      {hayJuego && <p>{rellenar(t.quitGameText, { juego: guarda.juegos.join(", ") })}</p>}
      {guarda.descarga && <p>{t.quitDownloadText}</p>}
    </Dialogo>
  );
}
