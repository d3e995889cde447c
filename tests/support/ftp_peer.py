#!/usr/bin/python3
"""A scripted FTP peer for the tests: it plays a broken or hostile server,
step by step, on one control connection at 127.0.0.1. Prints its port on
stdout, serves the first client that connects and exits when the script ends
or after --max-seconds, closing the connection. Every command line received is recorded, as received,
in the --log file.

The script is one step a line:
  send TEXT              send TEXT and CR LF at once; "\\r\\n" in TEXT puts a line
                         end between two replies sent together
  send-escaped N TEXT    send TEXT with Python's backslash escapes read ("\\x1b"),
                         then N letters "x", then CR LF: control characters
                         and lines longer than a command line can carry
  expect                 read one command line
  repeat MS SECONDS TEXT send TEXT every MS milliseconds for SECONDS, or until
                         the client closes
  flood TEXT             send TEXT and CR LF again and again until the client
                         closes (at most 64 MiB)
  sleep MS               wait
  data-connect           connect to the address of the last PORT received
  data-connect-from ADDR the same from local address ADDR (127.0.0.2: another
                         address of this machine than the control connection's)
  data-send TEXT         send TEXT and CR LF on the data connection
  data-drip MS SECONDS   send one byte every MS milliseconds for SECONDS, or
                         until the client closes the data connection
  data-flood TEXT        send TEXT and CR LF on the data connection again and
                         again until the client closes it (at most 64 MiB)
  data-close             close the data connection
"""
import argparse
import codecs
import socket
import sys
import time

FLOOD_LIMIT = 64 << 20


class Peer:
    def __init__(self, conn, log):
        self.conn = conn
        self.log = log
        self.pending = b''
        self.port_address = None
        self.data = None

    def send(self, text):
        self.conn.sendall(text.encode('latin-1') + b'\r\n')

    def expect(self):
        while b'\n' not in self.pending:
            chunk = self.conn.recv(65536)
            if not chunk:
                raise ConnectionError('client closed')
            self.pending += chunk
        line, self.pending = self.pending.split(b'\n', 1)
        line = line.rstrip(b'\r').decode('latin-1')
        self.log.write(line + '\n')
        self.log.flush()
        if line.upper().startswith('PORT '):
            parts = [int(p) for p in line[5:].split(',')]
            self.port_address = ('.'.join(map(str, parts[:4])), parts[4] * 256 + parts[5])

    def repeat(self, ms, seconds, text):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.send(text)
            time.sleep(ms / 1000)

    def flood(self, sock, text):
        line = text.encode('latin-1') + b'\r\n'
        block = line * max(1, 65536 // len(line))
        sent = 0
        while sent < FLOOD_LIMIT:
            sock.sendall(block)
            sent += len(block)

    def data_connect(self, source=None):
        self.data = socket.create_connection(self.port_address, timeout=10,
                                             source_address=(source, 0) if source else None)

    def data_drip(self, ms, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.data.sendall(b'x')
            time.sleep(ms / 1000)

    def run(self, steps):
        for step in steps:
            verb, _, rest = step.partition(' ')
            if verb == 'send':
                self.send(rest.replace('\\r\\n', '\r\n'))
            elif verb == 'expect':
                self.expect()
            elif verb == 'repeat':
                ms, seconds, text = rest.split(' ', 2)
                self.repeat(int(ms), float(seconds), text)
            elif verb == 'flood':
                self.flood(self.conn, rest)
            elif verb == 'sleep':
                time.sleep(int(rest) / 1000)
            elif verb == 'send-escaped':
                count, _, text = rest.partition(' ')
                text = codecs.decode(text, 'unicode_escape') + 'x' * int(count)
                self.conn.sendall(text.encode('latin-1') + b'\r\n')
            elif verb == 'data-connect':
                self.data_connect()
            elif verb == 'data-connect-from':
                self.data_connect(rest)
            elif verb == 'data-send':
                self.data.sendall(rest.encode('latin-1') + b'\r\n')
            elif verb == 'data-drip':
                ms, seconds = rest.split(' ')
                self.data_drip(int(ms), float(seconds))
            elif verb == 'data-flood':
                self.flood(self.data, rest)
            elif verb == 'data-close':
                self.data.close()
                self.data = None
            else:
                raise ValueError('unknown step: ' + step)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--script', required=True)
    parser.add_argument('--log', default='/dev/null')
    parser.add_argument('--max-seconds', type=float, default=60)
    args = parser.parse_args()
    steps = [s.strip() for s in args.script.split('\n') if s.strip()]

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(('127.0.0.1', 0))
    listener.listen(1)
    print(listener.getsockname()[1], flush=True)
    listener.settimeout(args.max_seconds)
    try:
        conn, _ = listener.accept()
    except socket.timeout:
        return 0
    conn.settimeout(args.max_seconds)
    with open(args.log, 'a', encoding='utf-8') as log:
        try:
            Peer(conn, log).run(steps)
        except (ConnectionError, socket.timeout, OSError):
            pass
    conn.close()
    return 0


if __name__ == '__main__':
    sys.exit(main())
