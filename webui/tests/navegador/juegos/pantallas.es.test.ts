// The screens in Spanish: the walk is in pantallas.ts.
import { recorrerPantallas } from "./pantallas";

recorrerPantallas("es");
