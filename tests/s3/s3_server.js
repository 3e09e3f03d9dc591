// A small S3 server for the tests, on 127.0.0.1. Every request must carry a SigV4 signature, which
// is computed again with AWS's own signer (@smithy/signature-v4) and compared; refusals are the
// error documents S3 itself sends. Objects live in memory with the headers they came with, and
// GET gives them back (unsigned GETs too, so that a test can read what was stored).
//
//   node s3_server.js --access KEY --secret SECRET [--region R] [--buckets a,b]
//                     [--clock-offset SECONDS] [--tls CERT.pem,KEY.pem] [--virtual-host NAME]
//
// Prints the port it listens on as its first line, then one JSON line per request, before its answer.
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const https = require('https');
const { SignatureV4 } = require('@smithy/signature-v4');
const { Hash } = require('@smithy/hash-node');

const options = { region: 'us-east-1', buckets: 'pictures', clockOffset: 0, port: 0 };
for (let i = 2; i < process.argv.length; i += 2) {
    const name = process.argv[i].replace(/^--/, '').replace(/-(.)/g, (_, c) => c.toUpperCase());
    options[name] = process.argv[i + 1];
}
const buckets = new Set(options.buckets.split(',').filter((b) => b));
const objects = new Map(); // "bucket/key" -> { body, headers }
const maxSkewMs = 15 * 60 * 1000;

function xmlEscape(text) {
    return String(text).replace(/[<>&'"]/g, (c) => `&#${c.charCodeAt(0)};`);
}

function sendError(res, status, code, message, extra = {}) {
    let body = '<?xml version="1.0" encoding="UTF-8"?>\n<Error>';
    body += `<Code>${code}</Code><Message>${xmlEscape(message)}</Message>`;
    for (const [name, value] of Object.entries(extra))
        body += `<${name}>${xmlEscape(value)}</${name}>`;
    body += `<RequestId>${crypto.randomBytes(8).toString('hex').toUpperCase()}</RequestId></Error>`;
    res.outcome = code;
    res.writeHead(status, { 'Content-Type': 'application/xml', 'Content-Length': Buffer.byteLength(body) });
    res.end(body);
    return code;
}

function amzDate(date) {
    return date.toISOString().replace(/[-:]/g, '').replace(/\.\d{3}/, '');
}

function parseAmzDate(text) {
    const m = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/.exec(text || '');
    return m ? new Date(Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6])) : null;
}

// The refusal of a request, as S3 words it, or null when its signature holds.
async function checkSignature(req, res, body, url) {
    const auth = req.headers.authorization;
    if (!auth)
        return sendError(res, 403, 'AccessDenied', 'Access Denied');
    const m = /^AWS4-HMAC-SHA256 Credential=([^/]+)\/(\d{8})\/([^/]+)\/([^/]+)\/aws4_request, ?SignedHeaders=([^,]+), ?Signature=([0-9a-f]{64})$/.exec(auth);
    if (!m)
        return sendError(res, 400, 'AuthorizationHeaderMalformed', 'The authorization header is malformed.');
    const [, accessKey, day, region, service, signedList, signature] = m;
    if (accessKey !== options.access)
        return sendError(res, 403, 'InvalidAccessKeyId',
                         'The AWS Access Key Id you provided does not exist in our records.', { AWSAccessKeyId: accessKey });
    if (region !== options.region || service !== 's3')
        return sendError(res, 400, 'AuthorizationHeaderMalformed',
                         `The authorization header is malformed; the region '${region}' is wrong; expecting '${options.region}'`,
                         { Region: options.region });
    const when = parseAmzDate(req.headers['x-amz-date']);
    if (!when || amzDate(when).slice(0, 8) !== day)
        return sendError(res, 403, 'AccessDenied', 'AWS authentication requires a valid Date or x-amz-date header');
    const now = new Date(Date.now() + Number(options.clockOffset) * 1000);
    if (Math.abs(now - when) > maxSkewMs)
        return sendError(res, 403, 'RequestTimeTooSkewed',
                         'The difference between the request time and the current time is too large.',
                         { RequestTime: amzDate(when), ServerTime: now.toISOString(), MaxAllowedSkewMilliseconds: maxSkewMs });
    const declared = req.headers['x-amz-content-sha256'];
    if (!declared)
        return sendError(res, 400, 'InvalidRequest', 'Missing required header for this request: x-amz-content-sha256');
    const real = crypto.createHash('sha256').update(body).digest('hex');
    if (declared !== 'UNSIGNED-PAYLOAD' && declared !== real)
        return sendError(res, 400, 'XAmzContentSHA256Mismatch',
                         "The provided 'x-amz-content-sha256' header does not match what was computed.",
                         { ClientComputedContentSHA256: declared, S3ComputedContentSHA256: real });
    const signed = signedList.split(';');
    // S3 wants the host and every x-amz- header under the signature.
    for (const name of Object.keys(req.headers)) {
        if ((name === 'host' || name.startsWith('x-amz-')) && !signed.includes(name))
            return sendError(res, 403, 'AccessDenied', `There were headers present in the request which were not signed: ${name}`);
    }
    const headers = {};
    for (const name of signed) {
        if (req.headers[name] === undefined)
            return sendError(res, 403, 'SignatureDoesNotMatch', `Signed header ${name} is missing.`);
        headers[name] = req.headers[name];
    }
    const query = {};
    for (const [name, value] of url.searchParams)
        query[name] = value;
    const signer = new SignatureV4({
        credentials: { accessKeyId: options.access, secretAccessKey: options.secret },
        region: options.region,
        service: 's3',
        sha256: Hash.bind(null, 'sha256'),
        uriEscapePath: false,
        applyChecksum: true,
    });
    const expected = await signer.sign(
        { method: req.method, protocol: 'http:', hostname: req.headers.host, path: url.pathname, query, headers },
        { signingDate: when, signableHeaders: new Set(signed) });
    const ours = /Signature=([0-9a-f]{64})/.exec(expected.headers.authorization)[1];
    if (ours !== signature)
        return sendError(res, 403, 'SignatureDoesNotMatch',
                         'The request signature we calculated does not match the signature you provided. Check your key and signing method.');
    return null;
}

