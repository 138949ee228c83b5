import { findUserByEmail } from '../db.js';

export async function loginUser(email, password) {
  const user = await findUserByEmail(email);
  if (!user || user.password !== password) throw new Error('Invalid credentials');
  return { userId: user.id };
}
