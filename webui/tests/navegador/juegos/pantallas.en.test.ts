// The screens in English: the walk is in pantallas.ts.
import { recorrerPantallas } from "./pantallas";

recorrerPantallas("en");
