#!/usr/bin/python3
"""A loopback FTP server for the tests: pyftpdlib with one user, recording
every command line it receives. Prints the chosen port on stdout, then serves
until killed.

Modes:
  (default)      a normal server; FEAT lists MLST, so clients use MLSD
  --no-mlsd      MLSD and MLST removed, so clients list with LIST
  --echo-pass    a refused login repeats the password in its reply, as some
                 servers do, to show that clients keep it out of their errors
  --no-data      accepts "PORT" and answers "MLSD" with 150, but never
                 opens the data connection
  --silent       accepts connections and never sends a byte
  --tls CERT KEY explicit TLS ("AUTH TLS") with that certificate and key; a
                 TLS data connection that does not resume the control
                 connection's session is refused with 522, as vsftpd does
  --no-epsv      "EPSV" unknown, so clients fall back to "PASV"
  --masquerade A "PASV" announces address A instead of its own, as a server
                 behind NAT does
  --perm P       the user's pyftpdlib permissions (default elradfmwMT)
  --no-rename-over  "RNTO" onto an existing file is refused, as on servers
                 that will not replace a file by renaming
  --no-rename    every "RNTO" is refused, while "RNFR" and "DELE" are allowed
  --reply-delay MS  every reply on the control connection, the greeting
                 included, is held that many milliseconds, as a slow or
                 overloaded web host answers; the data connections and the
                 other clients are not held (plain FTP only)
"""
import argparse
import collections
import os
import socket
import sys
import time


def serve_silent(port):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(('127.0.0.1', port))
    listener.listen(8)
    print(listener.getsockname()[1], flush=True)
    held = []
    while True:
        conn, _ = listener.accept()
        held.append(conn)


def tls_handler_base(args):
    from OpenSSL._util import lib
    from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler

    class ReuseCheckingDTPHandler(TLS_DTPHandler):
        # pyftpdlib takes a data connection that is readable before its
        # transfer command for a closed one and drops it, which cuts off
        # clients (curl among them) that make the TLS handshake first. Let
        # the handshake run whenever it comes, as vsftpd does.
        def readable(self):
            if self._ssl_accepting or self._ssl_want_read:
                return True
            if not self.receive and not self._initialized and self._ssl_established:
                return False
            return super().readable()

        def handle_ssl_established(self):
            if not lib.SSL_session_reused(self.socket._ssl):
                self.cmd_channel.respond(
                    "522 Data connections must reuse the control connection's TLS session.")
                self.close()
                return
            super().handle_ssl_established()

    class Base(TLS_FTPHandler):
        certfile = args.tls[0]
        keyfile = args.tls[1]
        dtp_handler = ReuseCheckingDTPHandler

    context = Base.get_ssl_context()
    context.set_session_id(b'oravine-tests')
    return Base


def serve_ftp(args):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer

    log = open(args.log, 'a', encoding='utf-8')
    base = tls_handler_base(args) if args.tls else FTPHandler

    class RecordingHandler(base):
        auth_failed_timeout = 0

        def pre_process_command(self, line, cmd, arg):
            log.write(line + '\n')
            log.flush()
            super().pre_process_command(line, cmd, arg)

        def handle_auth_failed(self, msg, password):
            if args.echo_pass:
                msg = 'login incorrect: pass %s refused' % password
            super().handle_auth_failed(msg, password)

        if args.reply_delay:
            # Each reply goes out `delay` after it was made, in order; the
            # server's loop runs on meanwhile, so a transfer under way and
            # the other connections are not held. A close asked for after a
            # reply waits its turn behind it.
            def push(self, data):
                self._held_replies().append(data)
                self.ioloop.call_later(args.reply_delay / 1000.0, self._send_held,
                                       _errback=self.handle_error)

            def close_when_done(self):
                self._held_replies().append(None)
                self.ioloop.call_later(args.reply_delay / 1000.0, self._send_held,
                                       _errback=self.handle_error)

            def _held_replies(self):
                if not hasattr(self, '_held'):
                    self._held = collections.deque()
                return self._held

            def _send_held(self):
                data = self._held.popleft()
                if self._closed or not self.connected:
                    return
                if data is None:
                    base.close_when_done(self)
                else:
                    base.push(self, data)

        if args.no_data:
            def ftp_PORT(self, line):
                self.respond('200 PORT command successful.')

            def ftp_MLSD(self, path):
                self.respond('150 File status okay. About to open data connection.')

        if args.no_rename:
            def ftp_RNTO(self, path):
                self.respond('553 Renaming is not allowed here.')
                self._rnfr = None

        elif args.no_rename_over:
            def ftp_RNTO(self, path):
                if os.path.exists(path):
                    self.respond('550 Cannot rename onto an existing file.')
                    self._rnfr = None
                    return
                return super().ftp_RNTO(path)

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm=args.perm)
    RecordingHandler.authorizer = authorizer
    removed = set()
    if args.no_mlsd:
        removed |= {'MLSD', 'MLST'}
    if args.no_epsv:
        removed |= {'EPSV'}
    if removed:
        RecordingHandler.proto_cmds = {k: v for k, v in base.proto_cmds.items()
                                       if k not in removed}
    if args.masquerade:
        RecordingHandler.masquerade_address = args.masquerade
    server = FTPServer(('127.0.0.1', args.port), RecordingHandler)
    print(server.socket.getsockname()[1], flush=True)
    server.serve_forever()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--root')
    parser.add_argument('--user', default='radio')
    parser.add_argument('--password', default='secret')
    parser.add_argument('--log', default='/dev/null')
    parser.add_argument('--no-mlsd', action='store_true')
    parser.add_argument('--echo-pass', action='store_true')
    parser.add_argument('--no-data', action='store_true')
    parser.add_argument('--silent', action='store_true')
    parser.add_argument('--port', type=int, default=0)
    parser.add_argument('--tls', nargs=2, metavar=('CERT', 'KEY'))
    parser.add_argument('--no-epsv', action='store_true')
    parser.add_argument('--masquerade')
    parser.add_argument('--perm', default='elradfmwMT')
    parser.add_argument('--no-rename-over', action='store_true')
    parser.add_argument('--no-rename', action='store_true')
    parser.add_argument('--reply-delay', type=int, default=0, metavar='MS')
    args = parser.parse_args()
    if args.reply_delay and args.tls:
        # "AUTH TLS" wraps the socket right after its reply is made, before
        # a held reply would go out in clear.
        parser.error('--reply-delay is for plain FTP only')
    import logging
    logging.basicConfig(level=logging.CRITICAL)
    if args.silent:
        serve_silent(args.port)
    else:
        serve_ftp(args)


if __name__ == '__main__':
    sys.exit(main())
