// The phone block's QR code, loaded apart from the page: the encoder is only needed there.
import QRCode from "qrcode";
import { useMemo } from "react";
import "./juegos.css";

/** Drawn as SVG squares, dark on white, with a margin of one square and error correction M. */
export function CodigoQr({ texto, tam = 132 }: { texto: string; tam?: number }) {
  const camino = useMemo(() => {
    const { modules } = QRCode.create(texto, { errorCorrectionLevel: "M" });
    let d = "";
    for (let y = 0; y < modules.size; y++)
      for (let x = 0; x < modules.size; x++) if (modules.get(y, x)) d += `M${x + 1} ${y + 1}h1v1h-1z`;
    return { d, lado: modules.size + 2 };
  }, [texto]);
  return (
    <svg
      className="codigo-qr"
      data-prueba="codigo-qr"
      width={tam}
      height={tam}
      viewBox={`0 0 ${camino.lado} ${camino.lado}`}
      shapeRendering="crispEdges"
    >
      <rect width={camino.lado} height={camino.lado} fill="#ffffff" />
      <path d={camino.d} fill="#0b1220" />
    </svg>
  );
}
