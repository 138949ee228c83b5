import express from 'express';
import { loginUser } from './auth/login.js';

const app = express();
app.use(express.json());

app.post('/api/login', async (req, res) => {
  const session = await loginUser(req.body.email, req.body.password);
  res.json(session);
});

app.listen(3000);
