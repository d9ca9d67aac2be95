#!/usr/bin/python3
"""An anonymous FTP site on loopback for the update check's tests: a folder pub/ with
the version file dorv.inf holding the given version, served until the process that
--stop names is ended.

  serve.py --port N --root FOLDER --version V [--pid-file FILE] [--port-file FILE]
                                  starts (in the background); port 0 takes a free one,
                                  which --port-file names
  serve.py --stop FILE            ends the one started
"""
import argparse
import os
import signal
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int)
    parser.add_argument("--root")
    parser.add_argument("--version")
    parser.add_argument("--pid-file")
    parser.add_argument("--port-file")
    parser.add_argument("--stop")
    args = parser.parse_args()
    if args.stop:
        try:
            with open(args.stop) as f:
                os.kill(int(f.read().strip()), signal.SIGTERM)
        except (OSError, ValueError):
            pass
        return 0
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer

    os.makedirs(os.path.join(args.root, "pub"), exist_ok=True)
    with open(os.path.join(args.root, "pub", "dorv.inf"), "w") as f:
        f.write(args.version + "\r\n")
    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(args.root)
    handler = FTPHandler
    handler.authorizer = authorizer
    server = FTPServer(("127.0.0.1", args.port), handler)
    if args.port_file:
        with open(args.port_file, "w") as f:
            f.write(str(server.socket.getsockname()[1]))
    # Listening: the caller may go on (the parent returns once this is written).
    if os.fork() != 0:
        return 0
    os.setsid()
    if args.pid_file:
        with open(args.pid_file, "w") as f:
            f.write(str(os.getpid()))
    devnull = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(devnull, fd)
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
