// The phone requests' string table, over the games area's shared one.
import type { TablaTextos } from "../../textos/app";
import type { TablaIdiomas } from "../../textos/idioma";
import { conComunes, type ClaveTextoJuegos } from "../comun/textosJuegos";

const es = {
  unknownPhoneAction: "Acción desconocida: {accion}.",
  phoneRequestTitle: "Pedido desde tu celular",
  phoneTrustNotification: "¿Confiar en tu celular {nombre} para instalar juegos? Abrí Velquora para contestar.",
  phoneConfirmNotification: "¿Instalar {title} en esta PC? Abrí Velquora para confirmarlo.",
  trustPhoneTitle: "¿Confiar en este celular para instalar juegos?",
  trustPhoneText: "{nombre} quiere instalar {title}{size} en esta PC.",
  trustPhoneHint:
    "Si confiás, desde ahora ese celular instala juegos en esta PC sin preguntar (podés cambiarlo o quitarlo en Ajustes → Instalaciones desde el celular). Si no fuiste vos, tocá Rechazar y cambiá tu contraseña.",
  decline: "Rechazar",
  trust: "Confiar",
  confirmPhoneText: "¿Instalar {title}{jam}{size} en esta PC?",
  jamVersionSuffix: " (versión de la jam)",
  confirmPhoneHint:
    "Lo pidió la app de Velquora Games con tu cuenta. Si no fuiste vos, tocá No y cambiá tu contraseña.",
  installingTitle: "Instalando {titulo}",
  requestedFromPhone: "pedido desde tu celular {celular}",
};

export type ClaveTextoCelular = ClaveTextoJuegos | keyof typeof es;

const en: TablaTextos<keyof typeof es> = {
  unknownPhoneAction: "Unknown action: {accion}.",
  phoneRequestTitle: "Request from your phone",
  phoneTrustNotification: "Trust your phone {nombre} to install games? Open Velquora to answer.",
  phoneConfirmNotification: "Install {title} on this PC? Open Velquora to confirm.",
  trustPhoneTitle: "Trust this phone to install games?",
  trustPhoneText: "{nombre} wants to install {title}{size} on this PC.",
  trustPhoneHint:
    "If you trust it, from now on that phone installs games on this PC without asking (change it or remove it in Settings → Installs from your phone). If it wasn't you, choose Decline and change your password.",
  decline: "Decline",
  trust: "Trust",
  confirmPhoneText: "Install {title}{jam}{size} on this PC?",
  jamVersionSuffix: " (jam version)",
  confirmPhoneHint:
    "The Velquora Games app asked for it with your account. If it wasn't you, choose No and change your password.",
  installingTitle: "Installing {titulo}",
  requestedFromPhone: "requested from your phone {celular}",
};

export const textosCelular: TablaIdiomas<ClaveTextoCelular> = conComunes({ es, en });
