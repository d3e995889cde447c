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
"""
import argparse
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


def serve_ftp(args):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer

    log = open(args.log, 'a', encoding='utf-8')

    class RecordingHandler(FTPHandler):
        auth_failed_timeout = 0

        def pre_process_command(self, line, cmd, arg):
            log.write(line + '\n')
            log.flush()
            super().pre_process_command(line, cmd, arg)

        def handle_auth_failed(self, msg, password):
            if args.echo_pass:
                msg = 'login incorrect: pass %s refused' % password
            super().handle_auth_failed(msg, password)

        if args.no_data:
            def ftp_PORT(self, line):
                self.respond('200 PORT command successful.')

            def ftp_MLSD(self, path):
                self.respond('150 File status okay. About to open data connection.')

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm='elradfmwMT')
    RecordingHandler.authorizer = authorizer
    if args.no_mlsd:
        RecordingHandler.proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items()
                                       if k not in ('MLSD', 'MLST')}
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
    args = parser.parse_args()
    import logging
    logging.basicConfig(level=logging.CRITICAL)
    if args.silent:
        serve_silent(args.port)
    else:
        serve_ftp(args)


if __name__ == '__main__':
    sys.exit(main())
