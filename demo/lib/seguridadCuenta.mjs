// Account security: two-step verification with an authenticator app and recovery codes, the trusted
// devices and the recent sign-ins.
import { autenticado } from "./cuentas.mjs";
import { codigoRecuperacion } from "./estado.mjs";
import { ErrorHttp } from "./http.mjs";
import { secretoNuevo, totpValido, uriTotp } from "./totp.mjs";

const DIEZ_MINUTOS = 10 * 60_000;

export function registrarSeguridadCuenta(enrutador, estado) {
  const { ruta } = enrutador;
  const pendientes = new Map(); // usuarioId -> {secreto, vence}

  const comprobarClave = (usuario, password) => {
    if (!estado.claveCorrecta(usuario, String(password ?? "")))
      throw new ErrorHttp(
        403,
        "clave_incorrecta",
        "La contraseña no es correcta.",
      );
  };
  const comprobarCodigo = (usuario, codigo) => {
    if (!totpValido(usuario.secretoTotp, String(codigo ?? ""), estado.ahora()))
      throw new ErrorHttp(401, "codigo_invalido", "El código no es correcto.");
  };
  const codigosNuevos = (usuario) => {
    usuario.recuperacion = new Set(
      Array.from({ length: 10 }, codigoRecuperacion),
    );
    return { codigosRecuperacion: [...usuario.recuperacion] };
  };
  const dispositivosDe = (usuario) =>
    [...estado.confianza.entries()].filter(
      ([, d]) => d.usuarioId === usuario.id && d.vence > estado.ahora(),
    );

  ruta("GET", "/cuenta/seguridad", (pedido) => {
    const usuario = autenticado(estado, pedido);
    return {
      disponible: usuario.emailVerified !== false,
      dosPasos: {
        activa: usuario.secretoTotp !== null,
        activadaEn: usuario.activadaEn,
        codigosRestantes: usuario.recuperacion.size,
      },
      dispositivosConfianza: dispositivosDe(usuario).map(([, d]) => ({
        id: d.id,
        nombre: d.nombre || "Velquora Launcher",
        pais: null,
        venceEn: new Date(d.vence).toISOString(),
      })),
      inicios: [...usuario.inicios].reverse().slice(0, 20),
    };
  });

  ruta("POST", "/cuenta/2fa/iniciar", (pedido) => {
    const usuario = autenticado(estado, pedido);
    comprobarClave(usuario, pedido.cuerpo.password);
    if (usuario.secretoTotp)
      throw new ErrorHttp(
        409,
        "ya_activa",
        "La verificación en dos pasos ya está activa.",
      );
    const secreto = secretoNuevo();
    pendientes.set(usuario.id, {
      secreto,
      vence: estado.ahora() + DIEZ_MINUTOS,
    });
    return { uri: uriTotp(secreto, usuario.email), secreto };
  });

  ruta("POST", "/cuenta/2fa/confirmar", (pedido) => {
    const usuario = autenticado(estado, pedido);
    const pendiente = pendientes.get(usuario.id);
    if (!pendiente || pendiente.vence <= estado.ahora())
      throw new ErrorHttp(400, "qr_vencido", "El QR venció: empezá de nuevo.");
    if (
      !totpValido(
        pendiente.secreto,
        String(pedido.cuerpo.codigo ?? ""),
        estado.ahora(),
      )
    )
      throw new ErrorHttp(401, "codigo_invalido", "El código no es correcto.");
    pendientes.delete(usuario.id);
    usuario.secretoTotp = pendiente.secreto;
    usuario.activadaEn = new Date(estado.ahora()).toISOString();
    return codigosNuevos(usuario);
  });

  ruta("POST", "/cuenta/2fa/codigos", (pedido) => {
    const usuario = autenticado(estado, pedido);
    comprobarClave(usuario, pedido.cuerpo.password);
    comprobarCodigo(usuario, pedido.cuerpo.codigo);
    return codigosNuevos(usuario);
  });

  ruta("POST", "/cuenta/2fa/desactivar", (pedido) => {
    const usuario = autenticado(estado, pedido);
    comprobarClave(usuario, pedido.cuerpo.password);
    if (typeof pedido.cuerpo.recuperacion === "string") {
      if (
        !usuario.recuperacion.delete(
          pedido.cuerpo.recuperacion.trim().toUpperCase(),
        )
      )
        throw new ErrorHttp(
          401,
          "codigo_invalido",
          "El código de recuperación no es correcto.",
        );
    } else comprobarCodigo(usuario, pedido.cuerpo.codigo);
    usuario.secretoTotp = null;
    usuario.activadaEn = null;
    usuario.recuperacion = new Set();
    for (const [token] of dispositivosDe(usuario))
      estado.confianza.delete(token);
  });

  const olvidar = (pedido, id) => {
    const usuario = autenticado(estado, pedido);
    for (const [token, d] of dispositivosDe(usuario))
      if (id === undefined || d.id === id) estado.confianza.delete(token);
  };
  ruta("DELETE", "/cuenta/dispositivos-confianza/:id", (pedido) =>
    olvidar(pedido, pedido.params.id),
  );
  ruta("DELETE", "/cuenta/dispositivos-confianza", (pedido) => olvidar(pedido));
}
