// DuckDB's side of the report benchmark (bench_report), through its Node.js
// package installed under the build folder (bench/run.sh):
//   node duckdb.cjs MODULES load DB CSV      the calls of a CSV file into a table
//   node duckdb.cjs MODULES count DB         the table's rows
//   node duckdb.cjs MODULES summary DB FROM TO
//                                            each subscriber's seconds, money and
//                                            calls, as the summary report counts
//                                            them, one line a subscriber
// MODULES is the folder holding node_modules/@duckdb/node-api.
'use strict';

const path = require('path');

async function main() {
    const [modules, command, file, ...rest] = process.argv.slice(2);
    const { DuckDBInstance } = require(path.join(modules, 'node_modules', '@duckdb', 'node-api'));
    const instance = await DuckDBInstance.create(file);
    const connection = await instance.connect();
    if (command === 'load') {
        const [csv] = rest;
        await connection.run('DROP TABLE IF EXISTS Calls');
        await connection.run(
            `CREATE TABLE Calls AS SELECT * FROM read_csv('${csv.replace(/'/g, "''")}', header = false,
             columns = {'CallData': 'DATE', 'CallTime': 'VARCHAR', 'Type': 'INTEGER', 'Direction': 'VARCHAR',
                        'AbonNumber': 'VARCHAR', 'NumberTel': 'VARCHAR', 'TimeCall': 'BIGINT',
                        'Price': 'DOUBLE', 'PriceTarif': 'DOUBLE', 'Month': 'INTEGER'})`);
        await connection.run('CHECKPOINT');
    } else if (command === 'count') {
        const reader = await connection.runAndReadAll('SELECT count(*) FROM Calls');
        process.stdout.write(`${reader.getRowsJS()[0][0]}\n`);
    } else if (command === 'summary') {
        const [from, to] = rest;
        const reader = await connection.runAndReadAll(
            `SELECT AbonNumber, sum(TimeCall), sum(Price), count(*) FROM Calls
             WHERE CallData BETWEEN DATE '${from}' AND DATE '${to}'
               AND CallTime BETWEEN '00:00:01' AND '23:59:59'
               AND Price >= -9999 AND Price < 9999
             GROUP BY AbonNumber`);
        const lines = reader.getRowsJS().map((row) => row.join('|'));
        process.stdout.write(lines.join('\n') + '\n');
    } else {
        throw new Error(`unknown command ${command}`);
    }
    connection.closeSync();
}

main().catch((error) => {
    process.stderr.write(`${error.stack || error}\n`);
    process.exit(1);
});
