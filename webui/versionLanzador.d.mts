export function versionLanzador(): string;
