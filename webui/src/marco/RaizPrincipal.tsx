import { usarSesion } from "../cuenta/fuenteSesion";
import { BarraVentana } from "../ui/BarraVentana";
import { Marca } from "../ui/Marca";
import { VistaAvisos } from "../ui/VistaAvisos";
import { BordesVentana } from "./BordesVentana";
import { GuardaSalida } from "./GuardaSalida";
import { MarcoSesion } from "./MarcoSesion";
import { usarMaximizada } from "./ventana";

/** Where the sign-in pages go: only the brand and the window's own controls. */
function LugarIngreso({ maximizada }: { maximizada: boolean }) {
  return (
    <div className="ingreso">
      <BarraVentana clase="winbar-ingreso" maximizada={maximizada} />
      <div className="ingreso-centro" data-arrastre>
        <Marca />
      </div>
    </div>
  );
}

/** The main window's root: the app box with the signed-in frame or the sign-in place. */
export function RaizPrincipal() {
  const sesion = usarSesion();
  const maximizada = usarMaximizada();
  return (
    <div className={`frame${maximizada ? " maximizada" : ""}`}>
      <div className={`app${sesion ? "" : " app-auth"}`}>
        {sesion ? <MarcoSesion key={sesion.user.id} sesion={sesion} /> : <LugarIngreso maximizada={maximizada} />}
      </div>
      {!maximizada && <BordesVentana />}
      <GuardaSalida />
      <VistaAvisos />
    </div>
  );
}
