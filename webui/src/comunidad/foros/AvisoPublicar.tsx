// Why the reader may not post here, from the forum's `publicar`; nothing for any other value.
import { usarForos } from "./usarForos";

export function AvisoPublicar({ publicar }: { publicar: string }) {
  const { t } = usarForos();
  if (publicar === "email_sin_verificar")
    return (
      <p className="fo-aviso" data-prueba="aviso-publicar">
        {t.needVerify}
      </p>
    );
  if (publicar === "suspendido")
    return (
      <p className="fo-aviso fo-error" data-prueba="aviso-publicar">
        {t.suspended}
      </p>
    );
  return null;
}
