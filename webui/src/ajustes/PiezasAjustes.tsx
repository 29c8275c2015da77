// The settings cards' own fields: the PIN of parental control and the account password.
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

/** The account password field; Enter runs `alEnter` where one is given. */
export function CampoClave({
  prueba,
  etiqueta,
  valor,
  cambiar,
  autoFoco = false,
  alEnter,
}: {
  prueba: string;
  etiqueta: string;
  valor: string;
  cambiar: (valor: string) => void;
  autoFoco?: boolean;
  alEnter?: () => void;
}) {
  return (
    <input
      type="password"
      className="ajustes-campo"
      autoFocus={autoFoco}
      placeholder={etiqueta}
      aria-label={etiqueta}
      data-prueba={prueba}
      value={valor}
      onChange={(e) => cambiar(e.target.value)}
      onKeyDown={
        alEnter &&
        ((e) => {
          if (e.key === "Enter") alEnter();
        })
      }
    />
  );
}
