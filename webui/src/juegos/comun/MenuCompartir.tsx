// The share menu of a title's page: copy its address, or send it to WhatsApp, X or Facebook.
import { Share2 } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { usarAjustes } from "../../nucleo/ajustesApp";
import { sitioWeb } from "../../nucleo/config";
import { hostDeEnlace } from "../../textos/formato";
import { rellenar, usarTabla } from "../../textos/idioma";
import { avisar } from "../../ui/avisos";
import { apilarCapa } from "../../ui/capas";
import { abrirEnlace } from "../../ui/enlaces";
import type { CatalogGame } from "./catalogo";
import { direccionFicha } from "./direccionesSitio";
import { textosJuegos } from "./textosJuegos";
import "../../ui/menuContextual.css";
import "./juegos.css";

const ANCHO_MENU = 250;
const MARGEN = 8;

/** Where the menu goes: below the button when more than 300 px remain, else above; kept inside. */
export function posicionMenu(boton: DOMRect, alto: number, ventana: { w: number; h: number }, compacto: boolean) {
  const izquierda = compacto ? boton.left : boton.right - ANCHO_MENU;
  const left = Math.max(MARGEN, Math.min(izquierda, ventana.w - ANCHO_MENU - MARGEN));
  const abajo = ventana.h - boton.bottom > 300;
  const top = abajo ? boton.bottom + 6 : boton.top - 6 - alto;
  return { left, top: Math.max(MARGEN, Math.min(top, ventana.h - alto - MARGEN)) };
}

function Opcion({ children, hacer, prueba }: { children: ReactNode; hacer: () => void; prueba?: string }) {
  return (
    <button type="button" role="menuitem" className="menu-ctx-item" onClick={hacer} data-prueba={prueba}>
      {children}
    </button>
  );
}

export function MenuCompartir({ juego, compacto = false }: { juego: CatalogGame; compacto?: boolean }) {
  const tj = usarTabla(textosJuegos);
  const ingles = usarAjustes().language === "en";
  const [abierto, setAbierto] = useState(false);
  const [copiado, setCopiado] = useState(false);
  const boton = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const [posicion, setPosicion] = useState({ left: 0, top: 0 });
  const url = direccionFicha(juego, ingles);
  const texto = rellenar(tj.shareText, { title: juego.title });

  useLayoutEffect(() => {
    if (!abierto || !boton.current || !menu.current) return;
    setPosicion(
      posicionMenu(
        boton.current.getBoundingClientRect(),
        menu.current.getBoundingClientRect().height,
        { w: window.innerWidth, h: window.innerHeight },
        compacto,
      ),
    );
  }, [abierto, compacto]);

  useEffect(() => {
    if (!abierto) return;
    const cerrar = () => setAbierto(false);
    const quitarCapa = apilarCapa(cerrar);
    const fuera = (e: MouseEvent) => {
      const t = e.target as Node;
      if (!menu.current?.contains(t) && !boton.current?.contains(t)) cerrar();
    };
    document.addEventListener("mousedown", fuera, true);
    return () => {
      quitarCapa();
      document.removeEventListener("mousedown", fuera, true);
    };
  }, [abierto]);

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
    setAbierto(false);
  };
  const sitio = hostDeEnlace(sitioWeb());
  return (
    <>
      <button
        ref={boton}
        type="button"
        className={compacto ? "redondo glass" : "btn-secundario"}
        title={tj.shareTitlesPage}
        aria-expanded={abierto}
        onClick={() => setAbierto(!abierto)}
        data-prueba="compartir"
      >
        <Share2 size={16} aria-hidden />
        {!compacto && tj.share}
      </button>
      {abierto &&
        createPortal(
          <div
            ref={menu}
            className="menu-ctx menu-compartir glass"
            role="menu"
            data-prueba="menu-compartir"
            style={posicion}
          >
            <p className="menu-compartir-nota" data-prueba="menu-compartir-nota">
              {rellenar(tj.shareNote, { sitio })}
            </p>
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
            <Opcion
              hacer={() => abrir(`https://www.facebook.com/sharer/sharer.php?${new URLSearchParams({ u: url })}`)}
            >
              Facebook
            </Opcion>
          </div>,
          document.body,
        )}
    </>
  );
}
