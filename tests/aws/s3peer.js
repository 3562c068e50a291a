'use strict';
// The cloud tests' storage peer: s3rver, which checks every Signature
// Version 4 signature, on 127.0.0.1 (a free port) with one key pair and one
// bucket, its objects in a folder.
//
//   node --openssl-legacy-provider s3peer.js MODULES serve FOLDER EVENTS ACCESS SECRET BUCKET
//     Prints "PORT http <port>" and "READY". Every object stored or removed is
//     appended to EVENTS as one JSON line: {"event", "key", "size"}, where a
//     single PUT is "ObjectCreated:Put" and a completed multipart upload
//     "ObjectCreated:Post". (s3rver's listing tokens use DES, which OpenSSL 3
//     keeps in its legacy provider.)
//   node s3peer.js MODULES seed FOLDER BUCKET PREFIX COUNT
//     Stores COUNT objects PREFIX00000, PREFIX00001, ... of i % 7 bytes through
//     s3rver's own store, without requests.
//
// MODULES is the node_modules folder scripts/install-deps.sh filled.
const fs = require('fs');
const path = require('path');

const [modules, mode, folder, ...rest] = process.argv.slice(2);
const root = path.join(modules, '@20minutes', 's3rver');

function serve(events, accessKey, secret, bucket) {
  const S3rver = require(root);
  const Account = require(path.join(root, 'lib', 'models', 'account'));
  // Only the tests' key pair signs: the built-in one goes.
  Account.DUMMY_ACCOUNT.revokeAccessKey('S3RVER');
  Account.DUMMY_ACCOUNT.createKeyPair(accessKey, secret);
  const server = new S3rver({
    address: '127.0.0.1',
    port: 0,
    silent: true,
    directory: folder,
    vhostBuckets: false,
    configureBuckets: [{ name: bucket }],
  });
  server.on('event', (event) => {
    for (const record of event.Records) {
      const object = record.s3.object;
      fs.appendFileSync(events, JSON.stringify({ event: record.eventName, key: object.key, size: object.size }) + '\n');
    }
  });
  server.run().then(
    (address) => process.stdout.write(`PORT http ${address.port}\nREADY\n`),
    (error) => {
      process.stderr.write(`s3rver did not start: ${error.message}\n`);
      process.exit(1);
    },
  );
}

async function seed(bucket, prefix, count) {
  const Store = require(path.join(root, 'lib', 'stores', 'filesystem'));
  const S3Object = require(path.join(root, 'lib', 'models', 'object'));
  const store = new Store(folder);
  const keys = Array.from({ length: count }, (_, i) => i);
  await Promise.all(
    keys.map((i) => store.putObject(new S3Object(bucket, prefix + String(i).padStart(5, '0'), Buffer.alloc(i % 7, 'x'), {}))),
  );
}

if (mode === 'serve' && rest.length === 4) {
  serve(...rest);
} else if (mode === 'seed' && rest.length === 3) {
  seed(rest[0], rest[1], Number(rest[2])).catch((error) => {
    process.stderr.write(`seeding failed: ${error.message}\n`);
    process.exit(1);
  });
} else {
  process.stderr.write('usage: s3peer.js MODULES serve FOLDER EVENTS ACCESS SECRET BUCKET\n' +
                       '       s3peer.js MODULES seed FOLDER BUCKET PREFIX COUNT\n');
  process.exit(2);
}
