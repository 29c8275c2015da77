import { useEffect, useLayoutEffect, useRef } from "react";
import type { SesionUsuario } from "../cuenta/fuenteSesion";
import { usarModoSinConexion } from "../cuenta/modoSinConexion";
import { autenticacion, usarSinConexion } from "../cuenta/api";
import { BarraSinConexion, BloqueoSinConexion } from "../cuenta/SinConexion";
import { AvisoSesionSinGuardar } from "../cuenta/AvisoSesionSinGuardar";
import {
  instalarTeclasNavegacion,
  LUGAR_NOTICIAS,
  navegacion,
  necesitaConexion,
  textoCanonico,
  usarLugar,
  type Lugar,
} from "../nucleo/navegacion";
import type { ClaveTextoApp } from "../textos/app";
import { usarTextos } from "../textos/idioma";
import { MarcaNavidad } from "../navidad/Decoraciones";
import { BarraVentana } from "../ui/BarraVentana";
import { HeroTienda } from "./HeroTienda";
import { LimiteError } from "../ui/LimiteError";
import { perezoso } from "../ui/Perezoso";
import { avisoCaptura } from "../capturas/capturasLocales";
import { capturasLocales } from "../capturas/servicios";
import { textosCapturas } from "../capturas/textosCapturas";
import { idiomaActual } from "../textos/idioma";
import { avisar } from "../ui/avisos";
import { BarraDescargas } from "../juegos/descargas/BarraDescargas";
import { BotonAmigos } from "../comunidad/amigos/BotonAmigos";
import { PilaLogros, PilaTarjetas } from "../comunidad/notificaciones/Pilas";
import type { Lugar as LugarAviso } from "../comunidad/notificaciones/centroNotificaciones";
import {
  centroNotificaciones,
  chatAmigos,
  conversaciones,
  galeriaAvatares,
  navComunidad,
  serviciosChat,
  usarChatAmigos,
  usarGaleriaAbierta,
  usarGruposChat,
} from "../comunidad/servicios";
import { ContextoChat } from "../comunidad/comun/contextoChat";
import { vistaJuegos } from "../juegos/vistaJuegos";
import { actualizacionLauncher } from "../ajustes/servicios";
import { abrirEnlace } from "../ui/enlaces";
import { PaginaDeJuegos, usarArranqueJuegos } from "../juegos/MarcoJuegos";
import { AvisosCelular, PreguntaCelular } from "../juegos/celular/DialogosCelular";
import { versionLauncherPredeterminada } from "../ajustes/acerca";
import { textosAjustes } from "../ajustes/textosAjustes";
import { saludarVersionNueva } from "../ajustes/versionNueva";
import { almacenLocal } from "../nucleo/almacenLocal";
import { BarraLateral } from "./BarraLateral";
import { BarraSuperior } from "./BarraSuperior";
import { CapaLlamadasVentana, ProveedorLlamadas } from "./LlamadasMarco";
import { PaginaComunidad } from "./PaginaComunidad";
import { integracionBandeja } from "./integracionBandeja";
import { usarMaximizada } from "./ventana";

const TITULOS: Record<Lugar["v"], ClaveTextoApp> = {
  tienda: "store",
  biblioteca: "library",
  comunidad: "community",
  ajustes: "settings",
  revision: "review",
};

/** A section whose page is not part of this build yet: its name and nothing else. */
function PaginaVacia({ titulo }: { titulo: string }) {
  return (
    <section className="pagina-vacia">
      <h1>{titulo}</h1>
    </section>
  );
}

// Pages most sessions never open: their code arrives with the first visit.
const Ajustes = perezoso(() => import("./LugarAjustes").then((m) => m.LugarAjustes));
const PanelAmigos = perezoso(() => import("../comunidad/amigos/PanelAmigos").then((m) => m.PanelAmigos));
const FranjaChat = perezoso(() => import("../comunidad/chat/FranjaChat").then((m) => m.FranjaChat));
const ListaGrupos = perezoso(() => import("../comunidad/grupos/ListaGrupos").then((m) => m.ListaGrupos));
const DialogoPerfil = perezoso(() => import("./DialogosJugador").then((m) => m.PerfilDeLugar));
const DialogoAvatares = perezoso(() => import("./DialogosJugador").then((m) => m.AvataresDeSesion));
const PaginaRevision = perezoso(() => import("../juegos/revision/PaginaRevision").then((m) => m.PaginaRevision));

