// "My games": owned and installed titles as tiles, the selected title with its one main button, its
// news, achievements and other installed titles, and the per-title options.
import { useState, type MouseEvent } from "react";
import { usarSinConexion } from "../../cuenta/api";
import { rellenar, usarTabla } from "../../textos/idioma";
import { MenuContextual, type OpcionMenu } from "../../ui/MenuContextual";
import type { InstalledGame } from "../comun/biblioteca";
import {
  accionPrincipal,
  filtrarYOrdenar,
  leerUltimoUso,
  sinTerminar,
  titulosDeBiblioteca,
} from "../comun/bibliotecaVista";
import type { CatalogGame } from "../comun/catalogo";
import { DialogoDesinstalar, DialogoPropiedades } from "../descargas/DialogosGestion";
import { paginaBiblioteca, usarPaginaBiblioteca } from "./estadoBiblioteca";
import { FichaJuego } from "../ficha/FichaJuego";
import { PanelJam } from "../actualizaciones/PanelJam";
import { EtiquetaJam } from "../comun/EtiquetaJam";
import { disponibleAqui } from "../comun/plataformas";
import { BibliotecaVacia, CabezaBiblioteca, MenuOrden, Tesela, type Posicion } from "./PiezasLista";
import { Logros, OtrosInstalados, Titulares } from "./PiezasResumen";
import { AvisoRetirado, BarraAccion, Heroe, PestanasTitulo, type Pestana } from "./PiezasTitulo";
import { actualizacionesJuegos, colaDescargas, gestionJuegos, juegosEnCurso } from "../servicios";
import { textosBiblioteca } from "./textosBiblioteca";
import {
  usarActualizaciones,
  usarBiblioteca,
  usarCatalogoCargado,
  usarFallosCarga,
  usarCola,
  usarEnCurso,
  usarSeleccionado,
  vistaJuegos,
} from "../vistaJuegos";
import "./biblioteca.css";

