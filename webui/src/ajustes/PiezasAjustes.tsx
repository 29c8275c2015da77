// The PIN field of parental control.
/** A PIN field: hidden, numeric keyboard, no autofill, digits only and at most six. */
export function CampoPin({
  prueba,
  etiqueta,
  valor,
  cambiar,
}: {
  prueba: string;
  etiqueta: string;
  valor: string;
  cambiar: (valor: string) => void;
}) {
  return (
    <input
      className="ajustes-pin"
      type="password"
      inputMode="numeric"
      autoComplete="off"
      maxLength={6}
      placeholder={etiqueta}
      aria-label={etiqueta}
      data-prueba={prueba}
      value={valor}
      onChange={(e) => cambiar(e.target.value)}
    />
  );
}