/** Where a notification leads, in this window's pages. */
function irA(lugar: LugarAviso) {
  switch (lugar.a) {
    case "biblioteca":
      vistaJuegos.abrirEnBiblioteca(lugar.juego);
      break;
    case "tienda": {
      const juego = vistaJuegos.lista().find((j) => j.id === lugar.juego);
      navegacion.tienda(juego?.kind, lugar.juego);
      break;
    }
    case "solicitudes":
      chatAmigos.abrirPanel("solicitudes");
      break;
    case "capturas":
      navComunidad.abrirCapturas();
      break;
    case "hilo":
      navComunidad.abrirHilo(lugar.hilo);
      break;
    case "noticia":
      navComunidad.abrirNoticia(lugar.id);
      break;
    case "externo":
      abrirEnlace(lugar.url);
      break;
    case "launcher":
      void actualizacionLauncher.buscar(true);
      break;
    case "chat":
      conversaciones.abrirChat(lugar.usuario);
      break;
    case "avatares":
      galeriaAvatares.abrir();
      break;
    default:
      break;
  }
}

/** The friends panel while it is open: its code arrives with the first opening. */
/** The friends button counts the groups' unread messages too. */
function BotonGruposAmigos() {
  const g = usarGruposChat();
  return <BotonAmigos gruposNoLeidos={g.grupos.reduce((n, x) => n + x.noLeidos, 0)} />;
}

/** The friends panel with its groups tab, and the chat windows' strip. */
function LugarAmigos() {
  const { panel, abiertos } = usarChatAmigos();
  const g = usarGruposChat();
  const grupos = g.noDisponible
    ? undefined
    : { cuantos: g.grupos.length, noLeidos: g.grupos.reduce((n, x) => n + x.noLeidos, 0), lista: <ListaGrupos /> };
  return (
    <ContextoChat.Provider value={serviciosChat}>
      {panel && <PanelAmigos abrirChat={conversaciones.abrirChat} verPerfil={navegacion.abrirPerfil} grupos={grupos} />}
      {abiertos.length > 0 && <FranjaChat />}
    </ContextoChat.Provider>
  );
}

