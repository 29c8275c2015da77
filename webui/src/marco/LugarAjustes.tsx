// The settings page with the cards other areas lend it.
import { capturasLocales } from "../capturas/servicios";
import { PaginaAjustes } from "../ajustes/PaginaAjustes";
import { CodigoQr } from "../juegos/comun/CodigoQr";
import { InsigniaEdad } from "../juegos/comun/clasificacion";
import { pedidosCelular } from "../juegos/servicios";
import { textoError } from "../nucleo/puente";
import { usarAlmacen } from "../nucleo/usarAlmacen";
import { TarjetaCapturas, TarjetaEnElJuego, usarGuardadoAtajos } from "../overlay/TarjetasAtajos";
import { avisar } from "../ui/avisos";
import { RedesSociales } from "../ui/RedesSociales";
import { integracionBandeja } from "./integracionBandeja";
import { TarjetaPrivacidad } from "../comunidad/amigos/TarjetaPrivacidad";
import { galeriaAvatares } from "../comunidad/servicios";

const insigniaEdad = (edad: number) => (
  <InsigniaEdad rating={{ edad, descriptores: [], avisos: [], enRevision: false }} tam={30} />
);

export function LugarAjustes() {
  const sincronizar = integracionBandeja.sincronizarPreferencias;
  const guardado = usarGuardadoAtajos(sincronizar);
  const vinculados = usarAlmacen(pedidosCelular.subscribeCelulares, pedidosCelular.celulares);
  return (
    <PaginaAjustes
      sincronizar={sincronizar}
      abrirAvatar={galeriaAvatares.abrir}
      celulares={{ vinculados, quitar: pedidosCelular.quitar }}
      insigniaEdad={insigniaEdad}
      qr={(texto) => <CodigoQr texto={texto} tam={160} />}
      amigosChat={<TarjetaPrivacidad />}
      redes={<RedesSociales />}
      enJuego={<TarjetaEnElJuego guardado={guardado} sincronizar={sincronizar} />}
      capturas={
        <TarjetaCapturas
          guardado={guardado}
          sincronizar={sincronizar}
          abrirCarpeta={() => void capturasLocales.abrirCarpeta().catch((e: unknown) => avisar(textoError(e)))}
        />
      }
    />
  );
}
