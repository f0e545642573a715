// Differential check of the trust decision: thousands of URL texts built around the trusted
// domains are judged by our parser + rule (trust_decide) and by Node's built-in URL with the
// same rule. Node is a test-time tool only. Prints the counts and the disagreements; fails when
// the two disagree about trust.
import { spawnSync } from "node:child_process";

const decide = process.argv[2];
const own = ["dovrent.tech", "orvane.app"];
const signIn = ["workos.com", "authkit.app", "cloudflareaccess.com", "microsoftonline.com", "login.microsoft.com",
  "login.windows.net", "login.live.com", "msauth.net", "msftauth.net"];

function matches(host, list) {
  return list.some((d) => host === d || (host.length > d.length && host.endsWith(d) && host[host.length - d.length - 1] === "."));
}

function nodeDecision(text) {
  let url;
  try { url = new URL(text); } catch { return "E"; }
  const scheme = url.protocol.slice(0, -1);
  const host = url.hostname;  // serialized host without port ("[...]" for IPv6)
  if (scheme === "orvane") return "1";
  if (host !== "" && host === "orvane.localhost") return "1";
  if (scheme !== "https" || host === "") return "0";
  return matches(host, own) || matches(host, signIn) ? "1" : "0";
}

// A small deterministic generator (xorshift), so every run checks the same corpus.
let seed = 0x2545f491;
const rand = (n) => { seed ^= seed << 13; seed >>>= 0; seed ^= seed >>> 17; seed ^= seed << 5; seed >>>= 0; return seed % n; };
const pick = (a) => a[rand(a.length)];

const schemes = ["https://", "http://", "HTTPS://", "https:", "https:/", "https:\\\\", "orvane://", "wss://", "ftp://", " https://", "\thttps://"];
const users = ["", "user@", "user:pw@", "@", "a%40b@", "evil.com@", "app.orvane.app@", ":@"];
const domains = [...own, ...signIn, "evil.com", "orvane.localhost", "127.0.0.1", "[::1]", "0x7f.1", "localhost"];
const prefixes = ["", "app.", "a.b.", "x", "-", "xn--ls8h.", "\u00e4pp.", "APP.", "%61pp.", "app%2E", "."];
const suffixes = ["", ".", "..", ".evil.com", "x", "%2Eevil.com", "\uff0eevil.com", "\u3002com", ":443", ":8443", ":0", ":99999", "\\", "%00", " ", "#", "?", "/"];
const tails = ["", "/", "/path?q=1#f", "\\path", "/@evil.com", "?@evil.com", "#@evil.com", "/%2e%2e/"];

const corpus = new Set();
for (const d of domains) for (const s of ["https://", "http://", "orvane://"]) corpus.add(s + d + "/");
while (corpus.size < 20000) {
  let domain = pick(domains);
  if (rand(3) === 0) domain = domain.toUpperCase();
  if (rand(4) === 0) domain = domain.replace(".", pick([".", "%2e", "\uff0e", "\u3002", "\uff61"]));
  corpus.add(pick(schemes) + pick(users) + pick(prefixes) + domain + pick(suffixes) + pick(tails));
}
const inputs = [...corpus].filter((t) => !t.includes("\n") && !t.includes("\r"));

const run = spawnSync(decide, [], { input: inputs.join("\n") + "\n", encoding: "utf8", maxBuffer: 1 << 26 });
if (run.status !== 0) { console.error("trust_decide failed:", run.stderr); process.exit(2); }
const ours = run.stdout.trimEnd().split("\n");
if (ours.length !== inputs.length) { console.error("trust_decide answered", ours.length, "of", inputs.length); process.exit(2); }

let agree = 0, trustedByUs = 0, trustedByNode = 0;
const disagreements = [];
inputs.forEach((text, i) => {
  const node = nodeDecision(text);
  if (ours[i] === "1") trustedByUs++;
  if (node === "1") trustedByNode++;
  if (ours[i] === node) { agree++; return; }
  disagreements.push({ text, ours: ours[i], node });
});
console.log(`differential: ${inputs.length} URL texts, ${agree} agree, trusted by us ${trustedByUs}, by Node ${trustedByNode}`);
// A URL one side refuses to parse and the other calls untrusted is no trust disagreement.
const real = disagreements.filter((d) => !((d.ours === "E" && d.node === "0") || (d.ours === "0" && d.node === "E")));
for (const d of disagreements.slice(0, 40)) console.log(`  ours=${d.ours} node=${d.node} ${JSON.stringify(d.text)}`);
console.log(`${disagreements.length} disagreements, ${real.length} about trust`);
process.exit(real.length === 0 ? 0 : 1);
