// A slow link between the browser and a server: a TCP proxy on 127.0.0.1
// whose every connection shares one line each way, which passes on at most
// so many bytes a second, in slices of a twentieth of a second, in the
// order they came. It takes whatever a side sends at once and queues it, as
// a line with a deep buffer before it does: the browser has handed a whole
// body to the network long before the server has it. (A proxy that stopped
// reading instead would leave the browser's writes to the kernel's
// loopback buffers of megabytes, whose window opens again in steps of tens
// of seconds: a stall no line of this speed makes.)
import net from 'node:net';

const sliceMs = 50;

// One direction of the link: what the connections send, passed on in turn.
class Line {
  constructor(bytesPerSecond) {
    this.slice = (bytesPerSecond * sliceMs) / 1000;
    this.budget = 0;
    this.waiting = [];
    this.bytes = 0;
    this.timer = setInterval(() => this.#pass(), sliceMs);
  }

  // Queues chunk for to; end: to is ended once what was queued before is passed.
  send(to, chunk) {
    this.waiting.push({ to, chunk });
  }

  end(to) {
    this.waiting.push({ to, chunk: null });
  }

  #pass() {
    this.budget = Math.min(this.budget + this.slice, 2 * this.slice);
    while (this.waiting.length > 0 && (this.waiting[0].chunk === null || this.budget >= 1)) {
      const { to, chunk } = this.waiting[0];
      if (chunk === null) {
        to.end();
        this.waiting.shift();
        continue;
      }
      const count = Math.min(chunk.length, Math.floor(this.budget));
      if (!to.destroyed) to.write(chunk.subarray(0, count));
      this.bytes += count;
      this.budget -= count;
      if (count === chunk.length) this.waiting.shift();
      else this.waiting[0].chunk = chunk.subarray(count);
    }
  }

  close() {
    clearInterval(this.timer);
  }
}

// A proxy to targetPort with each direction limited: {up, down} bytes a
// second (up: from the browser). url(host) is the proxy's address;
// moved.up.bytes and moved.down.bytes what each line has passed on.
export async function startSlowLink(targetPort, { up, down }) {
  const lines = { up: new Line(up), down: new Line(down) };
  const sockets = new Set();
  // Each side ends its direction on its own: an answer still on the line
  // arrives after the server has closed.
  const server = net.createServer({ allowHalfOpen: true }, (client) => {
    const upstream = net.connect({ port: targetPort, host: '127.0.0.1', allowHalfOpen: true });
    for (const [from, to, line] of [
      [client, upstream, lines.up],
      [upstream, client, lines.down],
    ]) {
      sockets.add(from);
      from.on('data', (chunk) => line.send(to, chunk));
      from.on('end', () => line.end(to));
      from.on('error', () => {
        client.destroy();
        upstream.destroy();
      });
      from.on('close', () => sockets.delete(from));
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    port,
    moved: lines,
    url: (host = '127.0.0.1') => `http://${host}:${port}/`,
    close: () =>
      new Promise((resolve) => {
        sockets.forEach((socket) => socket.destroy());
        lines.up.close();
        lines.down.close();
        server.close(resolve);
      }),
  };
}
