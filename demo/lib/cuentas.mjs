// Accounts: sign-in with two-step verification and trusted devices, registration, password reset,
// token renewal, sign-out, the user record and the coin balance.
import { randomBytes, randomInt } from "node:crypto";
import { ErrorHttp, texto } from "./http.mjs";
import { totpValido } from "./totp.mjs";
import { huella } from "./estado.mjs";

const DIEZ_MINUTOS = 10 * 60_000;
const TREINTA_DIAS = 30 * 24 * 60 * 60_000;
const CODIGO_PANEL_MS = 60_000;
const USUARIO = /^[a-zA-Z0-9_]{3,32}$/;
const CORREO = /^\S+@\S+\.\S+$/;

// The signed-in user of a request, from its bearer token.
export function autenticado(estado, pedido) {
  const cabecera = pedido.cabeceras.authorization ?? "";
  const usuario = cabecera.startsWith("Bearer ") ? estado.usuarioDeToken(cabecera.slice(7)) : null;
  if (!usuario) throw new ErrorHttp(401, "no_autorizado", "La sesión no es válida o venció.");
  return usuario;
}

function ocultarCorreo(email) {
  const [nombre, dominio] = email.split("@");
  return `${nombre.slice(0, 1)}***@${dominio}`;
}

function formatoMonedas(n) {
  return `${n.toLocaleString("es-AR")} VC`;
}

