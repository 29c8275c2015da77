// Previous, "page / pages", next: shown only when there is more than one page.
import { ArrowLeft, ArrowRight } from "lucide-react";
import { usarForos } from "./usarForos";

export function Paginador({ pagina, paginas, ir }: { pagina: number; paginas: number; ir(pagina: number): void }) {
  const { t } = usarForos();
  if (paginas < 2) return null;
  return (
    <div className="fo-paginas" data-prueba="paginador">
      <button
        type="button"
        className="btn-secundario"
        disabled={pagina <= 1}
        data-prueba="pagina-anterior"
        onClick={() => ir(pagina - 1)}
      >
        <ArrowLeft size={14} /> {t.prev}
      </button>
      <span data-prueba="pagina-actual">
        {pagina} / {paginas}
      </span>
      <button
        type="button"
        className="btn-secundario"
        disabled={pagina >= paginas}
        data-prueba="pagina-siguiente"
        onClick={() => ir(pagina + 1)}
      >
        {t.next} <ArrowRight size={14} />
      </button>
    </div>
  );
}
