// The December event: its window and advent calendar, asked without a sign-in.
export function registrarNavidad(_enrutador, _estado, _comunidad, _relaciones) {
  return { control: {} };
}
