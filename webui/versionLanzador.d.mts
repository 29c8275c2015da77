export function versionLanzador(): string;
export function fechaCompilacion(): string;
