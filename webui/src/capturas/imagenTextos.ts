// The image laid over a vertical export: the game's name on top and the footer at the bottom, each over a
// dark shade, on a transparent 1080 x 1920 picture.
import { tamanoAjustado } from "./estadoEditorVertical";

const ANCHO = 1080;
const ALTO = 1920;

export async function imagenTextos(nombre: string, pie: string): Promise<string> {
  // A font that does not arrive leaves its fallbacks: the image is still drawn.
  await Promise.all(["700 76px 'Rajdhani'", "600 38px 'Inter'"].map((f) => document.fonts.load(f).catch(() => [])));
  const lienzo = document.createElement("canvas");
  lienzo.width = ANCHO;
  lienzo.height = ALTO;
  const c = lienzo.getContext("2d");
  if (!c) throw new Error("canvas 2d");

  const arriba = c.createLinearGradient(0, 0, 0, 380);
  arriba.addColorStop(0, "rgba(0,0,0,0.55)");
  arriba.addColorStop(1, "rgba(0,0,0,0)");
  c.fillStyle = arriba;
  c.fillRect(0, 0, ANCHO, 380);
  const abajo = c.createLinearGradient(0, 1400, 0, ALTO);
  abajo.addColorStop(0, "rgba(0,0,0,0)");
  abajo.addColorStop(1, "rgba(0,0,0,0.6)");
  c.fillStyle = abajo;
  c.fillRect(0, 1400, ANCHO, 520);

  c.textAlign = "center";
  c.textBaseline = "middle";
  c.shadowColor = "rgba(0,0,0,0.75)";
  c.shadowBlur = 14;

  const escribir = (texto: string, y: number, peso: number, familia: string, inicio: number, limite: number) => {
    const fuente = (px: number) => `${peso} ${px}px ${familia}`;
    const px = tamanoAjustado(
      (p) => {
        c.font = fuente(p);
        return c.measureText(texto).width;
      },
      inicio,
      limite,
    );
    c.font = fuente(px);
    c.fillText(texto, ANCHO / 2, y);
  };
  c.fillStyle = "#ffffff";
  escribir(nombre, 210, 700, "'Rajdhani', 'Exo 2', sans-serif", 84, 960);
  c.fillStyle = "rgba(255,255,255,0.92)";
  escribir(pie, 1560, 600, "'Inter', system-ui, sans-serif", 38, 980);

  return lienzo.toDataURL("image/png");
}
