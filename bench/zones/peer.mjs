// The cases of bench/zones.sh written with DuckDB's own node client
// (@duckdb/node-api, installed by scripts/setup.sh in build/peers/duckdb),
// as its users write them: results streamed chunk by chunk, selecting the
// columns the program reads, statements with parameters run one by one,
// DuckDB's settings left as the client leaves them. Prints what the Varno+
// program of the same name prints.
//
//   node peer.mjs NODE_MODULES_DIR CASE
import { createRequire } from 'node:module';
import path from 'node:path';

const [modules, which] = process.argv.slice(2);
const require = createRequire(path.join(path.resolve(modules), 'x.js'));
const { DuckDBInstance } = require('@duckdb/node-api');

const db = await DuckDBInstance.create(':memory:');
const conn = await db.connect();

async function table() {
  await conn.run(
    "create table clients as select i as id, 'nom' || ((i * 7919) % 1000003) as nom, ((i % 100) * 1.5)::DOUBLE as montant from range(1000000) t(i)");
  await conn.run('alter table clients add primary key (id)');
}

// Sums column `col` over the rows of sql, read as a stream.
async function walk(sql, col) {
  const result = await conn.stream(sql);
  let s = 0, n = 0;
  for await (const rows of result.yieldRows()) {
    for (const row of rows) {
      s += row[col];
      n += 1;
    }
  }
  console.log(`${n} ${s}`);
}

async function value(sql) {
  const reader = await conn.runAndReadAll(sql);
  return reader.getRows()[0];
}

switch (which) {
  case 'mise_en_place':
    await table();
    console.log(String((await value('select count(*) from clients'))[0]));
    break;
  case 'ordre_table':
    await table();
    await walk('select montant from clients order by id', 0);
    break;
  case 'ordre_nom':
    await table();
    await walk('select montant from clients order by nom, id', 0);
    break;
  case 'second_ordre': {
    await table();
    // A cursor in name order: the count, then the first row of the stream.
    const [count] = await value('select count(*) from clients');
    const result = await conn.stream('select * from clients order by nom, id');
    const chunk = await result.fetchChunk();
    console.log(`${count} ${chunk.getRows()[0][1]}`);
    break;
  }
  case 'filtre':
    // The program reads one field of each record: so does its twin.
    await table();
    await walk('select montant from clients where montant > 100 order by id', 0);
    break;
  case 'lire_csv': {
    await conn.run("create table clients as select * from read_csv('clients.csv')");
    const [count, sum] = await value('select count(*), sum(montant) from clients');
    console.log(`${count} ${sum}`);
    break;
  }
  case 'fils':
    // DuckDB's thread count as this client leaves it.
    console.log(String((await value("select current_setting('threads')"))[0]));
    break;
  case 'remplir': {
    await conn.run('create table clients(id integer primary key, nom varchar, montant double)');
    for (let i = 1; i <= 20000; ++i)
      await conn.run('insert into clients values ($1, $2, $3)', [i, 'nom' + i, (i % 100) * 1.5]);
    const [count, sum] = await value('select count(*), sum(montant) from clients');
    console.log(`${count} ${sum}`);
    break;
  }
  case 'chercher_remplacer': {
    // The work area's statements, prepared once. Its seeks are answered by
    // an index of the names in memory; the peer's by an ART index of the
    // names. DuckDB uses that index only for the bare equality (EXPLAIN
    // ANALYZE: "Index Scan"); with "order by nom, id limit 1" its top-N
    // scans the table instead, so the client takes the first id of the rows
    // found itself, as the order would. The line "plan_recherche" says
    // which scan DuckDB ran. The updates go by key, as the work area's.
    await conn.run(
      "create table clients as select i as id, 'nom' || ((i * 7919) % 100003) as nom, ((i % 100) * 1.5)::DOUBLE as montant from range(100000) t(i)");
    await conn.run('alter table clients add primary key (id)');
    await conn.run('create index clients_nom on clients(nom)');
    const plan = (await conn.runAndReadAll("explain analyze select id, montant from clients where nom = 'nom7'"))
      .getRows().map(r => String(r[1])).join('\n');
    const scan = /Type: (\w+ Scan)/.exec(plan);
    console.log(`plan_recherche ${scan ? scan[1].replace(' ', '_') : 'inconnu'}`);
    // The records in the work area's order (name, then key), which the work
    // area holds from its opening: "aller n" goes to the n-th of them.
    const inOrder = (await conn.runAndReadAll('select id from clients order by nom, id')).getRows().map(r => r[0]);
    const seek = await conn.prepare('select id, montant from clients where nom = $1');
    const update = await conn.prepare('update clients set montant = $1 where id = $2');
    const cpuMs = () => { const u = process.cpuUsage(); return (u.user + u.system) / 1000; };
    const phase = (name, t0, c0) =>
      console.log(`${name} ${Math.round((performance.now() - t0) * 1000) / 1000} ${Math.round(cpuMs() - c0)}`);
    const checksum = async (name) => {
      const [sum] = await value("select count(*) || ' ' || sum(montant) || ' ' || sum(id * montant) from clients");
      console.log(`${name} ${sum}`);
    };
    async function find(name) {
      seek.bindVarchar(1, name);
      let first = null;
      for (const row of (await seek.runAndReadAll()).getRows())
        if (first === null || row[0] < first[0]) first = row;
      return first;
    }
    let t0 = performance.now(), c0 = cpuMs();
    for (let i = 1; i <= 1000; ++i) await find('nom' + ((i * 97) % 100003));
    phase('recherches', t0, c0);
    // The one write the program makes between its two rounds of seeks.
    const seven = await find('nom7');
    update.bindDouble(1, Number(seven[1]) + 1);
    update.bindBigInt(2, BigInt(seven[0]));
    await update.run();
    t0 = performance.now(); c0 = cpuMs();
    for (let i = 1; i <= 1000; ++i) {
      const row = await find('nom' + ((i * 89) % 100003));
      if (!row) continue;
      update.bindDouble(1, Number(row[1]) + 1);
      update.bindBigInt(2, BigInt(row[0]));
      await update.run();
    }
    phase('chercher_remplacer', t0, c0);
    await checksum('controle_boucle');
    // The updates alone, by key, of the records "aller" goes to.
    t0 = performance.now(); c0 = cpuMs();
    for (let i = 1; i <= 1000; ++i) {
      update.bindDouble(1, 1.5);
      update.bindBigInt(2, BigInt(inOrder[((i * 89) % 100000) - 1]));
      await update.run();
    }
    phase('remplacer_seul', t0, c0);
    await checksum('controle');
    break;
  }
  default:
    console.error(`peer.mjs : cas inconnu : ${which}`);
    process.exit(1);
}
