// The share menu of a title's page: copy its address, or send it to WhatsApp, X or Facebook.
import { Share2 } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { usarAjustes } from "../../nucleo/ajustesApp";
import { sitioWeb } from "../../nucleo/config";
import { hostDeEnlace } from "../../textos/formato";
import { rellenar, usarTabla } from "../../textos/idioma";
import { avisar } from "../../ui/avisos";
import { apilarEmergente } from "../../ui/capas";
import { abrirEnlace } from "../../ui/enlaces";
import { usarLugarMenu } from "../../ui/MenuContextual";
import type { CatalogGame } from "./catalogo";
import { direccionFicha } from "./direccionesSitio";
import { textosJuegos } from "./textosJuegos";
import "../../ui/menuContextual.css";
import "./juegos.css";

function Opcion({ children, hacer, prueba }: { children: ReactNode; hacer: () => void; prueba?: string }) {
  return (
    <button type="button" role="menuitem" className="menu-ctx-item" onClick={hacer} data-prueba={prueba}>
      {children}
    </button>
  );
}

/** The open menu under its button (from the button's left edge when compact, else ending at its right edge). */
function Emergente(p: { boton: HTMLElement; compacto: boolean; cerrar(): void; nota: string; children: ReactNode }) {
  const [ancla] = useState(() => p.boton.getBoundingClientRect());
  const { menu, posicion } = usarLugarMenu(ancla, { separacion: 6, desdeFin: !p.compacto });
  const cerrar = useRef(p.cerrar);
  useEffect(() => {
    cerrar.current = p.cerrar;
  });
  useEffect(
    () =>
      apilarEmergente(
        () => cerrar.current(),
        () => [menu.current, p.boton],
      ),
    [menu, p.boton],
  );
  return createPortal(
    <div ref={menu} className="menu-ctx menu-compartir glass" role="menu" data-prueba="menu-compartir" style={posicion}>
      <p className="menu-compartir-nota" data-prueba="menu-compartir-nota">
        {p.nota}
      </p>
      {p.children}
    </div>,
    document.body,
  );
}

export function MenuCompartir({ juego, compacto = false }: { juego: CatalogGame; compacto?: boolean }) {
  const tj = usarTabla(textosJuegos);
  const ingles = usarAjustes().language === "en";
  // The button the menu hangs from, while it is open.
  const [abierto, setAbierto] = useState<HTMLElement | null>(null);
  const [copiado, setCopiado] = useState(false);
  const url = direccionFicha(juego, ingles);
  const texto = rellenar(tj.shareText, { title: juego.title });

  useEffect(() => {
    if (!copiado) return;
    const t = setTimeout(() => setCopiado(false), 2_500);
    return () => clearTimeout(t);
  }, [copiado]);

  async function copiar() {
    try {
      await navigator.clipboard.writeText(url);
      setCopiado(true);
      avisar(rellenar(tj.linkCopied, { url }), "ok");
    } catch {
      avisar(rellenar(tj.couldNotCopyLink, { url }));
    }
  }

  const abrir = (direccion: string) => {
    abrirEnlace(direccion);
    setAbierto(null);
  };
  const sitio = hostDeEnlace(sitioWeb());
  return (
    <>
      <button
        type="button"
        className={compacto ? "redondo glass" : "btn-secundario"}
        title={tj.shareTitlesPage}
        aria-expanded={abierto !== null}
        onClick={(e) => setAbierto(abierto ? null : e.currentTarget)}
        data-prueba="compartir"
      >
        <Share2 size={16} aria-hidden />
        {!compacto && tj.share}
      </button>
      {abierto && (
        <Emergente
          boton={abierto}
          compacto={compacto}
          cerrar={() => setAbierto(null)}
          nota={rellenar(tj.shareNote, { sitio })}
        >
          <Opcion hacer={() => void copiar()}>{copiado ? tj.copied : tj.copyLink}</Opcion>
          <Opcion
            hacer={() => abrir(`https://wa.me/?${new URLSearchParams({ text: `${texto}: ${url}` })}`)}
            prueba="compartir-whatsapp"
          >
            WhatsApp
          </Opcion>
          <Opcion hacer={() => abrir(`https://x.com/intent/post?${new URLSearchParams({ text: texto, url })}`)}>
            X
          </Opcion>
          <Opcion hacer={() => abrir(`https://www.facebook.com/sharer/sharer.php?${new URLSearchParams({ u: url })}`)}>
            Facebook
          </Opcion>
        </Emergente>
      )}
    </>
  );
}
