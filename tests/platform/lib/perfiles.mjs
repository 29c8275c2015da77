// Players' public profiles and their pictures: the avatar gallery, the choice, the own uploaded picture.
export function registrarPerfiles(
  _enrutador,
  _estado,
  _comunidad,
  _relaciones,
) {
  return { control: {} };
}
