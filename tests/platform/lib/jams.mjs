// Community game jams: list, detail by phase, entries and votes.
export function registrarJams(_enrutador, _estado, _comunidad, _relaciones) {
  return { control: {} };
}
