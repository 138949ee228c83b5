const users = new Map();

export async function findUserByEmail(email) {
  return users.get(email) ?? null;
}
