import { Gamepad2, Settings, ShieldCheck, Store, Users, type LucideIcon } from "lucide-react";
import { useEffect, useState } from "react";
import { actualizacionLauncher } from "../ajustes/servicios";
import { claveFalloBusqueda, textosAjustes } from "../ajustes/textosAjustes";
import { conectividad, usarSinConexion, usarSinConexionManual } from "../cuenta/api";
import type { SesionUsuario } from "../cuenta/fuenteSesion";
import { SaldoMonedas } from "../cuenta/SaldoMonedas";
import { galeriaAvatares } from "../comunidad/servicios";
import { textosAvatares } from "../comunidad/comun/textosAvatares";
import { navegacion, necesitaConexion, usarLugar, type Seccion } from "../nucleo/navegacion";
import { puenteNativo } from "../nucleo/puente";
import type { ClaveTextoApp } from "../textos/app";
import { idiomaActual, usarTabla, usarTextos } from "../textos/idioma";
import { avisar } from "../ui/avisos";
import { FotoUsuario } from "../ui/FotoUsuario";
import { Marca } from "../ui/Marca";
import { ArbolNavidad } from "../navidad/Decoraciones";
import { abrirPortal, type DestinoPortal } from "./portal";

const ITEMS: { seccion: Seccion; texto: ClaveTextoApp; Icono: LucideIcon }[] = [
  { seccion: "tienda", texto: "store", Icono: Store },
  { seccion: "biblioteca", texto: "library", Icono: Gamepad2 },
  { seccion: "comunidad", texto: "community", Icono: Users },
  { seccion: "ajustes", texto: "settings", Icono: Settings },
];
const ITEM_REVISION = { seccion: "revision" as const, texto: "review" as const, Icono: ShieldCheck };

const usarVersionApp = function useVersionApp(): string | null {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let vigente = true;
    puenteNativo.versionApp().then(
      (v) => vigente && setVersion(v),
      () => {},
    );
    return () => {
      vigente = false;
    };
  }, []);
  return version;
};

/** Portal, statistics and (for administrators) every title's statistics. */
function BotonesPortal({ rol, sinConexion }: { rol: "admin" | "dev"; sinConexion: boolean }) {
  const t = usarTextos();
  const [abriendo, setAbriendo] = useState(false);
  const abrir = (destino: DestinoPortal) => {
    setAbriendo(true);
    abrirPortal(destino)
      .catch((texto: string) => avisar(texto))
      .finally(() => setAbriendo(false));
  };
  const apagado = sinConexion || abriendo;
  const admin = rol === "admin";
  return (
    <div className="portal" data-prueba="portal">
      <button
        type="button"
        className="btn-secundario"
        title={admin ? t.panelAdminHint : t.panelDevHint}
        disabled={apagado}
        onClick={() => abrir({ admin, ir: null })}
      >
        {abriendo ? t.panelOpening : t.panel}
      </button>
      <button
        type="button"
        className="btn-secundario"
        title={t.statisticsHint}
        disabled={apagado}
        onClick={() => abrir({ admin: false, ir: "estadisticas" })}
      >
        {t.statistics}
      </button>
      {admin && (
        <button
          type="button"
          className="portal-enlace"
          disabled={apagado}
          onClick={() => abrir({ admin: true, ir: "estadisticas" })}
        >
          {t.seeAllTitlesAdmin}
        </button>
      )}
    </div>
  );
}

function BotonConexion() {
  const t = usarTextos();
  const sinConexion = usarSinConexion();
  const manual = usarSinConexionManual();
  if (!sinConexion) {
    return (
      <button type="button" className="conexion" onClick={() => conectividad.pasarSinConexion()} data-prueba="conexion">
        {t.goOffline}
      </button>
    );
  }
  return (
    <button type="button" className="conexion" onClick={() => void conectividad.volver()} data-prueba="conexion">
      {manual ? t.goOnline : t.retryConnection}
    </button>
  );
}

/** A forced check from the version line; the answer comes as a toast. */
async function buscarVersion() {
  const t = textosAjustes[idiomaActual()];
  const r = await actualizacionLauncher.buscar(true);
  if (r === "ultima") avisar(t.ultimaVersion, "ok");
  else if (r !== "disponible") avisar(t[claveFalloBusqueda(r)]);
}

export function BarraLateral({ sesion }: { sesion: SesionUsuario }) {
  const t = usarTextos();
  const ta = usarTabla(textosAvatares);
  const lugar = usarLugar();
  const version = usarVersionApp();
  const sinConexion = usarSinConexion();
  const usuario = sesion.user;
  const items = usuario.role === "admin" ? [...ITEMS, ITEM_REVISION] : ITEMS;
  return (
    <nav className="sidebar" data-prueba="barra-lateral">
      <Marca />
      <div className="sidebar-items">
        {items.map(({ seccion, texto, Icono }) => {
          const apagado = sinConexion && necesitaConexion(seccion);
          return (
            <button
              key={seccion}
              type="button"
              className={`sidebar-item${lugar.v === seccion ? " activo" : ""}`}
              aria-current={lugar.v === seccion ? "page" : undefined}
              disabled={apagado}
              title={apagado ? t.notAvailableOffline : undefined}
              onClick={() => navegacion.seccion(seccion)}
              data-prueba={`seccion-${seccion}`}
            >
              <Icono size={20} aria-hidden />
              <span>{t[texto]}</span>
            </button>
          );
        })}
      </div>
      {(usuario.role === "admin" || usuario.role === "dev") && (
        <BotonesPortal rol={usuario.role} sinConexion={sinConexion} />
      )}
      <div className="sidebar-relleno">
        <ArbolNavidad />
      </div>
      <SaldoMonedas usuarioId={usuario.id} />
      <div className="usuario" data-prueba="usuario">
        <button
          type="button"
          className="usuario-foto"
          title={ta.title}
          onClick={galeriaAvatares.abrir}
          data-prueba="usuario-foto"
        >
          <FotoUsuario foto={usuario.avatar} />
        </button>
        <button type="button" className="usuario-datos" title={t.account} onClick={() => navegacion.seccion("ajustes")}>
          <span className="usuario-nombre" data-prueba="usuario-nombre">
            {usuario.username || "Velquora_User"}
          </span>
          <span className={`usuario-estado${sinConexion ? " sin-conexion" : ""}`} data-prueba="usuario-estado">
            <span className="punto-estado" aria-hidden />
            {sinConexion ? t.offline : t.connected}
            <span className="usuario-nivel">
              {t.level} {usuario.level ?? 1}
            </span>
          </span>
        </button>
      </div>
      <BotonConexion />
      {version && (
        <button
          type="button"
          className="sidebar-version"
          data-prueba="version-launcher"
          onClick={() => void buscarVersion()}
        >
          Velquora Launcher v{version}
        </button>
      )}
    </nav>
  );
}
