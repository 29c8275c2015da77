import { PanelActualizacion } from "../ajustes/PanelActualizacion";
import { actualizacionLauncher, usarActualizacion } from "../ajustes/servicios";
import { usarSesion } from "../cuenta/fuenteSesion";
import { juegosEnCurso } from "../juegos/servicios";
import { usarAlmacen } from "../nucleo/usarAlmacen";
import { PaginaIngreso } from "../cuenta/PaginaIngreso";
import { usarTextos } from "../textos/idioma";
import { NieveNavidad } from "../navidad/Decoraciones";
import { usarNavidad } from "../navidad/servicios";
import { BarraVentana } from "../ui/BarraVentana";
import { LimiteError } from "../ui/LimiteError";
import { VistaAvisos } from "../ui/VistaAvisos";
import "../estilos/marco.css";
import { BordesVentana } from "./BordesVentana";
import { GuardaSalida } from "./GuardaSalida";
import { MarcoSesion } from "./MarcoSesion";
import { usarMaximizada } from "./ventana";

/** The sign-in pages under a strip with the window's own controls. */
function LugarIngreso({ maximizada }: { maximizada: boolean }) {
  return (
    <div className="ingreso" data-prueba="pantalla-ingreso">
      <BarraVentana clase="winbar-ingreso" maximizada={maximizada} />
      <div className="ingreso-centro" data-arrastre>
        <PaginaIngreso />
      </div>
    </div>
  );
}

/** The launcher's update offer, signed in or not; its install waits for the games to close. */
function Actualizacion() {
  const estado = usarActualizacion();
  const enCurso = usarAlmacen(juegosEnCurso.subscribe, juegosEnCurso.running);
  return <PanelActualizacion a={actualizacionLauncher} estado={estado} juegosAbiertos={enCurso.size > 0} />;
}

/** The main window's root: the app box with the signed-in frame or the sign-in place. */
export function RaizPrincipal() {
  const sesion = usarSesion();
  const maximizada = usarMaximizada();
  const t = usarTextos();
  const navidad = usarNavidad();
  const reintentar = { texto: t.retry, accion: () => {} };
  return (
    <div className={`frame${maximizada ? " maximizada" : ""}`} data-prueba="marco-ventana">
      <div className={`app${sesion ? "" : " app-auth"}${navidad.activo ? " navidad" : ""}`} data-prueba="app">
        <NieveNavidad />
        <LimiteError
          area={sesion ? t.window : t.signIn}
          volver={reintentar}
          reinicio={sesion?.user.id}
          cabecera={<BarraVentana maximizada={maximizada} />}
        >
          {sesion ? <MarcoSesion key={sesion.user.id} sesion={sesion} /> : <LugarIngreso maximizada={maximizada} />}
        </LimiteError>
      </div>
      {!maximizada && <BordesVentana />}
      <GuardaSalida />
      <VistaAvisos />
      <LimiteError area={t.launcherUpdateArea} volver={reintentar}>
        <Actualizacion />
      </LimiteError>
    </div>
  );
}
