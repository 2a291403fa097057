// A slow link between the browser and a server: a TCP proxy on 127.0.0.1
// that passes each direction on at most so many bytes a second, in slices
// of a twentieth of a second. It takes whatever a side sends at once and
// queues it, as a line with a deep buffer before it does: the browser has
// handed a whole body to the network long before the server has it. (A
// proxy that stopped reading instead would leave the browser's writes to
// the kernel's loopback buffers of megabytes, whose window opens again in
// steps of tens of seconds: a stall no line of this speed makes.)
import net from 'node:net';

const sliceMs = 50;

// Passes from's bytes to to at bytesPerSecond, counting them in moved, and
// ends to once from has ended and all it sent is passed on. Returns what
// stops it at once.
function throttle(from, to, bytesPerSecond, moved) {
  const waiting = [];
  const slice = (bytesPerSecond * sliceMs) / 1000;
  let budget = 0;
  let ended = false;
  const timer = setInterval(() => {
    budget = Math.min(budget + slice, 2 * slice);
    while (waiting.length > 0 && budget >= 1) {
      const chunk = waiting[0];
      const count = Math.min(chunk.length, Math.floor(budget));
      to.write(chunk.subarray(0, count));
      moved.bytes += count;
      budget -= count;
      if (count === chunk.length) waiting.shift();
      else waiting[0] = chunk.subarray(count);
    }
    if (waiting.length > 0 || !ended) return;
    clearInterval(timer);
    to.end();
  }, sliceMs);
  from.on('data', (chunk) => waiting.push(chunk));
  from.on('end', () => {
    ended = true;
  });
  return () => {
    clearInterval(timer);
    from.destroy();
    to.destroy();
  };
}

// A proxy to targetPort with each direction limited: {up, down} bytes a
// second (up: from the browser). url(host) is the proxy's address.
export async function startSlowLink(targetPort, { up, down }) {
  const moved = { up: { bytes: 0 }, down: { bytes: 0 } };
  const stops = new Set();
  // Each side ends its direction on its own: an answer still on the line
  // arrives after the server has closed.
  const server = net.createServer({ allowHalfOpen: true }, (client) => {
    const upstream = net.connect({ port: targetPort, host: '127.0.0.1', allowHalfOpen: true });
    const stopUp = throttle(client, upstream, up, moved.up);
    const stopDown = throttle(upstream, client, down, moved.down);
    const stop = () => {
      stopUp();
      stopDown();
      stops.delete(stop);
    };
    stops.add(stop);
    upstream.on('error', stop);
    client.on('error', stop);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    port,
    moved,
    url: (host = '127.0.0.1') => `http://${host}:${port}/`,
    close: () =>
      new Promise((resolve) => {
        stops.forEach((stop) => stop());
        server.close(resolve);
      }),
  };
}
