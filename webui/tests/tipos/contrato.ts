// Checked by the type check only: what the bridge contract must refuse to compile. An error that stops
// being raised fails the check (an unused @ts-expect-error is itself an error).
import { crearPuente } from "../../src/nucleo/puente";

const puente = crearPuente(undefined);

// @ts-expect-error a name the contract does not declare
void puente.invocar("nada");
// @ts-expect-error a missing argument
void puente.invocar("seguro_leer");
// @ts-expect-error an argument of the wrong type
void puente.invocar("seguro_leer", { nombre: 1 });
// @ts-expect-error an argument the command does not take
void puente.invocar("sistema_actual", { a: 1 });
// @ts-expect-error the answer's type comes from the contract
void puente.invocar("sistema_actual").then((v: number) => v);
// @ts-expect-error an undeclared event
void puente.escuchar("x", () => {});
// @ts-expect-error a payload of the wrong type
void puente.emitir("sesion-cambio", 1);
