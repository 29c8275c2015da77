// The account area's string table.
import type { TablaTextos } from "../textos/app";
import type { TablaIdiomas } from "../textos/idioma";

const es = {
  motivoSinPase: "Para usar el modo sin conexión, conectate a Internet una vez con esta cuenta.",
  motivoVencido: "Pasaron 30 días sin conexión: conectate a Internet una vez para renovar el modo sin conexión.",
  motivoReloj: "La fecha de la PC volvió atrás: conectate a Internet una vez para seguir.",
  motivoSinClave: "Esta versión del launcher no tiene modo sin conexión: conectate a Internet.",
  motivoOtroUsuario: "El modo sin conexión es de otra cuenta: conectate a Internet una vez con esta.",
  motivoInvalido: "El permiso para jugar sin conexión no es válido: conectate a Internet una vez.",
  respuestaInvalida: "Velquora Games mandó una respuesta que no se pudo leer. Probá de nuevo en un rato.",
  codeFromApp:
    "Abrí tu app de autenticación (Velquora Games, Google Authenticator, Microsoft Authenticator o Authy) y escribí el código de 6 dígitos.",
  codeFromEmail: "Escribí el código de 6 dígitos que te mandamos por email.",
  codeFromRecovery: "Escribí uno de tus códigos de recuperación (cada uno sirve una sola vez).",
  twoStepVerification: "Verificación en dos pasos",
  recoveryCode: "Código de recuperación",
  code: "Código",
  trustPc30Days: "Confiar en esta PC durante 30 días",
  verify: "Verificar",
  useAppCode: "Usar el código de la app",
  useRecoveryCode: "Usar un código de recuperación",
  emailMeCode: "Mandame un código por email",
  back: "Volver",
  offlineMode: "Modo sin conexión",
  offlineModeHint:
    "Solo los juegos instalados, en sus modos locales. Los logros y las horas se guardan y se suman al volver Internet.",
  validMoreDays: "Vale {dias} día(s) más.",
  connecting: "Conectando…",
  goOnline: "Volver a conectarse",
  retry: "Reintentar",
  noConnection: "Sin conexión",
  signOut: "Cerrar sesión",
  enterEmailPassword: "Completá el correo y la contraseña.",
  usernameInvalid: "El usuario debe tener de 3 a 32 letras, números o _.",
  emailInvalid: "El correo no es válido.",
  passwordTooShort: "La contraseña debe tener al menos 8 caracteres.",
  mustAcceptTerms: "Para crear la cuenta tenés que aceptar los Términos de uso y la Política de privacidad.",
  enterAccountEmail: "Escribí el correo de tu cuenta.",
  enterPassword: "Escribí tu contraseña.",
  offlineNeedsInternet: "Modo sin conexión: esto necesita Internet.",
  serverUnreachable: "No hay conexión con el servidor de Velquora Games.",
  sessionExpired: "La sesión venció; volvé a ingresar.",
  sessionNotSaved: "Esta sesión no se va a recordar",
  sessionNotSavedHint:
    "El llavero del sistema no entregó la clave para guardarla: la próxima vez que abras el launcher vas a tener que volver a ingresar.",
  keyringWaiting: "Esperando al llavero…",
};

export type ClaveTextoCuenta = keyof typeof es;

const en: TablaTextos<ClaveTextoCuenta> = {
  motivoSinPase: "To use offline mode, connect to the Internet once with this account.",
  motivoVencido: "30 days have passed offline: connect to the Internet once to renew offline mode.",
  motivoReloj: "The PC's date went back: connect to the Internet once to continue.",
  motivoSinClave: "This launcher version has no offline mode: connect to the Internet.",
  motivoOtroUsuario: "Offline mode belongs to another account: connect to the Internet once with this one.",
  motivoInvalido: "The offline permission is not valid: connect to the Internet once.",
  respuestaInvalida: "Velquora Games sent an answer that could not be read. Try again in a while.",
  codeFromApp:
    "Open your authenticator app (Velquora Games, Google Authenticator, Microsoft Authenticator or Authy) and enter the 6-digit code.",
  codeFromEmail: "Enter the 6-digit code we emailed you.",
  codeFromRecovery: "Enter one of your recovery codes (each one works only once).",
  twoStepVerification: "Two-step verification",
  recoveryCode: "Recovery code",
  code: "Code",
  trustPc30Days: "Trust this PC for 30 days",
  verify: "Verify",
  useAppCode: "Use the app code",
  useRecoveryCode: "Use a recovery code",
  emailMeCode: "Email me a code",
  back: "Back",
  offlineMode: "Offline mode",
  offlineModeHint:
    "Installed games, local modes only. Achievements and play time are saved and added when you are back online.",
  validMoreDays: "Valid for {dias} more day(s).",
  connecting: "Connecting…",
  goOnline: "Go online",
  retry: "Retry",
  noConnection: "No connection",
  signOut: "Sign out",
  enterEmailPassword: "Enter your email and password.",
  usernameInvalid: "The username must have 3 to 32 letters, numbers or _.",
  emailInvalid: "The email is not valid.",
  passwordTooShort: "The password must have at least 8 characters.",
  mustAcceptTerms: "To create the account you must accept the Terms of use and the Privacy policy.",
  enterAccountEmail: "Enter your account email.",
  enterPassword: "Enter your password.",
  offlineNeedsInternet: "Offline mode: this needs an Internet connection.",
  serverUnreachable: "Cannot reach the Velquora Games server.",
  sessionExpired: "Your session expired; sign in again.",
  sessionNotSaved: "This session will not be remembered",
  sessionNotSavedHint:
    "The system keyring did not hand over the key to save it: next time you open the launcher you will have to sign in again.",
  keyringWaiting: "Waiting for the keyring…",
};

export const textosCuenta: TablaIdiomas<ClaveTextoCuenta> = { es, en };