// Path style: /BUCKET/KEY; virtual host style: BUCKET.<virtual-host> in Host and /KEY.
function locate(req, url) {
    const host = (req.headers.host || '').replace(/:\d+$/, '');
    const suffix = options.virtualHost ? '.' + options.virtualHost : null;
    if (suffix && host.endsWith(suffix))
        return { bucket: host.slice(0, -suffix.length), key: url.pathname.slice(1) };
    const path = url.pathname.slice(1);
    const slash = path.indexOf('/');
    return slash < 0 ? { bucket: path, key: '' } : { bucket: path.slice(0, slash), key: path.slice(slash + 1) };
}

async function handle(req, res, body) {
    const url = new URL(req.url, 'http://localhost');
    const { bucket, key } = locate(req, url);
    const unsignedRead = (req.method === 'GET' || req.method === 'HEAD') && !req.headers.authorization;
    const refused = unsignedRead ? null : await checkSignature(req, res, body, url);
    if (refused)
        return refused;
    if (!buckets.has(bucket))
        return sendError(res, 404, 'NoSuchBucket', 'The specified bucket does not exist', { BucketName: bucket });
    const name = `${bucket}/${key}`;
    if (req.method === 'PUT') {
        if (!key)
            return sendError(res, 409, 'BucketAlreadyOwnedByYou', 'Your previous request to create the named bucket succeeded and you already own it.');
        const kept = {};
        for (const header of ['content-type', 'cache-control', 'x-amz-acl'])
            if (req.headers[header] !== undefined)
                kept[header] = req.headers[header];
        kept.etag = '"' + crypto.createHash('md5').update(body).digest('hex') + '"';
        objects.set(name, { body, headers: kept });
        res.outcome = 'stored';
        res.writeHead(200, { ETag: kept.etag, 'Content-Length': 0 });
        res.end();
        return 'stored';
    }
    if (req.method === 'GET' || req.method === 'HEAD') {
        const object = objects.get(name);
        if (!object)
            return sendError(res, 404, 'NoSuchKey', 'The specified key does not exist.', { Key: key });
        res.outcome = 'read';
        res.writeHead(200, { ...object.headers, 'Content-Length': object.body.length });
        res.end(req.method === 'GET' ? object.body : undefined);
        return 'read';
    }
    return sendError(res, 405, 'MethodNotAllowed', 'The specified method is not allowed against this resource.');
}

function serve(req, res) {
    // Told before the answer leaves, so that a client that has its answer finds it in the log.
    const end = res.end.bind(res);
    res.end = (...args) => {
        process.stdout.write(JSON.stringify({ method: req.method, url: req.url, host: req.headers.host, outcome: res.outcome }) + '\n');
        return end(...args);
    };
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => {
        const body = Buffer.concat(chunks);
        handle(req, res, body).catch((e) => sendError(res, 500, 'InternalError', String(e)));
    });
}

let server;
if (options.tls) {
    const [cert, key] = options.tls.split(',');
    server = https.createServer({ cert: fs.readFileSync(cert), key: fs.readFileSync(key) }, serve);
} else {
    server = http.createServer(serve);
}
server.keepAliveTimeout = 5000;
server.listen(Number(options.port), '127.0.0.1', () => {
    process.stdout.write(server.address().port + '\n');
});
