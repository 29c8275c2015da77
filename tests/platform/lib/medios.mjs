// The public gallery of uploaded captures and clips: pages, likes, comments, reports, removal.
export function registrarMedios(_enrutador, _estado, _comunidad, _relaciones) {
  return { control: {} };
}
