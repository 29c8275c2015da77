// A group as its owner sees it on screen, in both languages and at both window sizes: the new-group dialog, the
// group window and its info dialog, each walked by the keyboard, and the add form when every friend is a member.
import { describe, expect, it } from "vitest";
import { capturar, esperarQue, fallasVista, pulsar, recorrerFoco, texto } from "../entorno";
import { usarEntornoJuegos } from "../juegos/entorno";
import { dosAmigos, PANTALLAS } from "./ventanas";

const entorno = usarEntornoJuegos();
const sel = (prueba: string) => `[data-prueba="${prueba}"]`;

describe("a group on screen", () => {
  it.each(PANTALLAS)(
    "in %s at %ix%i",
    async (idioma, ancho, alto) => {
      const [ana, beto] = await dosAmigos(entorno, { idioma, ancho, alto }, { idioma });
      const { p } = ana;
      const nombre = (v: typeof beto) => v.email.split("@")[0];
      await p.bringToFront();
      await pulsar(p, "pestana-grupos");
      await pulsar(p, "nuevo-grupo");
      await p.type(sel("nombre-grupo"), "Equipo");
      await pulsar(p, `elegir-${beto.usuarioId}`);
      // The keyboard's walks are judged at the end, after what each screen shows.
      const dialogo = await recorrerFoco(p, sel("nombre-grupo"), 4);
      await capturar(p, `grupo-nuevo-foco-${idioma}-${ancho}x${alto}`);
      // One size of button in the row of actions: Create as tall as Cancel, its lettering as large.
      const tamanos = await p.$eval(sel("crear-grupo"), (b) =>
        [...b.parentElement!.querySelectorAll("button")].map((x) => {
          const r = x.getBoundingClientRect();
          return `${Math.round(r.height)}px ${getComputedStyle(x).fontSize}`;
        }),
      );
      expect(new Set(tamanos).size, tamanos.join(" / ")).toBe(1);
      await pulsar(p, "crear-grupo");
      const [grupo] = await esperarQue(
        () => entorno.plataforma.control.gruposDe(ana.email),
        (g) => g.length > 0,
      );
      // No room for the window beside the friends panel: its tab brings it.
      if (ancho <= 980) await pulsar(p, `pestana-chat-g:${grupo.id}`);
      await p.waitForSelector(sel(`ventana-grupo-${grupo.id}`));
      const ventana = await recorrerFoco(p, sel("compositor-texto"), 3);
      await capturar(p, `grupo-ventana-foco-${idioma}-${ancho}x${alto}`);

      await pulsar(p, "grupo-info");
      await esperarQue(
        () => texto(p, sel("grupo-cupo")),
        (t) => t.startsWith("2 "),
      );
      // Beto is the one friend and already in: the form says so and offers nothing to press.
      await pulsar(p, "grupo-agregar");
      expect(await texto(p, sel("grupo-forma-agregar"))).toBe(
        idioma === "es" ? "No hay amigos para agregar." : "No friends to add.",
      );
      expect(await p.$(sel("agregar-elegidos"))).toBeNull();
      await capturar(p, `grupo-info-${idioma}-${ancho}x${alto}`);
      expect(await fallasVista(p, sel("dialogo"))).toEqual([]);
      // The member's "…" is named in the window's language.
      const menu = `${sel(`miembro-${beto.usuarioId}`)} ${sel("miembro-menu")}`;
      expect(await p.$eval(menu, (b) => b.getAttribute("title"))).toBe(
        idioma === "es" ? `Opciones de ${nombre(beto)}` : `Options for ${nombre(beto)}`,
      );
      const info = await recorrerFoco(p, sel("grupo-agregar"), 8);
      expect([...dialogo.sinAnillo, ...ventana.sinAnillo, ...info.sinAnillo]).toEqual([]);
      expect(dialogo.vistos).toEqual(
        expect.arrayContaining(["nombre-grupo", `elegir-${beto.usuarioId}`, "crear-grupo"]),
      );
      expect(ventana.vistos).toContain("compositor-texto");
      expect(info.vistos).toEqual(expect.arrayContaining(["grupo-agregar", "miembro-menu"]));
    },
    90_000,
  );
});
