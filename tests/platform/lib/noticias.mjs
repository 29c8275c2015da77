// News stories with their likes, comments and comment reports.
export function registrarNoticias(
  _enrutador,
  _estado,
  _comunidad,
  _relaciones,
) {
  return { control: {} };
}
