// The forums: the platform's and each game's, threads, replies, helpful marks, moderation, reports, unread replies.
export function registrarForos(_enrutador, _estado, _comunidad, _relaciones) {
  return { control: {} };
}
