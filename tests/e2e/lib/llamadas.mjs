// Calls between launchers on the local platform: accounts made friends, each signed in on a launcher of its own, and
// one calling the other.
import { entrar, esperar, iniciar, pulsar, sel } from "./app.mjs";

// The engine's fake devices, used without its fake prompt, so each request goes through the shell's answer.
export const DISPOSITIVOS_FALSOS = { QTWEBENGINE_CHROMIUM_FLAGS: "--use-fake-device-for-media-stream" };

/** The accounts, made friends; answers their users. */
export function amigos(plataforma, cuentas) {
  const usuarios = cuentas.map((c) => plataforma.control.crearUsuario(c).usuario);
  plataforma.control.hacerAmigos(cuentas[0].email, cuentas[1].email);
  return usuarios;
}

/** One launcher per account, each with its own extra environment, signed in and heard by the platform. Each is
 * added to `apps` as soon as it runs, so the caller closes what did start. */
export async function entrarTodos(plataforma, cuentas, entornos, apps) {
  for (const [i, c] of cuentas.entries()) {
    const otra = await iniciar({
      entorno: { VELQUORA_SERVICIOS: JSON.stringify(plataforma.direcciones), ...entornos[i] },
    });
    apps.push(otra);
    await entrar(otra.pagina, c.email, c.password);
    await esperar(() => plataforma.control.conexiones(c.email).some((x) => x.abierta && x.autenticada), 30000);
  }
}

/** The first calls the second from its friends list, the second answers, and each sees the other connected. */
export async function llamarYAtender(plataforma, [pa, a], [pb, b]) {
  await pulsar(pa, "boton-amigos");
  await pulsar(pa, `amigo-${b.id}`);
  await pulsar(pa, "boton-llamar");
  const llamada = await esperar(() => plataforma.control.llamadas()[0]);
  await pulsar(pb, `llamada-atender-${llamada.id}`, 30000);
  await pa.waitForSelector(`${sel(`persona-${b.id}`)}:not(.conectando)`, { timeout: 30000 });
  await pb.waitForSelector(`${sel(`persona-${a.id}`)}:not(.conectando)`, { timeout: 30000 });
}
