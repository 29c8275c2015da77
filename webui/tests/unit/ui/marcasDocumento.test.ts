import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { MARCAS, seguirMarcas } from "../../../src/ui/marcasDocumento";

const cambios = () => new Promise((listo) => setTimeout(listo, 0));
const marcas = () => [...document.documentElement.classList].filter((c) => c in MARCAS).sort();

describe("the marks on <html> that stand for what else is open", () => {
  let parar = () => {};
  afterEach(() => {
    parar();
    document.body.innerHTML = "";
  });

  it("follow the page as parts come and go, and leave with the watcher", async () => {
    document.body.innerHTML = '<main class="columna"><div class="pagina"></div></main>';
    parar = seguirMarcas();
    expect(marcas()).toEqual([]);

    document.querySelector(".pagina")!.insertAdjacentHTML("beforeend", '<div class="barra-sin-conexion"></div>');
    document.body.insertAdjacentHTML("beforeend", '<div class="menu-ctx"></div>');
    document.body.insertAdjacentHTML("beforeend", '<section class="ll-barra en-cabecera"></section>');
    document.body.insertAdjacentHTML("beforeend", '<div class="cv-franja en-overlay"></div>');
    await cambios();
    expect(marcas()).toEqual(["con-aviso-banner", "con-barra-llamada", "con-menu"]);
    // The chat strip counts in the main window only.
    document.body.insertAdjacentHTML("beforeend", '<div class="cv-franja" id="franja"></div>');
    await cambios();
    expect(marcas()).toEqual(["con-aviso-banner", "con-barra-llamada", "con-franja-chat", "con-menu"]);
    document.getElementById("franja")!.remove();

    // The call's floating bar (the overlay's) does not count; one of two menus closing leaves the mark while the
    // other stays.
    document.querySelector(".ll-barra")!.remove();
    document.body.insertAdjacentHTML("beforeend", '<section class="ll-barra"></section>');
    document.body.insertAdjacentHTML("beforeend", '<div class="ll-ajustes" id="segundo"></div>');
    await cambios();
    expect(marcas()).toEqual(["con-aviso-banner", "con-menu"]);
    document.getElementById("segundo")!.remove();
    await cambios();
    expect(marcas()).toEqual(["con-aviso-banner", "con-menu"]);
    document.querySelector(".menu-ctx")!.remove();
    document.body.insertAdjacentHTML("beforeend", '<div class="panel-campana"></div>');
    await cambios();
    expect(marcas()).toEqual(["con-aviso-banner", "con-panel-campana"]);

    parar();
    expect(marcas()).toEqual([]);
    document.body.insertAdjacentHTML("beforeend", '<div class="panel-amigos"></div>');
    await cambios();
    expect(marcas()).toEqual([]);
  });

  it("stand in for every :has() the stylesheets would need: the shell's engine has none", () => {
    const css = (carpeta: string): string[] =>
      readdirSync(carpeta, { withFileTypes: true }).flatMap((e) =>
        e.isDirectory() ? css(join(carpeta, e.name)) : e.name.endsWith(".css") ? [join(carpeta, e.name)] : [],
      );
    const conHas = css(join(import.meta.dirname, "../../../src")).filter((f) =>
      readFileSync(f, "utf8")
        .replace(/\/\*[\s\S]*?\*\//g, "")
        .includes(":has("),
    );
    expect(conHas).toEqual([]);
  });
});
