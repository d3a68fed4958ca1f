// Draws the application icon (320 x 320 RGBA PNG): a rounded square with an
// orange-to-blue gradient and a white ring with a tail. Run once; the PNG is committed.
import { writeFileSync } from "node:fs";
import { deflateSync } from "node:zlib";

const N = 320;
const px = Buffer.alloc(N * N * 4);
const mix = (a, b, t) => Math.round(a + (b - a) * t);
for (let y = 0; y < N; y++) {
  for (let x = 0; x < N; x++) {
    const i = (y * N + x) * 4;
    const r = 64, dx = Math.max(r - x, x - (N - 1 - r), 0), dy = Math.max(r - y, y - (N - 1 - r), 0);
    const edge = r - Math.hypot(dx, dy);
    if (edge <= 0) continue;
    const t = (x + y) / (2 * N);
    let c = t < 0.55 ? [mix(255, 162, t / 0.55), mix(137, 41, t / 0.55), mix(24, 4, t / 0.55)]
                     : [mix(30, 0, (t - 0.55) / 0.45), mix(20, 152, (t - 0.55) / 0.45), mix(10, 243, (t - 0.55) / 0.45)];
    const cx = x - 150, cy = y - 150, d = Math.hypot(cx, cy);
    const ring = Math.abs(d - 78) < 22;
    const tail = x > 190 && x < 265 && Math.abs((y - 190) - (x - 190)) < 20;
    if (ring || tail) c = [255, 255, 255];
    px[i] = c[0]; px[i + 1] = c[1]; px[i + 2] = c[2];
    px[i + 3] = Math.round(255 * Math.min(1, edge));
  }
}
const raw = Buffer.alloc(N * (N * 4 + 1));
for (let y = 0; y < N; y++) px.copy(raw, y * (N * 4 + 1) + 1, y * N * 4, (y + 1) * N * 4);
const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc = (b) => { let c = 0xffffffff; for (const v of b) c = crcTable[(c ^ v) & 255] ^ (c >>> 8); return (c ^ 0xffffffff) >>> 0; };
const chunk = (type, data) => {
  const len = Buffer.alloc(4); len.writeUInt32BE(data.length);
  const td = Buffer.concat([Buffer.from(type), data]);
  const c = Buffer.alloc(4); c.writeUInt32BE(crc(td));
  return Buffer.concat([len, td, c]);
};
const ihdr = Buffer.alloc(13);
ihdr.writeUInt32BE(N, 0); ihdr.writeUInt32BE(N, 4); ihdr[8] = 8; ihdr[9] = 6;
writeFileSync(new URL("../public/icon.png", import.meta.url), Buffer.concat([
  Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", ihdr),
  chunk("IDAT", deflateSync(raw, { level: 9 })), chunk("IEND", Buffer.alloc(0)),
]));
