// Prisma schema: models, enums and the data source. Its grammar is small and line-shaped,
// so it is read line by line rather than with a parser of its own.
import { addSymbol } from './facts.js';

const PROVIDERS = { postgresql: 'PostgreSQL', postgres: 'PostgreSQL', mysql: 'MySQL', sqlite: 'SQLite', mongodb: 'MongoDB', cockroachdb: 'CockroachDB', sqlserver: 'SQL Server' };

export function extractPrisma(source, facts, budget) {
  let block = null;
  source.split(/\r?\n/).forEach((text, index) => {
    budget.step();
    const line = index + 1;
    const opening = text.match(/^\s*(model|enum|view|type|datasource|generator)\s+([A-Za-z_][A-Za-z0-9_]*)\s*\{/);
    if (opening) {
      const [, keyword, name] = opening;
      block = keyword;
      if (keyword === 'model' || keyword === 'view') {
        addSymbol(facts, name, 'model', line);
        facts.models.push([name, `Prisma model ${name}`, line]);
      } else if (keyword === 'enum' || keyword === 'type') {
        addSymbol(facts, name, keyword, line);
      }
      return;
    }
    if (/^\s*\}/.test(text)) {
      block = null;
      return;
    }
    const provider = block === 'datasource' && text.match(/^\s*provider\s*=\s*"([^"]+)"/);
    if (provider && PROVIDERS[provider[1]]) facts.dataStores.push([PROVIDERS[provider[1]], line]);
  });
}