/** The frame of a signed-in user: sidebar, window bar, top bar and the current page. */
export function MarcoSesion({ sesion }: { sesion: SesionUsuario }) {
  const t = usarTextos();
  const lugar = usarLugar();
  const maximizada = usarMaximizada();
  const sinConexion = usarModoSinConexion(sesion.user.id);
  const offline = usarSinConexion();
  usarArranqueJuegos();
  const pagina = useRef<HTMLElement>(null);
  const donde = textoCanonico(lugar);

  // Before the first paint, so the first page after sign-in is the news.
  useLayoutEffect(() => navegacion.reiniciar(LUGAR_NOTICIAS), []);
  useEffect(() => {
    integracionBandeja.iniciar((destino) => navegacion.seccion(destino === "amigos" ? "comunidad" : "biblioteca"));
    centroNotificaciones.setNavegar(irA);
    void navComunidad.contar();
    // Unlocks are counted against the player record as it is now.
    void autenticacion.refreshMe().then(() => galeriaAvatares.revisarDesbloqueos());
    void versionLauncherPredeterminada().then((v) =>
      saludarVersionNueva(v, {
        almacen: almacenLocal,
        avisar,
        textos: textosAjustes[idiomaActual()],
        verNovedades: () => {
          navegacion.seccion("ajustes");
          setTimeout(() => document.getElementById("acerca")?.scrollIntoView({ behavior: "smooth" }), 80);
        },
      }),
    );
    const quitarTeclas = instalarTeclasNavegacion(window);
    return () => {
      quitarTeclas();
      // Signed out or another player: the badge starts again from nothing.
      navComunidad.limpiar();
    };
  }, []);

  // The main window learns of new captures for its whole life and toasts saved ones, with a way to them, and why a
  // clip or the last 30 s were not kept or are not being recorded: the player may be looking here, not at the game.
  useEffect(() => {
    void capturasLocales.recargar();
    let parar: (() => void) | null = null;
    let vivo = true;
    void capturasLocales
      .escucharCapturas((tipo, datos) => {
        if (tipo !== "captura" && tipo !== "clip" && tipo !== "error" && tipo !== "buffer") return;
        const tc = textosCapturas[idiomaActual()];
        const aviso = avisoCaptura(tipo, datos, tc);
        if (!aviso) return;
        if (aviso.tipo !== "ok") avisar(aviso.texto, aviso.tipo);
        else avisar(aviso.texto, aviso.tipo, { texto: tc.view, hacer: () => navegacion.pestana("capturas") });
      })
      .then((p) => (vivo ? (parar = p) : p()));
    return () => {
      vivo = false;
      parar?.();
    };
  }, []);

  // Every place opens at its top, a title page opened from far down the store included.
  useLayoutEffect(() => {
    if (pagina.current) pagina.current.scrollTop = 0;
  }, [donde]);

  // Offline, a page that needs the platform gives way to the library, also after Back or Forward.
  useEffect(() => {
    if (offline && necesitaConexion(lugar.v)) navegacion.seccion("biblioteca");
  }, [offline, lugar]);

  const galeriaAbierta = usarGaleriaAbierta();
  const esAdmin = sesion.user.role === "admin";
  const irABiblioteca = { texto: t.goToLibrary, accion: () => navegacion.seccion("biblioteca") };
  return (
    <ProveedorLlamadas>
      <BarraLateral sesion={sesion} />
      <div className="columna" data-prueba="columna">
        <BarraVentana maximizada={maximizada}>
          <MarcaNavidad />
        </BarraVentana>
        <BarraSuperior />
        <main className="pagina" key={lugar.v} ref={pagina} data-prueba="pagina">
          {offline && <BarraSinConexion dias={sinConexion.dias} />}
          <AvisoSesionSinGuardar />
          <LimiteError area={t[TITULOS[lugar.v]]} volver={irABiblioteca} reinicio={lugar}>
            {lugar.v === "tienda" || lugar.v === "biblioteca" ? (
              <PaginaDeJuegos lugar={lugar} cabeceraTienda={<HeroTienda />} />
            ) : lugar.v === "revision" ? (
              esAdmin && <PaginaRevision />
            ) : lugar.v === "ajustes" ? (
              <Ajustes />
            ) : lugar.v === "comunidad" ? (
              <PaginaComunidad lugar={lugar} />
            ) : (
              <PaginaVacia titulo={t[TITULOS[lugar.v]]} />
            )}
          </LimiteError>
        </main>
        <LimiteError area={t.activeDownloads} volver={{ texto: t.retry, accion: () => {} }}>
          <BarraDescargas>
            <BotonGruposAmigos />
          </BarraDescargas>
        </LimiteError>
        <LimiteError area={t.phoneRequestsArea} volver={{ texto: t.retry, accion: () => {} }}>
          <PreguntaCelular />
          <AvisosCelular />
        </LimiteError>
        <LimiteError area={t.community} volver={{ texto: t.retry, accion: () => {} }}>
          <LugarAmigos />
          <PilaTarjetas interactiva abrirChat={conversaciones.abrirChat} />
          <PilaLogros conAvisos />
          <CapaLlamadasVentana sinBarra />
        </LimiteError>
        <LimiteError area={t.community} volver={{ texto: t.retry, accion: () => navegacion.cerrarPerfil() }}>
          {lugar.perfil && <DialogoPerfil id={lugar.perfil} />}
          {galeriaAbierta && <DialogoAvatares usuario={sesion.user} />}
        </LimiteError>
        {offline && sinConexion.motivo && <BloqueoSinConexion motivo={sinConexion.motivo} />}
      </div>
    </ProveedorLlamadas>
  );
}
