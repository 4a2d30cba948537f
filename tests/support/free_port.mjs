// A loopback port nobody else is handed for the next minute. Letting go of a
// port the kernel just chose is a race: any bind to port 0 or outgoing
// connection may take it before the component under test binds it. So the
// port is left in TIME_WAIT (our side closes first): the kernel then skips it
// when it picks ports, while a server that binds it by number with
// SO_REUSEADDR (wrangler, workerd, node, postgres, the program itself) takes
// it at once. The C++ tests share the same helper in free_port.hpp.
import { connect, createServer } from "node:net";

export function freePort() {
  return new Promise((done, fail) => {
    const server = createServer((socket) => socket.end());
    server.once("error", fail);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      const client = connect(port, "127.0.0.1");
      client.once("error", fail);
      // Our side has closed first by now; closing this end puts it in TIME_WAIT.
      client.on("end", () => client.end());
      client.once("close", () => server.close(() => done(port)));
    });
  });
}