export function registrarCuentas(enrutador, estado) {
  const { ruta } = enrutador;

  ruta("GET", "/health", () => {
    if (estado.saludMala) return { status: 503, cuerpo: { ok: false } };
    return { ok: true };
  });

  ruta("POST", "/auth/login", ({ cuerpo }) => {
    const usuario = estado.usuarioPorEmail(cuerpo.email);
    if (!usuario || !estado.claveCorrecta(usuario, cuerpo.password ?? "")) {
      throw new ErrorHttp(401, "credenciales", "El correo o la contraseña no son correctos.");
    }
    const dispositivoId = String(cuerpo.dispositivoId ?? "");
    const dispositivo = String(cuerpo.dispositivo ?? "");
    if (usuario.secretoTotp && !estado.confianzaValida(cuerpo.confianza, usuario, dispositivoId)) {
      const desafio = randomBytes(12).toString("hex");
      estado.desafios.set(desafio, {
        usuarioId: usuario.id,
        dispositivoId,
        dispositivo,
        codigoEmail: null,
        vence: estado.ahora() + DIEZ_MINUTOS,
        intentos: 0,
      });
      throw new ErrorHttp(403, "requiere_2fa", "Falta la verificación en dos pasos.", { desafio });
    }
    estado.registrarInicio(usuario, dispositivo, usuario.secretoTotp ? "confianza" : "contrasena");
    return estado.emitirSesion(usuario);
  });

  function desafioVigente(id) {
    const desafio = estado.desafios.get(String(id ?? ""));
    if (!desafio || desafio.vence <= estado.ahora() || desafio.intentos >= 5) {
      throw new ErrorHttp(400, "desafio_vencido", "La verificación venció: volvé a ingresar.");
    }
    return desafio;
  }

  ruta("POST", "/auth/2fa/verificar", ({ cuerpo }) => {
    const desafio = desafioVigente(cuerpo.desafio);
    const usuario = estado.usuarios.get(desafio.usuarioId);
    const ahora = estado.ahora();
    let bueno = false;
    let metodo = "totp";
    if (typeof cuerpo.codigo === "string") bueno = totpValido(usuario.secretoTotp, cuerpo.codigo, ahora);
    else if (typeof cuerpo.codigoEmail === "string") {
      metodo = "email";
      bueno = desafio.codigoEmail !== null && cuerpo.codigoEmail === desafio.codigoEmail;
    } else if (typeof cuerpo.recuperacion === "string") {
      metodo = "recuperacion";
      const codigo = cuerpo.recuperacion.trim().toUpperCase();
      bueno = usuario.recuperacion.delete(codigo);
    }
    if (!bueno) {
      desafio.intentos += 1;
      throw new ErrorHttp(401, "codigo_invalido", "El código no es correcto.");
    }
    estado.desafios.delete(String(cuerpo.desafio));
    estado.registrarInicio(usuario, desafio.dispositivo, metodo);
    const sesion = estado.emitirSesion(usuario);
    if (cuerpo.confiar !== true) return sesion;
    const confianza = randomBytes(32).toString("hex");
    estado.confianza.set(huella(confianza), {
      id: randomBytes(8).toString("hex"),
      usuarioId: usuario.id,
      dispositivoId: desafio.dispositivoId,
      nombre: desafio.dispositivo,
      vence: ahora + TREINTA_DIAS,
    });
    return { ...sesion, confianza };
  });

  ruta("POST", "/auth/2fa/codigo-email", ({ cuerpo }) => {
    const desafio = desafioVigente(cuerpo.desafio);
    const usuario = estado.usuarios.get(desafio.usuarioId);
    desafio.codigoEmail = String(randomInt(0, 1_000_000)).padStart(6, "0");
    estado.enviarCorreo(usuario.email, "Tu código de Velquora Games", `Tu código es ${desafio.codigoEmail}.`, {
      codigo: desafio.codigoEmail,
    });
    return { message: `Te mandamos un código a ${ocultarCorreo(usuario.email)}.` };
  });

  ruta("POST", "/auth/register", ({ cuerpo }) => {
    const username = texto(cuerpo.username, "username").trim();
    const email = texto(cuerpo.email, "email").trim().toLowerCase();
    const password = texto(cuerpo.password, "password");
    if (!USUARIO.test(username)) throw new ErrorHttp(400, "usuario_invalido", "El usuario no es válido.");
    if (!CORREO.test(email)) throw new ErrorHttp(400, "correo_invalido", "El correo no es válido.");
    if (password.length < 8) throw new ErrorHttp(400, "clave_corta", "La contraseña es demasiado corta.");
    if (cuerpo.acceptTerms !== true) throw new ErrorHttp(400, "terminos", "Hay que aceptar los términos.");
    if (estado.usuarioPorEmail(email)) throw new ErrorHttp(409, "correo_en_uso", "Ya hay una cuenta con ese correo.");
    for (const u of estado.usuarios.values()) {
      if (u.username.toLowerCase() === username.toLowerCase()) {
        throw new ErrorHttp(409, "usuario_en_uso", "Ese nombre de usuario ya está en uso.");
      }
    }
    const usuario = estado.crearUsuario({ username, email, password, emailVerified: false });
    estado.enviarCorreo(email, "Confirmá tu correo", "Abrí el link para confirmar tu cuenta.");
    return estado.emitirSesion(usuario);
  });

  ruta("POST", "/auth/forgot-password", ({ cuerpo }) => {
    const usuario = estado.usuarioPorEmail(cuerpo.email);
    if (usuario) estado.enviarCorreo(usuario.email, "Elegí una nueva contraseña", "El link vence en 30 minutos.");
    return { message: "Si el correo tiene una cuenta, te mandamos un link para elegir una nueva contraseña." };
  });

  ruta("POST", "/auth/resend-verification", (pedido) => {
    const usuario = autenticado(estado, pedido);
    estado.enviarCorreo(usuario.email, "Confirmá tu correo", "Abrí el link para confirmar tu cuenta.");
    return { message: `Te mandamos otro correo de confirmación a ${ocultarCorreo(usuario.email)}.` };
  });

  ruta("POST", "/auth/refresh", ({ cuerpo }) => {
    const viejo = String(cuerpo.refreshToken ?? "");
    const datos = estado.sesionDeRefresh(viejo);
    if (!datos || datos.vence <= estado.ahora()) throw new ErrorHttp(401, "refresh_invalido", "La sesión venció.");
    const usuario = estado.usuarios.get(datos.usuarioId);
    estado.revocarRefresh(viejo);
    return estado.emitirSesion(usuario);
  });

  ruta("POST", "/auth/logout", ({ cuerpo }) => {
    estado.revocarRefresh(String(cuerpo.refreshToken ?? ""));
  });

  ruta("GET", "/me", (pedido) => estado.publico(autenticado(estado, pedido)));

  // A one-time code the portal's window trades for a session of its own; only for the portal's roles.
  ruta("POST", "/auth/panel/codigo", (pedido) => {
    const usuario = autenticado(estado, pedido);
    if (usuario.role !== "admin" && usuario.role !== "dev") {
      throw new ErrorHttp(403, "sin_permiso", "Tu cuenta no tiene acceso al portal.");
    }
    const codigo = randomBytes(24).toString("base64url");
    estado.codigosPanel.set(codigo, { usuarioId: usuario.id, vence: estado.ahora() + CODIGO_PANEL_MS });
    return { codigo };
  });

  ruta("DELETE", "/me", (pedido) => {
    const usuario = autenticado(estado, pedido);
    if (!estado.claveCorrecta(usuario, pedido.cuerpo.password ?? "")) {
      throw new ErrorHttp(403, "clave_incorrecta", "La contraseña no es correcta.");
    }
    estado.borrarUsuario(usuario);
  });

  ruta("GET", "/coins", (pedido) => {
    const { compradas, regalo } = autenticado(estado, pedido).monedas;
    const total = compradas + regalo;
    return { saldo: { total, compradas, regalo, texto: formatoMonedas(total) } };
  });
}