export function PaginaBiblioteca({ catalogo, abrirTienda }: { catalogo: readonly CatalogGame[]; abrirTienda(): void }) {
  const tj = usarTabla(textosBiblioteca);
  const sinConexion = usarSinConexion();
  const { owned, installed, propios } = usarBiblioteca();
  const cola = usarCola();
  const enCurso = usarEnCurso();
  // Read through `de`, which also looks at the registry: both stores re-render this page.
  usarActualizaciones();
  const seleccionado = usarSeleccionado();
  const cargado = usarCatalogoCargado();
  const fallos = usarFallosCarga();
  const { opciones, favoritos, errores } = usarPaginaBiblioteca();
  const [menu, setMenu] = useState<Posicion | null>(null);
  const [menuOrden, setMenuOrden] = useState<Posicion | null>(null);
  const [pestana, setPestana] = useState<Pestana>("resumen");
  const [dialogo, setDialogo] = useState<"desinstalar" | "propiedades" | null>(null);

  const titulos = titulosDeBiblioteca(catalogo, owned, installed);
  const lista = filtrarYOrdenar(titulos, opciones, installed, favoritos, leerUltimoUso());
  const juego = lista.find((j) => j.id === seleccionado) ?? lista[0];

  if (titulos.length === 0 || lista.length === 0) {
    return (
      <BibliotecaVacia
        cargando={!cargado && titulos.length === 0}
        fallo={fallos.biblioteca ?? (cargado ? null : fallos.catalogo)}
        reintentar={() => void vistaJuegos.reintentarCarga()}
        sinTitulos={titulos.length === 0}
        soloInstalados={opciones.soloInstalados}
        abrirTienda={abrirTienda}
      />
    );
  }
  if (!juego) return null;

  const slug = juego.id;
  const instalado: InstalledGame | undefined = installed.find((i) => i.gameId === slug);
  const entrada = cola.find((e) => e.gameId === slug);
  const jugando = enCurso.has(slug);
  const ocupado = jugando || sinTerminar(entrada);
  const pendiente = actualizacionesJuegos.de(slug);
  const accion = accionPrincipal({
    juego,
    enCurso: jugando,
    entrada,
    instalado: !!instalado,
    sinConexion,
    actualizacion: pendiente,
  });
  const obligatoria =
    instalado && pendiente?.obligatoria
      ? rellenar(tj.mandatoryVersion, { nueva: pendiente.version, instalada: instalado.version })
      : null;

  const hacer = (paso: () => Promise<unknown> | unknown) => paginaBiblioteca.hacer(slug, paso);
  const jugar = () => hacer(() => juegosEnCurso.play(slug, juego.title));
  const instalar = () => hacer(() => colaDescargas.install(juego));
  const actualizar = () => hacer(() => actualizacionesJuegos.actualizar(slug));
  const quitar = () => hacer(() => gestionJuegos.quitarDeBiblioteca(juego.title, slug));
  const abrirMenu = (e: MouseEvent) => setMenu({ x: e.clientX, y: e.clientY });

  const opcionesMenu: OpcionMenu[] = instalado
    ? [
        {
          texto: tj.verifyFiles,
          prueba: "verificar-archivos",
          deshabilitada: ocupado,
          accion: () => hacer(() => gestionJuegos.verificar(juego.title, instalado)),
        },
        { texto: tj.openFolder, accion: () => hacer(() => gestionJuegos.abrirCarpeta(instalado)) },
        { texto: tj.properties, accion: () => setDialogo("propiedades") },
        {
          texto: tj.uninstall,
          prueba: "desinstalar",
          peligro: true,
          separador: true,
          deshabilitada: ocupado,
          accion: () => setDialogo("desinstalar"),
        },
      ]
    : [
        {
          texto: tj.install,
          deshabilitada:
            ocupado || sinConexion || !disponibleAqui(juego) || juego.unavailable === "eliminado" || juego.comingSoon,
          accion: instalar,
        },
        { texto: tj.removeFromLibrary, peligro: true, separador: true, deshabilitada: ocupado, accion: quitar },
      ];

  const otros = installed
    .filter((i) => i.gameId !== slug)
    .map((i) => catalogo.find((j) => j.id === i.gameId))
    .filter((j): j is CatalogGame => !!j && !j.comingSoon)
    .filter((j) => opciones.tipo === "todo" || (opciones.tipo === "software") === (j.kind === "software"))
    .slice(0, 3);

  return (
    <section className="biblioteca">
      <CabezaBiblioteca
        opciones={opciones}
        favorito={favoritos.includes(slug)}
        alternarFavorito={() => paginaBiblioteca.alternarFavorito(slug)}
        abrirOrden={setMenuOrden}
      />

      <div className="teselas">
        {lista.map((j, k) => (
          <Tesela
            key={j.id}
            juego={j}
            entrada={cola.find((e) => e.gameId === j.id)}
            posicion={k}
            elegido={j.id === slug}
            favorito={favoritos.includes(j.id)}
            propio={propios.includes(j.id)}
            actualizacion={j.unavailable !== "eliminado" && actualizacionesJuegos.de(j.id) !== null}
            alElegir={() => vistaJuegos.seleccionar(j.id)}
            alMenu={(e) => {
              vistaJuegos.seleccionar(j.id);
              abrirMenu(e);
            }}
          />
        ))}
      </div>

      {/* What is shown of one title starts afresh for another. */}
      <Heroe key={`heroe-${slug}`} juego={juego} />
      <AvisoRetirado
        juego={juego}
        instalado={!!instalado}
        propio={propios.includes(slug)}
        jugando={jugando}
        tj={tj}
        desinstalar={() => setDialogo("desinstalar")}
        quitar={quitar}
      />
      {juego.jam && !juego.unavailable && <EtiquetaJam juego={juego} />}
      {juego.jam && !juego.unavailable && <PanelJam key={`jam-${slug}`} juego={juego} />}
      <BarraAccion
        accion={accion}
        juego={juego}
        version={instalado?.version ?? juego.version}
        versionFija={!!instalado?.versionFija}
        error={errores[slug] || (entrada?.phase === "error" ? (entrada.error ?? "") : "")}
        pasos={{
          jugar,
          instalar,
          actualizar,
          pausar: () => colaDescargas.pause(slug),
          reanudar: () => hacer(() => colaDescargas.resume(slug)),
        }}
        obligatoria={obligatoria}
        abrirOpciones={abrirMenu}
      />
      <PestanasTitulo pestana={pestana} elegir={setPestana} />
      {pestana === "ficha" ? (
        <FichaJuego juego={juego} embebida abrirEnBiblioteca={vistaJuegos.abrirEnBiblioteca} />
      ) : (
        <div className="resumen">
          <Titulares juego={juego} />
          <Logros
            key={`logros-${slug}`}
            juego={juego}
            instalado={!!instalado}
            obligatoria={obligatoria}
            jugar={jugar}
          />
          <OtrosInstalados otros={otros} />
        </div>
      )}

      {menu && (
        <MenuContextual
          x={menu.x}
          y={menu.y}
          titulo={juego.title}
          opciones={opcionesMenu}
          cerrar={() => setMenu(null)}
        />
      )}
      {menuOrden && <MenuOrden en={menuOrden} opciones={opciones} cerrar={() => setMenuOrden(null)} />}
      {dialogo === "desinstalar" && instalado && (
        <DialogoDesinstalar
          juego={juego}
          entrada={instalado}
          cerrar={() => setDialogo(null)}
          fallo={(m) => paginaBiblioteca.fallo(slug, m)}
        />
      )}
      {dialogo === "propiedades" && instalado && (
        <DialogoPropiedades juego={juego} entrada={instalado} cerrar={() => setDialogo(null)} />
      )}
    </section>
  );
}
